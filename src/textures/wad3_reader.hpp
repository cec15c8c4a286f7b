#pragma once
// A WAD3 texture package, decoded whole when it is opened: every texture becomes an
// IndexedImage that can be looked up by name without regard to case. A lump whose palette
// lies neither after its mip levels nor before its last two bytes (under 770 bytes) gets a
// grey ramp (index i shown as grey level i) rather than bytes from outside the lump.

#include "textures/bmp.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// The 12-byte package header.
struct Wad3Header {
    std::array<char, 4> magic{};
    std::int32_t num_dir_entries = 0;
    std::int32_t dir_offset = 0;
};

// One 32-byte directory entry. Only filepos and disksize are used; the entry's own name is
// kept raw and never consulted (lookups go by the name inside the lump).
struct DirEntry {
    std::int32_t filepos = 0;
    std::int32_t disksize = 0;
    std::int32_t size = 0;
    std::int8_t type = 0;
    bool compression = false;
    std::int16_t padding = 0;
    std::array<std::uint8_t, 16> name{};
};

// One decoded texture lump. The base image's bytes are not kept apart: `image` holds the
// first width * height of them, which is all that is ever used.
struct TextureEntry {
    std::string name; // as stored in the lump, case kept
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipoffset0 = 0;
    std::uint32_t mipoffset1 = 0;
    std::uint32_t mipoffset2 = 0;
    std::uint32_t mipoffset3 = 0;
    IndexedImage image;
};

class Wad3Reader {
public:
    static constexpr std::size_t PALETTE_SIZE = 768;
    static constexpr std::size_t HEADER_SIZE = 12;
    static constexpr std::size_t DIR_ENTRY_SIZE = 32;
    static constexpr std::size_t LUMP_HEAD_SIZE = 40;
    // The palette follows a 2-byte colour count after the smallest mip level. When the mip
    // levels or the palette would reach past the lump, it is the PALETTE_SIZE bytes before
    // the lump's last two.
    static constexpr std::size_t PALETTE_COUNT_SIZE = 2;
    static constexpr std::size_t PALETTE_FROM_END = PALETTE_SIZE + 2;

    // Reads the package with one read and decodes every texture. InvalidFormatException
    // "{file} is not a valid WAD3 file." for a wrong magic; ParseError for damaged contents;
    // the file system's error when the file cannot be read.
    explicit Wad3Reader(const std::filesystem::path& file);
    // The same from bytes already in memory; `file` only names the package in messages.
    Wad3Reader(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

    // Membership and index by name, both blind to case (ISO 8859-1).
    [[nodiscard]] bool contains(std::string_view name) const;
    // Error when the package has no such texture: test contains() first.
    [[nodiscard]] const IndexedImage& image(std::string_view name) const;

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }
    [[nodiscard]] const Wad3Header& header() const noexcept { return header_; }
    [[nodiscard]] const std::vector<DirEntry>& dir_entries() const noexcept { return dir_entries_; }
    // Keyed by the lower-cased lump name; a later lump of the same name replaced an earlier.
    [[nodiscard]] const std::map<std::string, TextureEntry>& textures() const noexcept {
        return textures_;
    }

private:
    void decode(std::span<const std::uint8_t> bytes);

    std::filesystem::path file_;
    Wad3Header header_;
    std::vector<DirEntry> dir_entries_;
    std::map<std::string, TextureEntry> textures_;
};

} // namespace brushcast
