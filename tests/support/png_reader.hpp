#pragma once
// A test-side PNG reader, independent of the program's writer: 8-bit RGBA images without
// interlacing (what the previews are), through zlib. Anything else is refused with a reason.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace brushcast::test {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows from the top

    [[nodiscard]] const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4];
    }
    [[nodiscard]] bool opaque(int x, int y) const { return at(x, y)[3] != 0; }
};

// Throws std::runtime_error for a file that is no such PNG, or whose checksums are wrong.
[[nodiscard]] RgbaImage decode_png(std::span<const std::uint8_t> bytes);
[[nodiscard]] RgbaImage read_png(const std::filesystem::path& path);

} // namespace brushcast::test
