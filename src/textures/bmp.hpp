#pragma once
// The small image library the converter needs: the size of a .bmp, and writing and reading
// back an uncompressed 8-bit palettised .bmp.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brushcast {

// The size of an image: all that a face's texture coordinates need of it.
struct ImageInfo {
    int width = 0;
    int height = 0;
};

using Palette = std::array<std::array<std::uint8_t, 3>, 256>; // red, green, blue

// An image as a WAD3 package stores it: palette indices, top row first.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height indices, row by row from the top
    Palette palette{};

    friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

// Width and height of a .bmp; throws a clear error for a file that is not a readable BMP.
[[nodiscard]] ImageInfo read_bmp_size(const std::filesystem::path& path);
// The same from the file's first bytes (the headers need at most 138); `source` names the
// file in messages.
[[nodiscard]] ImageInfo bmp_size_from_header(std::span<const std::uint8_t> bytes,
                                             std::string_view source);

// The image an uncompressed 8-bit BMP shows, with the 40-byte info header or a later version
// of it, rows stored either way up; colours a shorter colour table lacks are black. Nothing
// for any other file, including one that ends before its pixels.
[[nodiscard]] std::optional<IndexedImage> decode_bmp8(std::span<const std::uint8_t> bytes);

// Writes the image as an uncompressed 8-bit BMP whose colour table is the palette and whose
// pixel values are the indices unchanged.
void write_bmp8(const std::filesystem::path& path, const IndexedImage& image);
// The bytes write_bmp8 writes: stored bottom-up, so the image reads top row first.
[[nodiscard]] std::vector<std::uint8_t> encode_bmp8(const IndexedImage& image);

} // namespace brushcast
