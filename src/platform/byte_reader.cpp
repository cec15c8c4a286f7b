/*
 * Reads whole files into memory and decodes little-endian fields from them through a ByteReader
 * cursor that moves only by take() or seek(). Every field reader asks take() for its exact byte
 * count, and take() calls require() first, so short input throws ParseError before the position
 * moves. Lengths and counts that come from the data pass through field_length() or require_count()
 * before they size a read, loop or allocation. All messages go through describe(), so they carry
 * the source name and the offset.
 */
#include "platform/byte_reader.hpp"

#include "platform/errors.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <bit>
#include <fstream>
#include <system_error>
#include <utility>

namespace brushcast {

namespace {

// Walks the bytes from last to first, shifting the value up 8 bits before each, so the first byte
// ends lowest: bytes 01 02 give 0x0201. The width comes from the span, so callers pass exactly
// sizeof(Unsigned) bytes.
template <typename Unsigned> Unsigned little_endian(std::span<const std::uint8_t> bytes) {
    Unsigned value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = static_cast<Unsigned>((value << 8U) | bytes[i]);
    }
    return value;
}

// A length or count read from the data, checked against the bytes left before it is used.
std::size_t field_length(const ByteReader& reader, std::int64_t length, std::string_view what) {
    // Tested before the cast below, where a negative value would become a huge unsigned count.
    if (length < 0) {
        throw ParseError(
            reader.describe("negative " + std::string(what) + " length " + std::to_string(length),
                            reader.position()));
    }
    // Throws when the length exceeds the bytes left, so the caller's take() of this length cannot
    // fail afterwards.
    reader.require(static_cast<std::uint64_t>(length), what);
    return static_cast<std::size_t>(length);
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + to_native(path) + "'";
}

} // namespace

ByteReader::ByteReader(std::span<const std::uint8_t> data, std::string source)
    : data_(data), source_(std::move(source)) {}

std::string ByteReader::describe(std::string_view message, std::size_t offset) const {
    std::string text;
    if (!source_.empty()) {
        text.append(source_).append(": ");
    }
    text.append(message).append(" at offset ").append(std::to_string(offset));
    return text;
}

void ByteReader::require(std::uint64_t count, std::string_view what) const {
    if (count > remaining()) {
        throw ParseError(describe("unexpected end of data: " + std::string(what) + " needs " +
                                      std::to_string(count) + " bytes, " +
                                      std::to_string(remaining()) + " left",
                                  position_));
    }
}

std::span<const std::uint8_t> ByteReader::take(std::size_t count, std::string_view what) {
    require(count, what);
    const auto bytes = data_.subspan(position_, count);
    position_ += count;
    return bytes;
}

void ByteReader::seek(std::size_t offset) {
    if (offset > data_.size()) {
        throw ParseError(describe("position beyond the end of the data (" +
                                      std::to_string(data_.size()) + " bytes)",
                                  offset));
    }
    position_ = offset;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw; a status that cannot be read leaves exists() false,
    // so it is reported as a missing file.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw FileNotFoundError("No such file: " + quoted(path));
    }
    if (std::filesystem::is_directory(status)) {
        throw Error("Is a directory, not a file: " + quoted(path));
    }
    // A FIFO or device named by a level's package list would block the run on open.
    if (!std::filesystem::is_regular_file(status)) {
        throw Error("Not a regular file: " + quoted(path));
    }
    // ios::ate opens at the end, so tellg() below gives the file size without a separate size
    // query.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw Error("Could not open " + quoted(path));
    }
    const std::streamoff end = in.tellg();
    if (end < 0) {
        throw Error("Could not read " + quoted(path));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that stops early, as when the file shrinks after tellg(), leaves gcount() short and
    // is an error, not a zero-filled tail.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw Error("Could not read " + quoted(path));
    }
    return bytes;
}

