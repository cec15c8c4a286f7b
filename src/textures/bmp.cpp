/*
 * Reads and writes uncompressed 8-bit palette BMP images, and reads the image size from a BMP
 * header. bmp_size_from_header checks the signature, header size, size fields and bit count in the
 * first bytes and throws ParseError naming the source; read_bmp_size feeds it the start of a file.
 * decode_bmp8 accepts only 8-bit uncompressed images with a header of at least 40 bytes, and it
 * returns no image rather than throwing. encode_bmp8 writes a 40-byte info header, a 256-colour
 * table and bottom-up rows padded to 4 bytes, and write_bmp8 saves those bytes.
 */
#include "textures/bmp.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"

#include <cerrno>
#include <fstream>
#include <limits>

namespace brushcast {

namespace {

constexpr std::size_t FILE_HEADER_SIZE = 14;
constexpr std::size_t INFO_HEADER_SIZE = 40;
constexpr std::size_t CORE_HEADER_SIZE = 12; // OS/2 1.x: 16-bit width and height
// read_bmp_size reads up to 14 + 124 = 138 bytes, which is enough for every size known_header_size
// accepts.
constexpr std::size_t LARGEST_HEADER_SIZE = 124;
constexpr std::size_t COLOUR_COUNT = 256;
constexpr std::size_t COLOUR_TABLE_SIZE = COLOUR_COUNT * 4;
// 14 + 40 + 1024 = 1078: where encode_bmp8 puts the first pixel, right after its full colour
// table.
constexpr std::size_t PIXEL_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE + COLOUR_TABLE_SIZE;

bool known_header_size(std::uint32_t size) {
    for (const std::uint32_t known : {12U, 16U, 40U, 52U, 56U, 64U, 108U, 124U}) {
        if (size == known) {
            return true;
        }
    }
    return false;
}

bool known_bit_count(int bits) {
    for (const int known : {1, 2, 4, 8, 16, 24, 32}) {
        if (bits == known) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void not_readable(std::string_view source, const std::string& why) {
    throw ParseError(std::string(source) + " is not a readable BMP image: " + why);
}

// Appends integers least significant byte first, so u16(0x1234) gives 0x34 and then 0x12. take
// moves the bytes out, so it is called once, at the end.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t capacity) { bytes_.reserve(capacity); }
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        for (int shift = 0; shift < 16; shift += 8) {
            u8(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            u8(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    template <typename It> void append(It first, It last) {
        bytes_.insert(bytes_.end(), first, last);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

ImageInfo bmp_size_from_header(std::span<const std::uint8_t> bytes, std::string_view source) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        not_readable(source, "no 'BM' signature");
    }
    const auto require = [&](std::size_t needed) {
        if (bytes.size() < needed) {
            not_readable(source, "header truncated at " + std::to_string(bytes.size()) + " bytes");
        }
    };
    require(FILE_HEADER_SIZE + 4);
    ByteReader reader(bytes, std::string(source));
    reader.seek(FILE_HEADER_SIZE);
    const std::uint32_t header_size = read_uint(reader);
    if (!known_header_size(header_size)) {
        not_readable(source, "unknown header size " + std::to_string(header_size));
    }
    // The fields read below lie in the first 12 bytes of the core header and the first 16 of
    // every other.
    require(FILE_HEADER_SIZE + (header_size == CORE_HEADER_SIZE ? CORE_HEADER_SIZE : 16));
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (header_size == CORE_HEADER_SIZE) {
        // Cast through uint16_t so that a stored 0xFFFF reads as 65535, never as a negative size.
        width = static_cast<std::uint16_t>(read_short(reader));
        height = static_cast<std::uint16_t>(read_short(reader));
    } else {
        width = read_int(reader);
        height = read_int(reader);
    }
    skip(reader, 2); // colour planes
    const int bits = read_short(reader);
    // INT32_MIN is refused because the height is negated below and its negation does not fit an
    // int. The width must be positive in both layouts.
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
        not_readable(source, "bad size " + std::to_string(width) + " x " + std::to_string(height));
    }
    if (!known_bit_count(bits)) {
        not_readable(source, "unsupported bit count " + std::to_string(bits));
    }
    // A negative height marks rows stored top-down.
    return ImageInfo{static_cast<int>(width), static_cast<int>(height < 0 ? -height : height)};
}

ImageInfo read_bmp_size(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overloads return false instead of throwing. A missing path gives
    // FileNotFoundError, and any other path that is not a regular file gives Error.
    if (!std::filesystem::is_regular_file(path, error)) {
        if (!std::filesystem::exists(path, error)) {
            throw FileNotFoundError("No such file: '" + to_native(path) + "'");
        }
        throw Error("Not a file: '" + to_native(path) + "'");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("Could not open '" + to_native(path) + "'");
    }
    std::array<std::uint8_t, FILE_HEADER_SIZE + LARGEST_HEADER_SIZE> head{};
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // gcount is what was actually read, so a file shorter than 138 bytes still reaches the header
    // checks and is refused there as truncated.
    const auto got = static_cast<std::size_t>(in.gcount());
    return bmp_size_from_header(std::span(head.data(), got), to_native(path));
}

std::optional<IndexedImage> decode_bmp8(std::span<const std::uint8_t> bytes) {
    // 54 bytes cover every field read below; the last is the colours-used count at offset 46.
    if (bytes.size() < FILE_HEADER_SIZE + INFO_HEADER_SIZE || bytes[0] != 'B' || bytes[1] != 'M') {
        return std::nullopt;
    }
    ByteReader reader(bytes);
    reader.seek(10);
    const std::uint32_t pixel_offset = read_uint(reader);
    const std::uint32_t header_size = read_uint(reader);
    const std::int32_t width = read_int(reader);
    const std::int32_t height = read_int(reader);
    skip(reader, 2); // colour planes
    const int bits = read_short(reader);
    const std::uint32_t compression = read_uint(reader);
    skip(reader, 12); // image size, resolutions
    const std::uint32_t colours_used = read_uint(reader);
    // Every field is read before any is judged. The 40-byte minimum turns away the 12- and 16-byte
    // headers that known_header_size accepts.
    const bool readable = header_size >= INFO_HEADER_SIZE && known_header_size(header_size) &&
                          bits == 8 && compression == 0 && width > 0 && height != 0 &&
                          height != std::numeric_limits<std::int32_t>::min() &&
                          colours_used <= COLOUR_COUNT;
    // The colour table starts right after the header, and a count of 0 means all 256. With a
    // 40-byte header the table therefore ends at 14 + 40 + 1024 = 1078. The sum is done in 64
    // bits, so a huge header size cannot wrap.
    const std::uint64_t table_end =
        FILE_HEADER_SIZE + header_size + 4 * std::uint64_t{colours_used == 0 ? 256 : colours_used};
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    // Each stored row is padded to a multiple of 4 bytes: a width of 30 takes 32.
    const std::uint64_t row_size = (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
    // Checked before the pixels are allocated: the rows must be in the file.
    if (!readable || table_end > bytes.size() || pixel_offset > bytes.size() ||
        row_size * rows > bytes.size() - pixel_offset) {
        // pixel_offset is tested against the size before the subtraction in the same condition, so
        // bytes.size() - pixel_offset never wraps.
        return std::nullopt;
    }
    IndexedImage image;
    image.width = width;
    image.height = static_cast<int>(rows);
    // Entries past colours_used keep the values the new image starts with. table_end was checked,
    // so every entry read lies in the file.
    for (std::size_t i = 0; i < (colours_used == 0 ? COLOUR_COUNT : colours_used); ++i) {
        const std::uint8_t* entry = bytes.data() + FILE_HEADER_SIZE + header_size + 4 * i;
        image.palette[i] = {entry[2], entry[1], entry[0]}; // stored blue, green, red
    }
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    for (std::uint64_t row = 0; row < rows; ++row) {
        // A positive height stores the bottom row first.
        const std::uint64_t stored = height > 0 ? rows - 1 - row : row;
        const auto first =
            bytes.begin() + static_cast<std::ptrdiff_t>(pixel_offset + stored * row_size);
        image.pixels.insert(image.pixels.end(), first, first + width);
    }
    return image;
}

std::vector<std::uint8_t> encode_bmp8(const IndexedImage& image) {
    const auto width = static_cast<std::uint64_t>(image.width);
    const auto height = static_cast<std::uint64_t>(image.height);
    // Negative sizes are refused before they are used as unsigned counts, and the product is taken
    // in 64 bits.
    if (image.width < 0 || image.height < 0 || image.pixels.size() != width * height) {
        throw Error("Image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " has " + std::to_string(image.pixels.size()) +
                    " pixels");
    }
    const std::uint64_t row_size = (width + 3) / 4 * 4;
    const std::uint64_t data_size = row_size * height;
    // The file-size field is 32 bits. A 30 x 2 image needs 1078 + 32 * 2 = 1142 bytes.
    if (PIXEL_OFFSET + data_size > std::numeric_limits<std::uint32_t>::max()) {
        throw Error("Image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " is too large for a BMP file");
    }
    ByteWriter out(PIXEL_OFFSET + static_cast<std::size_t>(data_size));
    out.u8('B');
    out.u8('M');
    out.u32(static_cast<std::uint32_t>(PIXEL_OFFSET + data_size));
    out.u32(0); // reserved
    out.u32(static_cast<std::uint32_t>(PIXEL_OFFSET));
    out.u32(static_cast<std::uint32_t>(INFO_HEADER_SIZE));
    out.i32(image.width);
    out.i32(image.height); // positive: rows stored bottom-up
    out.u16(1);            // colour planes
    out.u16(8);            // bits per pixel
    out.u32(0);            // uncompressed
    out.u32(static_cast<std::uint32_t>(data_size));
    out.i32(0); // horizontal resolution: unspecified
    out.i32(0); // vertical resolution: unspecified
    out.u32(static_cast<std::uint32_t>(COLOUR_COUNT));
    out.u32(0); // every colour important
    // Each entry is stored as blue, green, red and a zero byte, the order decode_bmp8 reads.
    for (const auto& [red, green, blue] : image.palette) {
        out.u8(blue);
        out.u8(green);
        out.u8(red);
        out.u8(0);
    }
    // Zero bytes added to each row to reach the 4-byte boundary: 2 for a width of 30.
    const auto padding = static_cast<std::size_t>(row_size - width);
    // Rows of no pixels take no bytes: a huge height over a width of 0 must not loop.
    for (std::uint64_t row = width == 0 ? 0 : height; row-- > 0;) {
        // row counts down from height - 1 to 0, so the image's last row is written first, as a
        // positive height requires.
        const auto first = image.pixels.begin() + static_cast<std::ptrdiff_t>(row * width);
        out.append(first, first + static_cast<std::ptrdiff_t>(width));
        out.zeros(padding);
    }
    return out.take();
}

void write_bmp8(const std::filesystem::path& path, const IndexedImage& image) {
    // Encoded before the file is opened, so an image that encode_bmp8 refuses throws without
    // truncating an existing file.
    const std::vector<std::uint8_t> bytes = encode_bmp8(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw Error(with_reason("Could not create '" + to_native(path) + "'", errno));
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed write or flush is reported as well as a failed open.
    if (!out) {
        throw Error(with_reason("Could not write '" + to_native(path) + "'", errno));
    }
}

} // namespace brushcast
