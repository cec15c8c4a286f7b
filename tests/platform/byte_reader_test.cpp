/*
 * Tests the little-endian field readers over a ByteReader: each read call consumes bytes from the
 * reader's position, so tests read fields back to back and check position and at_end. It covers
 * numbers, colours, triples, three string encodings, the ParseError raised on short data or bad
 * lengths without moving the position, require_count's bound on counts, and read_file_bytes on
 * files, directories and FIFOs.
 */
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "textures/wad_test_writer.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <limits>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BinaryFields, NumbersAreLittleEndian) {
    // Fields in read order are byte, bool, short, int, float, double and uint; 1 + 1 + 2 + 4 + 4 +
    // 8 = 20 bytes precede the uint, whose bytes 01 00 00 80 give 0x80000001, low byte first.
    const Bytes bytes{0xFF, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF, 0x01, 0x00, 0x00, 0x80};
    ByteReader reader(bytes);
    EXPECT_EQ(read_byte(reader), -1);
    EXPECT_TRUE(read_bool(reader));
    EXPECT_EQ(read_short(reader), -2);
    EXPECT_EQ(read_int(reader), -1);
    EXPECT_EQ(read_float(reader), 1.0);
    EXPECT_EQ(read_double(reader), -1.0);
    EXPECT_EQ(reader.position(), 20U);
    EXPECT_EQ(read_uint(reader), 0x80000001U);
    EXPECT_TRUE(reader.at_end());
}

TEST(BinaryFields, FloatIsWidenedExactly) {
    const Bytes bytes{0xCD, 0xCC, 0xCC, 0x3D}; // 0.1f
    ByteReader reader(bytes);
    // read_float gives the 32-bit value widened to double, not the double nearest 0.1.
    EXPECT_EQ(read_float(reader), static_cast<double>(0.1F));
}

