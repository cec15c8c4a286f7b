#include "textures/wad3_reader.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace brushcast {

namespace {

const Logger logger{"wad3_reader"};

constexpr std::string_view MAGIC = "WAD3";
constexpr std::size_t NAME_SIZE = 16;
constexpr std::uint64_t MAX_DIMENSION = std::numeric_limits<std::int32_t>::max();

// Index i shown as grey level i: the palette of a lump too short to hold one of its own.
// The pixels keep their indices either way, so the texture stays usable and visible.
Palette greyscale_palette() {
    Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        palette[i] = {level, level, level};
    }
    return palette;
}

DirEntry read_dir_entry(ByteReader& reader) {
    DirEntry entry;
    entry.filepos = read_int(reader);
    entry.disksize = read_int(reader);
    entry.size = read_int(reader);
    entry.type = static_cast<std::int8_t>(read_byte(reader));
    entry.compression = read_bool(reader);
    entry.padding = static_cast<std::int16_t>(read_short(reader));
    const auto name = reader.take(NAME_SIZE, "entry name");
    std::copy(name.begin(), name.end(), entry.name.begin());
    return entry;
}

// The lump's bytes, after checking that the entry places it inside the file.
std::span<const std::uint8_t> lump_bytes(const ByteReader& file, const DirEntry& entry,
                                         std::size_t entry_offset) {
    const auto fail = [&](const std::string& why) {
        throw ParseError(file.describe("directory entry " + why, entry_offset));
    };
    if (entry.filepos < 0 || entry.disksize < 0) {
        fail("has a negative lump position (" + std::to_string(entry.filepos) + ") or size (" +
             std::to_string(entry.disksize) + ")");
    }
    const auto pos = static_cast<std::uint64_t>(entry.filepos);
    const auto length = static_cast<std::uint64_t>(entry.disksize);
    if (pos + length > file.size()) {
        fail("places its lump (" + std::to_string(length) + " bytes at " + std::to_string(pos) +
             ") outside the file of " + std::to_string(file.size()) + " bytes");
    }
    if (length < Wad3Reader::LUMP_HEAD_SIZE) {
        fail("has a lump of " + std::to_string(length) + " bytes, shorter than its " +
             std::to_string(Wad3Reader::LUMP_HEAD_SIZE) + "-byte head");
    }
    return file.data().subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(length));
}

// Where the palette's 2-byte colour count lies: right after the smallest mip level, as the
// engine reads it. Nothing when a mip level or the palette would reach past the lump.
std::optional<std::uint64_t> palette_after_mips(const TextureEntry& entry, std::uint64_t length) {
    const std::array<std::uint32_t, 4> offsets{entry.mipoffset0, entry.mipoffset1, entry.mipoffset2,
                                               entry.mipoffset3};
    std::uint64_t end = 0;
    for (unsigned level = 0; level < offsets.size(); ++level) {
        // Below 2^64: each factor is under 2^32, and so is the offset.
        end = std::uint64_t{offsets[level]} +
              (std::uint64_t{entry.width} >> level) * (std::uint64_t{entry.height} >> level);
        if (end > length) {
            return std::nullopt;
        }
    }
    if (length - end < Wad3Reader::PALETTE_COUNT_SIZE + Wad3Reader::PALETTE_SIZE) {
        return std::nullopt;
    }
    return end;
}

// The palette after the mip levels, where they and it lie inside the lump. Packages pad
// their lumps, so counting back from the lump's end is only the fallback for damaged ones.
Palette lump_palette(std::span<const std::uint8_t> lump, const TextureEntry& entry) {
    std::size_t start = 0;
    if (const auto count_at = palette_after_mips(entry, lump.size())) {
        start = static_cast<std::size_t>(*count_at) + Wad3Reader::PALETTE_COUNT_SIZE;
    } else if (lump.size() >= Wad3Reader::PALETTE_FROM_END) {
        start = lump.size() - Wad3Reader::PALETTE_FROM_END;
    } else {
        return greyscale_palette();
    }
    Palette palette{};
    const auto colours = lump.subspan(start, Wad3Reader::PALETTE_SIZE);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    }
    return palette;
}

