// The 8-bit .bmp skins of a studio model, read as the model compiler reads them: the pixel
// rows follow the colour table directly (the offset field is not used) and bfSize says how
// many bytes the file holds.

#include "studio/skin_reader.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace brushcast {
namespace {

// The 14-byte file header plus the 40-byte info header, which read_headers consumes in full.
constexpr std::size_t HEADERS_SIZE = 14 + 40;
constexpr std::uint32_t INFO_HEADER_SIZE = 40;
// Also the table size assumed when biClrUsed is 0.
constexpr std::uint32_t MAX_COLOURS = 256;
// Far beyond any skin the compiler takes (640 x 480), small enough to allocate.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{64} * 1024 * 1024;

struct BmpHeaders {
    std::uint32_t file_size = 0; // bfSize
    int reserved1 = 0;
    int reserved2 = 0;
    std::uint32_t info_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int planes = 0;
    int bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0; // biClrUsed
};

// The short is reinterpreted as unsigned, so bytes FF FF give 65535, not -1.
[[nodiscard]] int read_u16(ByteReader& reader) {
    return static_cast<std::uint16_t>(read_short(reader));
}

// Fields are read in file order, 54 bytes in all; each skip keeps the later reads aligned, and the
// caller checks that 54 bytes exist first.
BmpHeaders read_headers(ByteReader& reader) {
    BmpHeaders headers;
    skip(reader, 2); // "BM"
    headers.file_size = read_uint(reader);
    headers.reserved1 = read_u16(reader);
    headers.reserved2 = read_u16(reader);
    skip(reader, 4); // bfOffBits: not used
    headers.info_size = read_uint(reader);
    headers.width = read_int(reader);
    headers.height = read_int(reader);
    headers.planes = read_u16(reader);
    headers.bit_count = read_u16(reader);
    headers.compression = read_uint(reader);
    skip(reader, 12); // image size, resolutions
    headers.colours_used = read_uint(reader);
    skip(reader, 4); // important colours
    return headers;
}

// The kinds of .bmp the compiler refuses, as "what is wrong" (empty when it accepts them).
std::string refusal(const BmpHeaders& headers) {
    if (headers.reserved1 != 0 || headers.reserved2 != 0) {
        return "reserved header fields are not 0";
    }
    if (headers.info_size != INFO_HEADER_SIZE) {
        return "info header of " + std::to_string(headers.info_size) +
               " bytes (only the 40-byte kind is read)";
    }
    if (headers.planes != 1) {
        return std::to_string(headers.planes) + " colour planes (1 is read)";
    }
    if (headers.bit_count != 8) {
        return "not an 8-bit uncompressed .bmp (" + std::to_string(headers.bit_count) +
               " bits per pixel)";
    }
    if (headers.compression != 0) {
        return "not an 8-bit uncompressed .bmp (compression " +
               std::to_string(headers.compression) + ")";
    }
    // A negative height, which marks rows stored top-down, is refused here too.
    if (headers.width <= 0 || headers.height <= 0) {
        return "image of " + std::to_string(headers.width) + " x " +
               std::to_string(headers.height) +
               " (width and height must be above 0; rows stored top-down are not read)";
    }
    if (headers.colours_used > MAX_COLOURS) {
        return "colour table of " + std::to_string(headers.colours_used) + " entries (at most 256)";
    }
    // The product is taken in 64 bits so that two large 32-bit sides cannot overflow.
    if (std::uint64_t{static_cast<std::uint32_t>(headers.width)} *
            static_cast<std::uint32_t>(headers.height) >
        MAX_PIXELS) {
        return "image of " + std::to_string(headers.width) + " x " +
               std::to_string(headers.height) + " is too large";
    }
    return {};
}

} // namespace

SkinImage parse_skin_bmp(std::span<const std::uint8_t> bytes, std::string_view source) {
    const auto fail = [&](const std::string& what) {
        throw ParseError(std::string(source) + ": " + what);
    };
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        fail("not a .bmp file (no \"BM\" signature)");
    }
    if (bytes.size() < HEADERS_SIZE) {
        fail("the file ends inside its headers (" + std::to_string(bytes.size()) + " of " +
             std::to_string(HEADERS_SIZE) + " bytes)");
    }
    ByteReader reader(bytes, std::string(source));
    const BmpHeaders headers = read_headers(reader);
    if (const std::string wrong = refusal(headers); !wrong.empty()) {
        fail(wrong);
    }

    const std::uint32_t colours = headers.colours_used == 0 ? MAX_COLOURS : headers.colours_used;
    // Example: 256 colours end the table at 54 + 4 * 256 = 1078.
    const std::size_t table_end = HEADERS_SIZE + 4 * std::size_t{colours};
    if (bytes.size() < table_end) {
        fail("the file ends inside its colour table of " + std::to_string(colours) + " entries (" +
             std::to_string(bytes.size()) + " bytes)");
    }
    // A bfSize below the data's length is allowed; it only shrinks the bytes counted for pixel
    // rows.
    if (headers.file_size > bytes.size()) {
        fail("bfSize " + std::to_string(headers.file_size) + " passes the end of the data (" +
             std::to_string(bytes.size()) + " bytes)");
    }
    const auto width = static_cast<std::size_t>(headers.width);
    const auto height = static_cast<std::size_t>(headers.height);
    // Rows are padded to a multiple of 4 bytes: width 30 gives a stride of 32.
    const std::size_t stride = (width + 3) & ~std::size_t{3};
    const std::size_t rows_size = stride * height; // at most about 4 * MAX_PIXELS
    // Measured from bfSize, not from the data's length: bfSize 2000 with the table ending at 1078
    // leaves 922.
    const std::size_t available = headers.file_size > table_end ? headers.file_size - table_end : 0;
    if (available < rows_size) {
        fail("the pixel rows need " + std::to_string(rows_size) +
             " bytes after the colour table, " + "bfSize " + std::to_string(headers.file_size) +
             " leaves " + std::to_string(available));
    }

    SkinImage image;
    image.width = headers.width;
    image.height = headers.height;
    // Table entries are blue, green, red, unused; the palette keeps red, green, blue.
    for (std::size_t i = 0; i < colours; ++i) {
        const std::uint8_t* entry = bytes.data() + HEADERS_SIZE + 4 * i; // blue, green, red, 0
        image.palette[3 * i] = entry[2];
        image.palette[3 * i + 1] = entry[1];
        image.palette[3 * i + 2] = entry[0];
    }
    // Stored bottom row first; kept top row first.
    image.pixels.resize(rows_size);
    // Output row 0 comes from the last stored row. Each row keeps its padding, so pixels holds
    // stride * height bytes.
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* stored = bytes.data() + table_end + (height - 1 - row) * stride;
        std::memcpy(image.pixels.data() + row * stride, stored, stride);
    }
    return image;
}

} // namespace brushcast
