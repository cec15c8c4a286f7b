#pragma once
// Little-endian field readers for the binary inputs (.rmf, .jmf, .wad). A file is read
// whole, once, and then walked with a ByteReader: every read is checked against the bytes
// left, so a truncated or hostile file gives a clear error naming the offset, never a read
// outside the data or an allocation of a size the data cannot back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// A cursor over bytes held elsewhere (the span must outlive the reader). `source` names the
// data in error messages, usually the file's path.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data, std::string source = {});

    [[nodiscard]] std::size_t position() const noexcept { return position_; }
    [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }
    [[nodiscard]] std::size_t remaining() const noexcept { return data_.size() - position_; }
    [[nodiscard]] bool at_end() const noexcept { return position_ == data_.size(); }
    [[nodiscard]] const std::string& source() const noexcept { return source_; }
    [[nodiscard]] std::span<const std::uint8_t> data() const noexcept { return data_; }

    // ParseError naming `what` and the offset when fewer than `count` bytes are left.
    void require(std::uint64_t count, std::string_view what) const;
    // The next `count` bytes, consumed; the error of require() when fewer are left (nothing
    // is consumed then).
    std::span<const std::uint8_t> take(std::size_t count, std::string_view what);
    // Moves to an absolute offset, at most the end of the data.
    void seek(std::size_t offset);

    // "{source}: {message} at offset {offset}" (without the source when it is empty).
    [[nodiscard]] std::string describe(std::string_view message, std::size_t offset) const;

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
    std::string source_;
};

// The whole file in one read. FileNotFoundError when it does not exist, Error when it
// cannot be read (a folder, no access).
[[nodiscard]] std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);
// The same bytes as a string, line ends and all as they are.
[[nodiscard]] std::string read_file_text(const std::filesystem::path& path);

// Field readers: each consumes exactly its field's bytes, or throws ParseError and
// consumes nothing of the field.
[[nodiscard]] int read_byte(ByteReader& reader);                  // signed 8-bit
[[nodiscard]] bool read_bool(ByteReader& reader);                 // 0 false, anything else true
[[nodiscard]] int read_short(ByteReader& reader);                 // signed 16-bit
[[nodiscard]] std::int32_t read_int(ByteReader& reader);          // signed 32-bit
[[nodiscard]] std::uint32_t read_uint(ByteReader& reader);        // unsigned 32-bit
[[nodiscard]] double read_float(ByteReader& reader);              // 32-bit IEEE, widened exactly
[[nodiscard]] double read_double(ByteReader& reader);             // 64-bit IEEE
[[nodiscard]] std::array<int, 3> read_colour(ByteReader& reader); // red, green, blue
[[nodiscard]] std::array<int, 4> read_colour_rgba(ByteReader& reader); // ... and alpha
[[nodiscard]] std::array<double, 3> read_vector3D(ByteReader& reader); // three floats x, y, z
[[nodiscard]] std::array<double, 3> read_angles(ByteReader& reader);   // three floats

// Strings are ISO 8859-1: one char per byte, the byte value unchanged.
// A fixed field of `length` bytes, cut at its first NUL; every byte of the field is consumed.
// A negative length or one beyond the bytes left is a ParseError.
[[nodiscard]] std::string read_ntstring(ByteReader& reader, std::int64_t length);
// A 1-byte length prefix (0 empty, otherwise 1..255), then read_ntstring of that length.
[[nodiscard]] std::string read_lpstring(ByteReader& reader);
// A 4-byte signed length prefix: -1 and 0 give the empty string. EndOfFileException (empty
// message) when fewer than 4 bytes are left for the prefix; any other negative length is a
// ParseError.
[[nodiscard]] std::string read_lpstring2(ByteReader& reader);

// Consumes `count` bytes; a negative count or one beyond the bytes left is a ParseError.
void skip(ByteReader& reader, std::int64_t count);

// Checks a count read from the data before it drives an allocation or a loop: each of the
// `count` records takes at least `min_record_size` bytes, so together they must fit in the
// bytes left. Returns the count; ParseError naming `what` when it is negative or too large.
std::size_t require_count(const ByteReader& reader, std::int64_t count, std::size_t min_record_size,
                          std::string_view what);

} // namespace brushcast
