#pragma once
// The 8-bit .bmp skins of a studio model as the GoldSrc model compiler loads them, from bytes
// held in memory; `source` names the file in messages. A file the compiler would not take is
// a ParseError whose text names the file and what is wrong.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brushcast {

// An 8-bit skin as the compiler loads it.
struct SkinImage {
    int width = 0;
    int height = 0;
    // Rows from the top of the image down, each (width + 3) & ~3 bytes (as stored).
    std::vector<std::uint8_t> pixels;
    // 256 x (red, green, blue): the colour table's entries, black where it has none.
    std::array<std::uint8_t, 768> palette{};
};

// Reads a .bmp the compiler accepts: 8 bits per pixel, uncompressed, a 40-byte info header,
// one plane, reserved fields 0, width and height > 0, at most 256 colours (0 meaning 256);
// the pixel rows come right after the colour table (the offset field is not used) and
// bfSize counts the file's bytes: the bytes from the end of the colour table to bfSize must
// hold the rows, and bfSize must not pass the end of the data.
[[nodiscard]] SkinImage parse_skin_bmp(std::span<const std::uint8_t> bytes,
                                       std::string_view source);

} // namespace brushcast
