#pragma once
// Builds small WAD3 packages for the texture tests; scratch folders come with it.

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast::test {

inline void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void append_u32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put_u32(bytes, bytes.size() - 4, value);
}

inline void append_name(Bytes& bytes, std::string_view name) {
    std::array<std::uint8_t, 16> field{};
    std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), field.size()));
    bytes.insert(bytes.end(), field.begin(), field.end());
}

// A palette that tells its entries apart: colour i is (i, 255 - i, 3i mod 256), shifted by
// `seed` so that two textures get different palettes.
inline Palette test_palette(int seed = 0) {
    Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(i + static_cast<std::size_t>(seed));
        palette[i] = {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(3 * v)};
    }
    return palette;
}

inline IndexedImage test_image(int width, int height, int seed = 0) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(static_cast<std::uint8_t>(x + 16 * y + seed));
        }
    }
    image.palette = test_palette(seed);
    return image;
}

// A texture lump as the level tools write it: 40-byte head, the base image and its three
// smaller mip levels, a 2-byte colour count, the palette and 2 bytes of padding.
inline Bytes make_lump(std::string_view name, const IndexedImage& image) {
    Bytes lump;
    append_name(lump, name);
    const auto w = static_cast<std::uint32_t>(image.width);
    const auto h = static_cast<std::uint32_t>(image.height);
    append_u32(lump, w);
    append_u32(lump, h);
    std::uint32_t offset = 40;
    for (std::uint32_t level = 0; level < 4; ++level) {
        append_u32(lump, offset);
        offset += (w >> level) * (h >> level);
    }
    lump.insert(lump.end(), image.pixels.begin(), image.pixels.end());
    lump.resize(offset, 0); // the smaller mip levels are never read
    lump.push_back(0);
    lump.push_back(1); // 256 colours
    for (const auto& colour : image.palette) {
        lump.insert(lump.end(), colour.begin(), colour.end());
    }
    lump.push_back(0);
    lump.push_back(0);
    return lump;
}

// A package holding the lumps back to back after the header, the directory at the end.
// Directory names are the entries of `dir_names` where given, otherwise "entryN".
inline Bytes make_wad(const std::vector<Bytes>& lumps,
                      const std::vector<std::string>& dir_names = {},
                      std::string_view magic = "WAD3") {
    Bytes wad(magic.begin(), magic.end());
    append_u32(wad, static_cast<std::uint32_t>(lumps.size()));
    append_u32(wad, 0);
    std::vector<std::uint32_t> positions;
    for (const Bytes& lump : lumps) {
        positions.push_back(static_cast<std::uint32_t>(wad.size()));
        wad.insert(wad.end(), lump.begin(), lump.end());
    }
    put_u32(wad, 8, static_cast<std::uint32_t>(wad.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        append_u32(wad, positions[i]);
        append_u32(wad, static_cast<std::uint32_t>(lumps[i].size()));
        append_u32(wad, static_cast<std::uint32_t>(lumps[i].size()));
        wad.push_back(0x43); // miptex
        wad.push_back(0);
        wad.push_back(0);
        wad.push_back(0);
        append_name(wad, i < dir_names.size() ? dir_names[i] : "entry" + std::to_string(i));
    }
    return wad;
}

// A package of named test textures, each with its own pixels and palette.
inline Bytes make_wad_of(const std::vector<std::string>& names, int size = 4) {
    std::vector<Bytes> lumps;
    int seed = 0;
    for (const auto& name : names) {
        lumps.push_back(make_lump(name, test_image(size, size, ++seed)));
    }
    return make_wad(lumps);
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace brushcast::test
