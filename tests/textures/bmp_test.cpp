/*
 * Tests for the 8-bit BMP writer and readers. encode_bmp8 is checked byte by byte against the file
 * header and BITMAPINFOHEADER layout. read_bmp_size and bmp_size_from_header are checked against
 * written, patched and foreign headers. decode_bmp8 is checked against top-down rows, short colour
 * tables, longer headers and refused layouts. Damaged inputs copy a good encoding and overwrite
 * one little-endian word with put_u32 at a header offset. On non-Windows hosts with python3
 * available, a Python script reads a written file on its own.
 */
#include "platform/errors.hpp"
#include "support/files.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace brushcast {
namespace {

using test::Bytes;
using test::put_u32;
using test::test_image;

// Reads the little-endian 32-bit word at byte at; the caller keeps at + 3 within the buffer, since
// operator[] does no bounds check.
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      bytes[at + 3] << 24);
}

// A 3 x 2 image: rows of 3 indices padded to 4 bytes, stored bottom row first.
TEST(Bmp, EncodesEightBitBottomUp) {
    IndexedImage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {1, 2, 3, 4, 5, 6};
    image.palette = test::test_palette();
    const Bytes bytes = encode_bmp8(image);

    // 14-byte file header, 40-byte info header, 256 four-byte colour entries, then two 3-pixel
    // rows each padded to 4: 1078 + 8 = 1086.
    ASSERT_EQ(bytes.size(), 14U + 40U + 1024U + 8U);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32_at(bytes, 2), bytes.size());
    EXPECT_EQ(u32_at(bytes, 10), 1078U); // pixel data offset
    EXPECT_EQ(u32_at(bytes, 14), 40U);   // info header size
    EXPECT_EQ(u32_at(bytes, 18), 3U);    // width
    EXPECT_EQ(u32_at(bytes, 22), 2U);    // positive height: bottom-up
    // Plane count, which the format fixes at 1.
    EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 8); // bits per pixel
    EXPECT_EQ(u32_at(bytes, 30), 0U);         // uncompressed
    EXPECT_EQ(u32_at(bytes, 46), 256U);       // colours used
    // Colour table: blue, green, red, 0.
    EXPECT_EQ(bytes[54 + 4 * 7], image.palette[7][2]);
    EXPECT_EQ(bytes[54 + 4 * 7 + 1], image.palette[7][1]);
    EXPECT_EQ(bytes[54 + 4 * 7 + 2], image.palette[7][0]);
    EXPECT_EQ(bytes[54 + 4 * 7 + 3], 0);
    // Pixels start at 1078 = 14 + 40 + 1024. The bottom row 4 5 6 comes first, and each row gets
    // one pad byte.
    const Bytes rows(bytes.begin() + 1078, bytes.end());
    EXPECT_EQ(rows, (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(Bmp, RowsArePaddedToFourBytes) {
    for (const int width : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(width);
        const auto bytes = encode_bmp8(test_image(width, 3));
        // The stride rounds width up to a multiple of 4: width 5 gives 8, width 4 stays 4, width 1
        // gives 4.
        const std::size_t row = static_cast<std::size_t>((width + 3) / 4 * 4);
        EXPECT_EQ(bytes.size(), 1078 + 3 * row);
        // Offset 34 is the info header's image size, which counts the padded rows.
        EXPECT_EQ(u32_at(bytes, 34), 3 * row);
    }
}

TEST(Bmp, ImageWithoutPixels) {
    IndexedImage image;
    image.height = 1 << 30; // and width 0: nothing to store, nothing to loop over
    // With width 0 the output is only the headers and the colour table, even for a height near
    // 2^30.
    EXPECT_EQ(encode_bmp8(image).size(), 1078U);
}

TEST(Bmp, RefusesAnInconsistentImage) {
    auto image = test_image(4, 4);
    image.pixels.pop_back();
    // The pixel count must equal width x height, here 15 against 16.
    EXPECT_THROW((void)encode_bmp8(image), Error);
}

TEST(Bmp, ReadsTheSizeOfWrittenAndForeignFiles) {
    const test::TempDir dir;
    write_bmp8(dir / "a.bmp", test_image(356, 20));
    const ImageInfo written = read_bmp_size(dir / "a.bmp");
    EXPECT_EQ(written.width, 356);
    EXPECT_EQ(written.height, 20);

    // A top-down 24-bit file (negative height) and an OS/2 core-header file.
    Bytes top_down = encode_bmp8(test_image(5, 7));
    // A negative height marks top-down rows, and the size read back is its magnitude.
    put_u32(top_down, 22, static_cast<std::uint32_t>(-7));
    // Offset 28 is bits per pixel; the size reader accepts 24 bits as well as 8.
    put_u32(top_down, 28, 24);
    const ImageInfo flipped = bmp_size_from_header(top_down, "top.bmp");
    EXPECT_EQ(flipped.width, 5);
    EXPECT_EQ(flipped.height, 7);
    // Core header: length 12 at offset 14, then 16-bit width 9 + 1 x 256 = 265, height 3, one
    // plane and 24 bits.
    const Bytes core{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0,  0,
                     0,   12,  0, 0, 0, 9, 1, 3, 0, 1, 0,  24, 0};
    const ImageInfo os2 = bmp_size_from_header(core, "core.bmp");
    EXPECT_EQ(os2.width, 265);
    EXPECT_EQ(os2.height, 3);
}

TEST(Bmp, UnreadableFilesGiveClearErrors) {
    const Bytes good = encode_bmp8(test_image(4, 4));
    struct Case {
        const char* label;
        Bytes bytes;
    };
    // Each case copies the good encoding and overwrites one 32-bit word.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = good;
        put_u32(bytes, at, value);
        return bytes;
    };
    // 41 is no known info header length. 0x80000000 is the lowest 32-bit height, whose magnitude
    // has no positive int32 value.
    const Case cases[] = {
        {"empty", {}},
        {"not BM", Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}},
        {"truncated header", Bytes(good.begin(), good.begin() + 20)},
        {"unknown header size", patched(14, 41)},
        {"zero width", patched(18, 0)},
        {"negative width", patched(18, static_cast<std::uint32_t>(-4))},
        {"zero height", patched(22, 0)},
        {"lowest height", patched(22, 0x80000000U)},
        {"bad bit count", patched(28, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            (void)bmp_size_from_header(c.bytes, "bad.bmp");
            FAIL() << "no error";
        } catch (const ParseError& error) {
            // rfind with position 0 returns 0 only when the message starts with the prefix, so
            // this checks that the file name and wording lead the message.
            EXPECT_EQ(std::string(error.what()).rfind("bad.bmp is not a readable BMP image: ", 0),
                      0U)
                << error.what();
        }
    }
    const test::TempDir dir;
    EXPECT_THROW((void)read_bmp_size(dir / "absent.bmp"), FileNotFoundError);
    // The folder exists but cannot be read as a file; only the base Error type is checked.
    EXPECT_THROW((void)read_bmp_size(dir.path()), Error);
    test::write_file(dir / "short.bmp", Bytes{'B', 'M', 1});
    EXPECT_THROW((void)read_bmp_size(dir / "short.bmp"), ParseError);
}

// Files written by other tools decode too: rows stored top-down, a shorter colour table (the
// colours it lacks are black), a later header version. Anything else is no 8-bit image.
TEST(Bmp, DecodesEightBitFiles) {
    const IndexedImage image = test_image(5, 3, 4);
    const Bytes written = encode_bmp8(image);
    ASSERT_EQ(decode_bmp8(written), image);

    Bytes top_down = written;
    put_u32(top_down, 22, static_cast<std::uint32_t>(-3));
    IndexedImage flipped = image;
    // Row r of the top-down result is row 2 - r of the bottom-up source, so rows are copied in
    // reverse to build the expected pixels.
    for (int row = 0; row < 3; ++row) {
        std::copy_n(image.pixels.begin() + 5 * (2 - row), 5, flipped.pixels.begin() + 5 * row);
    }
    EXPECT_EQ(decode_bmp8(top_down), flipped);

    Bytes short_table = written;
    // Offset 46 is colours used; with 16, the other 240 palette slots are expected to be black.
    put_u32(short_table, 46, 16);
    IndexedImage sixteen = image;
    std::fill(sixteen.palette.begin() + 16, sixteen.palette.end(), std::array<std::uint8_t, 3>{});
    EXPECT_EQ(decode_bmp8(short_table), sixteen);

    Bytes v5 = written; // 84 more header bytes before the colour table
    // 124 is the later info header length. The 84 filler bytes shift the colour table, and offset
    // 10 moves the pixel data by the same 84.
    put_u32(v5, 14, 124);
    v5.insert(v5.begin() + 54, 84, 0xEE);
    put_u32(v5, 10, 1078 + 84);
    EXPECT_EQ(decode_bmp8(v5), image);

    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = written;
        put_u32(bytes, at, value);
        return bytes;
    };
    // Each layout must make decode_bmp8 return nullopt. Dropping the last byte leaves the rows
    // short, and a height of 0x7FFFFFFF asks for more rows than the file holds.
    const std::pair<const char*, Bytes> refused[] = {
        {"empty", {}},
        {"not BM", patched(0, 0x474E5089U)},
        {"24 bits", patched(28, 24)},
        {"run-length encoded", patched(30, 1)},
        {"core header", patched(14, 12)},
        {"zero width", patched(18, 0)},
        {"lowest height", patched(22, 0x80000000U)},
        {"colour table of 257", patched(46, 257)},
        {"rows past the end", Bytes(written.begin(), written.end() - 1)},
        {"pixel offset past the end", patched(10, 0xFFFFFFF0U)},
        {"huge height", patched(22, 0x7FFFFFFFU)},
    };
    for (const auto& [label, bytes] : refused) {
        SCOPED_TRACE(label);
        EXPECT_EQ(decode_bmp8(bytes), std::nullopt);
    }
}