// `budget`: the pixel bytes that later lumps may still decode. Lumps that do not overlap
// hold at most the package's size in base images, so a directory that points many entries
// at the same large bytes is refused instead of multiplying them in memory and time.
TextureEntry decode_lump(const ByteReader& file, std::span<const std::uint8_t> lump,
                         std::size_t lump_offset, std::uint64_t& budget) {
    ByteReader reader(lump, file.source());
    TextureEntry entry;
    entry.name = read_ntstring(reader, NAME_SIZE);
    entry.width = read_uint(reader);
    entry.height = read_uint(reader);
    entry.mipoffset0 = read_uint(reader);
    entry.mipoffset1 = read_uint(reader);
    entry.mipoffset2 = read_uint(reader);
    entry.mipoffset3 = read_uint(reader);

    // The base image starts at byte 40 whatever mipoffset0 says and ends at mipoffset1,
    // clamped to the lump.
    const std::uint64_t base_end =
        std::clamp<std::uint64_t>(entry.mipoffset1, Wad3Reader::LUMP_HEAD_SIZE, lump.size());
    const std::uint64_t present = base_end - Wad3Reader::LUMP_HEAD_SIZE;
    const std::uint64_t wanted = std::uint64_t{entry.width} * entry.height;
    const auto fail = [&](const std::string& why) {
        throw ParseError(file.describe("texture '" + entry.name + "' " + why, lump_offset));
    };
    if (wanted > present) {
        fail("needs " + std::to_string(wanted) + " bytes of base image (" +
             std::to_string(entry.width) + " x " + std::to_string(entry.height) + "), only " +
             std::to_string(present) + " present");
    }
    if (entry.width > MAX_DIMENSION || entry.height > MAX_DIMENSION) {
        fail("has an impossible size " + std::to_string(entry.width) + " x " +
             std::to_string(entry.height));
    }
    if (wanted > budget) {
        fail("overlaps other lumps: the decoded images would exceed the package's " +
             std::to_string(file.size()) + " bytes");
    }
    budget -= wanted;
    entry.image.width = static_cast<int>(entry.width);
    entry.image.height = static_cast<int>(entry.height);
    const auto base = lump.subspan(Wad3Reader::LUMP_HEAD_SIZE, static_cast<std::size_t>(wanted));
    entry.image.pixels.assign(base.begin(), base.end());
    entry.image.palette = lump_palette(lump, entry);
    return entry;
}

} // namespace

Wad3Reader::Wad3Reader(const std::filesystem::path& file) : file_(file) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(file);
    decode(bytes);
}

Wad3Reader::Wad3Reader(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
    : file_(file) {
    decode(bytes);
}

void Wad3Reader::decode(std::span<const std::uint8_t> bytes) {
    const std::string source = to_native(file_);
    if (bytes.size() < MAGIC.size() || std::memcmp(bytes.data(), MAGIC.data(), MAGIC.size()) != 0) {
        throw InvalidFormatException(source + " is not a valid WAD3 file.");
    }
    ByteReader reader(bytes, source);
    reader.require(HEADER_SIZE, "package header");
    const auto magic = reader.take(MAGIC.size(), "magic");
    std::copy(magic.begin(), magic.end(), header_.magic.begin());
    header_.num_dir_entries = read_int(reader);
    header_.dir_offset = read_int(reader);
    if (header_.num_dir_entries <= 0) {
        return;
    }
    if (header_.dir_offset < 0 || static_cast<std::size_t>(header_.dir_offset) > bytes.size()) {
        throw ParseError(reader.describe("directory offset " + std::to_string(header_.dir_offset) +
                                             " lies outside the file",
                                         8));
    }
    ByteReader directory(bytes, source);
    directory.seek(static_cast<std::size_t>(header_.dir_offset));
    const std::size_t count =
        require_count(directory, header_.num_dir_entries, DIR_ENTRY_SIZE, "directory entry");
    dir_entries_.reserve(count);
    std::uint64_t budget = bytes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry_offset = directory.position();
        const DirEntry& entry = dir_entries_.emplace_back(read_dir_entry(directory));
        TextureEntry texture = decode_lump(reader, lump_bytes(reader, entry, entry_offset),
                                           static_cast<std::size_t>(entry.filepos), budget);
        std::string key = latin1_lower(texture.name);
        textures_.insert_or_assign(std::move(key), std::move(texture));
    }
    logger.debug("Read " + std::to_string(textures_.size()) + " textures from " + source);
}

bool Wad3Reader::contains(std::string_view name) const {
    return textures_.contains(latin1_lower(name));
}

const IndexedImage& Wad3Reader::image(std::string_view name) const {
    const auto found = textures_.find(latin1_lower(name));
    if (found == textures_.end()) {
        throw Error("Texture " + std::string(name) + " is not in " + to_native(file_));
    }
    return found->second.image;
}

} // namespace brushcast
