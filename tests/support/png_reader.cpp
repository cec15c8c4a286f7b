/*
 * Decodes PNG bytes into an RgbaImage, accepting only 8-bit RGBA without interlacing. decode_png
 * walks the chunks after the signature and checks each chunk's CRC. It takes the size from IHDR,
 * joins every IDAT's data and stops at IEND. It then inflates the joined data with zlib and hands
 * it to unfilter, which undoes each row's filter. Every refusal throws std::runtime_error with the
 * reason.
 */
#include "support/png_reader.hpp"

#include "support/files.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <zlib.h>

namespace brushcast::test {

namespace {

// Reads four bytes as one big-endian value, so 00 00 01 02 gives 258; it throws rather than read
// past the end.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        throw std::runtime_error("PNG: cut short at " + std::to_string(at));
    }
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Returns whichever of left a, above b or upper-left c is nearest to a + b - c, with ties going to
// a, then b. For a=10, b=20, c=15, p is 15 and the distances are 5, 5 and 0, so c wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// The left neighbour is the byte 4 back, one pixel in RGBA. Neighbours outside the image count as
// 0. Predictors read output that is already unfiltered, so rows must go top to bottom and bytes
// left to right.
void unfilter(std::vector<std::uint8_t>& raw, RgbaImage& image) {
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    const auto rows = static_cast<std::size_t>(image.height);
    // Each row is one filter byte and then its pixels, so a 2 x 3 image needs 3 * (8 + 1) = 27
    // bytes.
    if (raw.size() != rows * (stride + 1)) {
        throw std::runtime_error("PNG: the pixel data has " + std::to_string(raw.size()) +
                                 " bytes, not " + std::to_string(rows * (stride + 1)));
    }
    image.rgba.assign(rows * stride, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const int filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &image.rgba[y * stride];
        const std::uint8_t* above = y == 0 ? nullptr : out - stride;
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= 4 ? out[x - 4] : 0;
            const int b = above != nullptr ? above[x] : 0;
            const int c = x >= 4 && above != nullptr ? above[x - 4] : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            // Filter types 0 to 4 are none, sub, up, average and Paeth, in the order of the
            // predictors.
            if (filter < 0 || filter > 4) {
                throw std::runtime_error("PNG: row filter " + std::to_string(filter));
            }
            // The uint8 cast makes the sum wrap modulo 256, as PNG requires.
            out[x] = static_cast<std::uint8_t>(in[x] + predictors[filter]);
        }
    }
}

} // namespace

RgbaImage decode_png(std::span<const std::uint8_t> bytes) {
    constexpr std::array<std::uint8_t, 8> SIGNATURE{137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < 8 || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) {
        throw std::runtime_error("PNG: no signature");
    }
    RgbaImage image;
    std::vector<std::uint8_t> compressed;
    bool ended = false;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of
    // 12 + length.
    for (std::size_t at = 8; !ended;) {
        const std::uint32_t length = big_endian(bytes, at);
        if (length > bytes.size() - at - 12) {
            throw std::runtime_error("PNG: a chunk runs past the end");
        }
        const auto chunk = bytes.subspan(at + 4, length + 4); // type and data
        const std::string type(chunk.begin(), chunk.begin() + 4);
        const auto data = chunk.subspan(4);
        // The CRC covers the type and data but not the length, starting from zlib's initial value
        // 0.
        if (crc32(0, chunk.data(), static_cast<uInt>(chunk.size())) !=
            big_endian(bytes, at + 8 + length)) {
            throw std::runtime_error("PNG: wrong checksum of chunk " + type);
        }
        if (type == "IHDR") {
            image.width = static_cast<int>(big_endian(data, 0));
            image.height = static_cast<int>(big_endian(data, 4));
            // Byte 8 is the bit depth, byte 9 is the colour type (6 is RGBA) and byte 12 is the
            // interlace method.
            if (data[8] != 8 || data[9] != 6 || data[12] != 0) {
                throw std::runtime_error("PNG: not 8-bit RGBA without interlacing");
            }
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    // The buffer is exactly the expected filtered size, so data that inflates larger fails, and
    // unfilter rejects any shortfall after the resize.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(image.width) *
                                      static_cast<std::size_t>(image.height) * 4 +
                                  static_cast<std::size_t>(image.height));
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) !=
        Z_OK) {
        throw std::runtime_error("PNG: the pixel data does not inflate");
    }
    raw.resize(size);
    unfilter(raw, image);
    return image;
}

RgbaImage read_png(const std::filesystem::path& path) {
    return decode_png(read_bytes<Bytes>(path));
}

} // namespace brushcast::test