TEST(BinaryFields, ColoursAndTriples) {
    const Bytes bytes{0xFF, 0x00, 0x80, 1,    2,    3,    4,    0x00, 0x00, 0x80, 0x3F,
                      0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0xC0, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F};
    ByteReader reader(bytes);
    // Colour bytes are unsigned, so 0xFF is 255; RGB takes 3 bytes, RGBA 4, and each triple three
    // 4-byte floats, 31 bytes in all.
    EXPECT_EQ(read_colour(reader), (std::array<int, 3>{255, 0, 128}));
    EXPECT_EQ(reader.position(), 3U);
    EXPECT_EQ(read_colour_rgba(reader), (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_EQ(read_vector3D(reader), (std::array<double, 3>{1.0, 2.0, -3.0}));
    EXPECT_EQ(read_angles(reader), (std::array<double, 3>{0.0, 1.0, 1.0}));
    EXPECT_TRUE(reader.at_end());
}

struct StringCase {
    const char* label;
    Bytes bytes;
    std::string expected;
    std::size_t consumed;
};

TEST(BinaryFields, Strings) {
    // In each case read_ntstring consumes its whole width of 8, keeps text only up to the first
    // NUL, and passes a byte above 0x7F through as one char.
    const StringCase ntstrings[] = {
        {"cut at NUL", {'a', 'b', 'c', 0, 'x', 'y', 'z', 0}, "abc", 8},
        {"no NUL", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "abcdefgh", 8},
        {"latin-1 byte", {'c', 0xE9, 0, 0, 0, 0, 0, 0}, "c\xE9", 8},
    };
    for (const auto& c : ntstrings) {
        SCOPED_TRACE(c.label);
        ByteReader reader(c.bytes);
        EXPECT_EQ(read_ntstring(reader, 8), c.expected);
        EXPECT_EQ(reader.position(), c.consumed);
    }

    Bytes long_prefix{0xFF};
    long_prefix.resize(256, 'q');
    // read_lpstring's one-byte length is unsigned, and the whole length is consumed even when a
    // NUL ends the text early: length 4 plus its own byte gives position 5.
    const StringCase lpstrings[] = {
        {"empty", {0x00, 'a'}, "", 1},
        {"NUL inside", {0x04, 'a', 'b', 'c', 0}, "abc", 5},
        {"prefix FF is 255", long_prefix, std::string(255, 'q'), 256},
    };
    for (const auto& c : lpstrings) {
        SCOPED_TRACE(c.label);
        ByteReader reader(c.bytes);
        EXPECT_EQ(read_lpstring(reader), c.expected);
        EXPECT_EQ(reader.position(), c.consumed);
    }

    // read_lpstring2 reads a four-byte length; -1 and 0 both give an empty string after the 4
    // length bytes, and length 3 stops before the 'd', at position 7.
    const StringCase lpstrings2[] = {
        {"minus one", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "", 4},
        {"zero", {0, 0, 0, 0, 'a'}, "", 4},
        {"text", {3, 0, 0, 0, 'a', 'b', 'c', 'd'}, "abc", 7},
    };
    for (const auto& c : lpstrings2) {
        SCOPED_TRACE(c.label);
        ByteReader reader(c.bytes);
        EXPECT_EQ(read_lpstring2(reader), c.expected);
        EXPECT_EQ(reader.position(), c.consumed);
    }

    const Bytes none;
    ByteReader empty(none);
    EXPECT_EQ(read_ntstring(empty, 0), "");
}

TEST(BinaryFields, Lpstring2AtEndOfDataIsEndOfFile) {
    // Fewer than 4 bytes for the length raise EndOfFileException with an empty message, not the
    // ParseError a short read_int raises.
    for (std::size_t left = 0; left < 4; ++left) {
        SCOPED_TRACE(left);
        const Bytes bytes(left, 0);
        ByteReader reader(bytes);
        try {
            (void)read_lpstring2(reader);
            FAIL() << "no error";
        } catch (const EndOfFileException& error) {
            EXPECT_STREQ(error.what(), "");
        }
    }
}

// Short reads and hostile lengths: a ParseError naming the offset, nothing consumed, and no
// allocation of the claimed size (a 2 GB string length over a few bytes must not allocate).
TEST(BinaryFields, ShortReadsAndHostileLengthsAreParseErrors) {
    const Bytes bytes{9, 9, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    ByteReader reader(bytes, "level.rmf");
    // The 10 bytes leave 2 at offset 8, too few for any 4-byte field.
    reader.seek(8);
    try {
        (void)read_int(reader);
        FAIL() << "no error";
    } catch (const ParseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "level.rmf: unexpected end of data: int needs 4 bytes, 2 left at offset 8");
    }
    // A failed read leaves the position where it was.
    EXPECT_EQ(reader.position(), 8U);
    EXPECT_THROW((void)read_vector3D(reader), ParseError);
    EXPECT_EQ(reader.position(), 8U);
    EXPECT_THROW((void)read_ntstring(reader, 3), ParseError);
    EXPECT_THROW((void)read_ntstring(reader, -1), ParseError);

    reader.seek(2); // length -2
    EXPECT_THROW((void)read_lpstring2(reader), ParseError);
    reader.seek(6); // length 0x7FFFFFFF
    EXPECT_THROW((void)read_lpstring2(reader), ParseError);
    reader.seek(1);
    EXPECT_THROW((void)read_lpstring(reader), ParseError); // 9 bytes wanted, 8 left
    reader.seek(0);
    // skip rejects a negative count and one past the 10 bytes left, while exactly 10 reaches the
    // end.
    EXPECT_THROW(skip(reader, -1), ParseError);
    EXPECT_THROW(skip(reader, 11), ParseError);
    skip(reader, 10);
    EXPECT_TRUE(reader.at_end());
    EXPECT_THROW(reader.seek(11), ParseError);
}

TEST(BinaryFields, RequireCountBoundsCountsByBytesLeft) {
    const Bytes bytes(64, 0);
    ByteReader reader(bytes);
    // Counts pass while count times size fits the bytes left: 2 × 32 = 64 fits, 3 × 32 = 96 does
    // not; negative counts and a count whose byte total exceeds 64 bits are refused.
    EXPECT_EQ(require_count(reader, 2, 32, "entry"), 2U);
    EXPECT_EQ(require_count(reader, 0, 32, "entry"), 0U);
    EXPECT_THROW((void)require_count(reader, 3, 32, "entry"), ParseError);
    EXPECT_THROW((void)require_count(reader, -1, 32, "entry"), ParseError);
    EXPECT_THROW((void)require_count(reader, std::numeric_limits<std::int64_t>::max(), 32, "entry"),
                 ParseError);
    // The bound uses the bytes after the position: 24 left hold 2 × 12 but not 3 × 12 = 36.
    reader.seek(40); // 24 bytes left
    EXPECT_EQ(require_count(reader, 2, 12, "face"), 2U);
    EXPECT_THROW((void)require_count(reader, 3, 12, "face"), ParseError);
}

TEST(BinaryFields, ReadFileBytes) {
    const test::TempDir dir;
    const Bytes content{1, 2, 3, 0, 255};
    test::write_file(dir / "data.bin", content);
    EXPECT_EQ(read_file_bytes(dir / "data.bin"), content);
    EXPECT_THROW((void)read_file_bytes(dir / "absent.bin"), FileNotFoundError);
    // A directory path only needs to raise some Error, not FileNotFoundError.
    EXPECT_THROW((void)read_file_bytes(dir.path()), Error);
#ifndef _WIN32
    // A FIFO would block the open until a writer comes: refused before opening.
    const auto fifo = dir / "pipe.wad";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW((void)read_file_bytes(fifo), Error);
#endif
}

} // namespace
} // namespace brushcast