std::string read_file_text(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

int read_byte(ByteReader& reader) {
    // The cast to int8_t maps 0..255 to -128..127: byte 0xFF gives -1.
    return static_cast<std::int8_t>(reader.take(1, "byte")[0]);
}

bool read_bool(ByteReader& reader) {
    return reader.take(1, "bool")[0] != 0;
}

int read_short(ByteReader& reader) {
    return static_cast<std::int16_t>(little_endian<std::uint16_t>(reader.take(2, "short")));
}

std::int32_t read_int(ByteReader& reader) {
    return static_cast<std::int32_t>(little_endian<std::uint32_t>(reader.take(4, "int")));
}

std::uint32_t read_uint(ByteReader& reader) {
    return little_endian<std::uint32_t>(reader.take(4, "unsigned int"));
}

double read_float(ByteReader& reader) {
    // The float bits are reinterpreted, then widened to double, which holds every float value
    // exactly.
    return std::bit_cast<float>(little_endian<std::uint32_t>(reader.take(4, "float")));
}

double read_double(ByteReader& reader) {
    return std::bit_cast<double>(little_endian<std::uint64_t>(reader.take(8, "double")));
}

std::array<int, 3> read_colour(ByteReader& reader) {
    const auto bytes = reader.take(3, "colour");
    return {bytes[0], bytes[1], bytes[2]};
}

std::array<int, 4> read_colour_rgba(ByteReader& reader) {
    const auto bytes = reader.take(4, "colour");
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::array<double, 3> read_vector3D(ByteReader& reader) {
    // Take all twelve at once so that a short read consumes nothing.
    ByteReader field(reader.take(12, "vector"), reader.source());
    const double x = read_float(field);
    const double y = read_float(field);
    const double z = read_float(field);
    return {x, y, z};
}

std::array<double, 3> read_angles(ByteReader& reader) {
    return read_vector3D(reader);
}

std::string read_ntstring(ByteReader& reader, std::int64_t length) {
    const auto bytes = reader.take(field_length(reader, length, "string"), "string");
    // Bytes after the first NUL are dropped but still consumed; with no NUL the whole field is the
    // string.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return {bytes.begin(), end};
}

std::string read_lpstring(ByteReader& reader) {
    int length = read_byte(reader);
    if (length == 0) {
        return {};
    }
    // read_byte is signed, so prefixes 128..255 arrive negative: 0xC8 reads as -56 and becomes
    // 200.
    if (length < 0) {
        length += 256;
    }
    return read_ntstring(reader, length);
}

std::string read_lpstring2(ByteReader& reader) {
    // Checked before read_int so that a missing prefix throws EndOfFileException rather than the
    // ParseError take() would raise.
    if (reader.remaining() < 4) {
        throw EndOfFileException("");
    }
    // Kept so that a malformed length's error points at the prefix, not past it.
    const std::size_t prefix_at = reader.position();
    const std::int32_t length = read_int(reader);
    if (length == -1) {
        return {};
    }
    if (length < 0) {
        throw ParseError(
            reader.describe("malformed string length " + std::to_string(length), prefix_at));
    }
    return read_ntstring(reader, length);
}

void skip(ByteReader& reader, std::int64_t count) {
    (void)reader.take(field_length(reader, count, "skipped field"), "skipped field");
}

std::size_t require_count(const ByteReader& reader, std::int64_t count, std::size_t min_record_size,
                          std::string_view what) {
    const auto fail = [&](const std::string& why) {
        throw ParseError(reader.describe(
            std::string(what) + " count " + std::to_string(count) + " " + why, reader.position()));
    };
    if (count < 0) {
        fail("is negative");
    }
    const auto wanted = static_cast<std::uint64_t>(count);
    // Dividing the bytes left by the record size avoids overflowing a product of count and size:
    // with 100 bytes left and records of at least 12, counts up to 8 pass and 9 fails. A record
    // size of 0 skips this check.
    if (min_record_size > 0 && wanted > reader.remaining() / min_record_size) {
        fail("exceeds the " + std::to_string(reader.remaining()) + " bytes left");
    }
    return static_cast<std::size_t>(wanted);
}

} // namespace brushcast