#ifndef _WIN32
// An independent reader: Python's standard library parses the header, the colour table and
// the rows, and prints what it found.
const char* const PYTHON_READER = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:2] == b'BM', 'signature'
size, _, offset = struct.unpack_from('<III', data, 2)
assert size == len(data), 'file size'
hsize, w, h, planes, bits, comp, isize, xr, yr, used, important = struct.unpack_from('<IiiHHIIiiII', data, 14)
assert (hsize, planes, bits, comp) == (40, 1, 8, 0), 'header'
colours = used or 256
table = data[14 + hsize:14 + hsize + 4 * colours]
palette = [(table[4*i+2], table[4*i+1], table[4*i]) for i in range(colours)]
stride = (w + 3) // 4 * 4
rows = [data[offset + r * stride: offset + r * stride + w] for r in range(abs(h))]
if h > 0:
    rows.reverse()
print(w, abs(h), colours)
print(' '.join('%d,%d,%d' % c for c in palette))
print(' '.join(str(p) for row in rows for p in row))
)PY";

bool have_python() {
    // std::system returns 0 only when the shell ran python3 and it exited successfully; its output
    // is discarded.
    return std::system("python3 -c pass > /dev/null 2>&1") == 0;
}

TEST(Bmp, WrittenFileReadsBackIndependently) {
    if (!have_python()) {
        GTEST_SKIP() << "python3 not available";
    }
    const test::TempDir dir;
    const IndexedImage image = test_image(7, 3, 11);
    write_bmp8(dir / "t.bmp", image);
    {
        // The inner scope closes the stream, so the script is flushed before python3 reads it.
        std::ofstream script(dir / "read_bmp.py");
        script << PYTHON_READER;
    }
    // Each path is wrapped in single quotes for the shell.
    const std::string command = "python3 '" + (dir / "read_bmp.py").string() + "' '" +
                                (dir / "t.bmp").string() + "' > '" + (dir / "out.txt").string() +
                                "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The script prints width, height and colour count, then red,green,blue triples, then pixels
    // top row first, which matches the image's own order.
    std::string expected = "7 3 256\n";
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        const auto& c = image.palette[i];
        expected += (i ? " " : "") + std::to_string(c[0]) + ',' + std::to_string(c[1]) + ',' +
                    std::to_string(c[2]);
    }
    expected += '\n';
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        expected += (i ? " " : "") + std::to_string(image.pixels[i]);
    }
    expected += '\n';
    EXPECT_EQ(test::read_bytes(dir / "out.txt"), expected);
}
#endif

} // namespace
} // namespace brushcast
