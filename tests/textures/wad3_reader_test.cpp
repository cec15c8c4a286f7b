#include "platform/errors.hpp"
#include "support/files.hpp"
#include "support/real_levels.hpp"
#include "textures/wad3_reader.hpp"
#include "textures/wad_test_writer.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::Bytes;
using test::make_lump;
using test::make_wad;
using test::put_u32;
using test::test_image;

Wad3Reader open(const Bytes& bytes) {
    return Wad3Reader("test.wad", bytes);
}

void expect_same_image(const IndexedImage& actual, const IndexedImage& expected) {
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.pixels, expected.pixels);
    EXPECT_EQ(actual.palette, expected.palette);
}

TEST(Wad3Reader, LooksUpNamesInAnyCase) {
    const auto brick = test_image(8, 4, 1);
    const auto reader = open(make_wad({make_lump("Brick1", brick), make_lump("\xC9tang", brick)}));
    for (const char* name : {"Brick1", "BRICK1", "brick1", "bRiCk1"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(reader.contains(name));
        expect_same_image(reader.image(name), brick);
    }
    EXPECT_TRUE(reader.contains("\xE9TANG")); // ISO 8859-1 letters fold too
    EXPECT_FALSE(reader.contains("brick"));
    EXPECT_FALSE(reader.contains("brick1 "));
    EXPECT_THROW((void)reader.image("brick"), Error);
    EXPECT_EQ(reader.textures().at("brick1").name, "Brick1");
    EXPECT_EQ(reader.header().num_dir_entries, 2);
    EXPECT_EQ(reader.dir_entries().size(), 2U);
    EXPECT_EQ(reader.file(), std::filesystem::path("test.wad"));
}

TEST(Wad3Reader, LaterDuplicateWins) {
    const auto first = test_image(4, 4, 1);
    const auto second = test_image(8, 8, 2);
    const auto reader = open(make_wad({make_lump("Wall", first), make_lump("WALL", second)}));
    EXPECT_EQ(reader.textures().size(), 1U);
    expect_same_image(reader.image("wall"), second);
    EXPECT_EQ(reader.textures().at("wall").name, "WALL");
}

TEST(Wad3Reader, NameComesFromTheLumpUpToSixteenBytes) {
    const auto image = test_image(4, 4);
    const auto reader = open(make_wad(
        {make_lump("abcdefghijklmnop", image), make_lump("inside", image)}, {"x", "outside"}));
    EXPECT_TRUE(reader.contains("ABCDEFGHIJKLMNOP"));
    EXPECT_TRUE(reader.contains("inside"));
    EXPECT_FALSE(reader.contains("outside"));
}

// The base image starts at byte 40 whatever mipoffset0 says, ends at mipoffset1 (clamped to
// the lump), and surplus bytes past width x height are ignored.
TEST(Wad3Reader, BaseImageLayout) {
    const auto image = test_image(4, 2, 3);
    Bytes odd_mip0 = make_lump("odd", image);
    put_u32(odd_mip0, 24, 1000);
    Bytes long_base = make_lump("long", image);
    put_u32(long_base, 28, 0xFFFFFFF0U); // beyond the lump: up to its end
    Bytes surplus = make_lump("surplus", test_image(4, 4, 3));
    put_u32(surplus, 20, 2); // height 2: the second half of the base image is surplus
    const auto reader = open(make_wad({odd_mip0, long_base, surplus}));
    for (const char* name : {"odd", "long", "surplus"}) {
        SCOPED_TRACE(name);
        expect_same_image(reader.image(name), image);
    }
}

std::vector<std::uint8_t> palette_bytes(const Palette& palette) {
    std::vector<std::uint8_t> bytes;
    for (const auto& colour : palette) {
        bytes.insert(bytes.end(), colour.begin(), colour.end());
    }
    return bytes;
}

// The 768 bytes at `at` of the lump.
std::vector<std::uint8_t> bytes_at(const Bytes& lump, std::size_t at) {
    return {lump.begin() + static_cast<std::ptrdiff_t>(at),
            lump.begin() + static_cast<std::ptrdiff_t>(at + 768)};
}

struct PaletteCase {
    const char* label;
    std::size_t padding;    // bytes after the palette's 2 trailing bytes
    std::size_t mip_offset; // which offset to damage (0 to 3), or 4 for none
    std::uint32_t damaged;  // its new value
    bool after_mips;        // the palette read after the mips, else counted back from the end
};

// The palette follows the smallest mip level and its colour count, however much padding
// the lump carries after it; a lump whose mips or palette would reach past its end falls
// back to the 768 bytes before its last two.
TEST(Wad3Reader, PaletteFollowsTheSmallestMipLevel) {
    const auto image = test_image(16, 8, 5);
    const Bytes plain = make_lump("pal", image);
    const PaletteCase cases[] = {
        {"unpadded", 0, 4, 0, true},
        {"padded by 18 bytes", 18, 4, 0, true},
        {"padded by 1038 bytes", 1038, 4, 0, true},
        {"palette ending at the lump's end", 40, 3,
         static_cast<std::uint32_t>(plain.size() + 40 - 2 - 770), true},
        {"smallest mip beyond the lump", 40, 3, 0xFFFFFFFFU, false},
        {"a larger mip running past the lump", 40, 2, 0xFFFFFF00U, false},
        {"base mip offset beyond the lump", 40, 0, 0x7FFFFFFFU, false},
        // The colour count fits, the palette's last byte would not.
        {"palette one byte past the lump", 40, 3,
         static_cast<std::uint32_t>(plain.size() + 40 - 2 - 770 + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes lump = plain;
        for (std::size_t i = 0; i < c.padding; ++i) {
            lump.push_back(static_cast<std::uint8_t>(0x80 + i % 7));
        }
        if (c.mip_offset < 4) {
            put_u32(lump, 24 + 4 * c.mip_offset, c.damaged);
        }
        const auto reader = open(make_wad({lump}));
        const auto got = palette_bytes(reader.image("pal").palette);
        const std::size_t mip3 = lump[36] | lump[37] << 8 | lump[38] << 16;
        // After the 2 x 1 pixels of the smallest mip and the 2-byte colour count.
        EXPECT_EQ(got, bytes_at(lump, c.after_mips ? mip3 + 2 + 2 : lump.size() - 770));
        if (c.mip_offset == 4) { // undamaged: the palette as written
            EXPECT_EQ(got, palette_bytes(image.palette));
        }
    }
}

// A lump too short to hold a palette gets a grey ramp; its indices are kept.
TEST(Wad3Reader, ShortLumpGetsGreyPalette) {
    const auto image = test_image(4, 4, 7);
    Bytes lump = make_lump("tiny", image);
    lump.resize(40 + 16);
    put_u32(lump, 28, 40 + 16);
    const auto reader = open(make_wad({lump}));
    const auto& got = reader.image("tiny");
    EXPECT_EQ(got.pixels, image.pixels);
    EXPECT_EQ(got.palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(got.palette[200], (std::array<std::uint8_t, 3>{200, 200, 200}));
}

TEST(Wad3Reader, NoEntriesGiveNoTextures) {
    for (const std::int32_t count : {0, -5}) {
        SCOPED_TRACE(count);
        Bytes wad = make_wad({});
        put_u32(wad, 4, static_cast<std::uint32_t>(count));
        put_u32(wad, 8, 0xFFFFFF00U); // never read
        const auto reader = open(wad);
        EXPECT_TRUE(reader.textures().empty());
        EXPECT_FALSE(reader.contains("anything"));
    }
}

TEST(Wad3Reader, WrongMagicIsRefused) {
    for (const Bytes& bytes : {make_wad({}, {}, "WAD2"), Bytes{'W', 'A', 'D'}, Bytes{}}) {
        try {
            (void)open(bytes);
            FAIL() << "no error";
        } catch (const InvalidFormatException& error) {
            EXPECT_STREQ(error.what(), "test.wad is not a valid WAD3 file.");
        }
    }
}

struct DamageCase {
    const char* label;
    std::function<void(Bytes&)> damage;
};

// Every damaged layout is refused with a ParseError before anything of its claimed size is
// allocated (sanitizer builds would catch the allocation or the read).
TEST(Wad3Reader, DamagedContentsAreRefused) {
    const Bytes good = make_wad({make_lump("a", test_image(4, 4))});
    const std::size_t dir = good.size() - 32;
    const DamageCase cases[] = {
        {"header shorter than 12 bytes", [](Bytes& b) { b.resize(10); }},
        {"negative directory offset", [](Bytes& b) { put_u32(b, 8, 0xFFFFFFFFU); }},
        {"directory past the end",
         [](Bytes& b) { put_u32(b, 8, static_cast<std::uint32_t>(b.size() - 16)); }},
        {"directory offset beyond the file", [](Bytes& b) { put_u32(b, 8, 0x7FFFFFFF); }},
        {"entry count too large", [](Bytes& b) { put_u32(b, 4, 0x7FFFFFFF); }},
        {"negative lump position", [&](Bytes& b) { put_u32(b, dir, 0xFFFFFFF0U); }},
        {"negative lump size", [&](Bytes& b) { put_u32(b, dir + 4, 0xFFFFFFF0U); }},
        {"lump outside the file", [&](Bytes& b) { put_u32(b, dir + 4, 0x7FFFFFFF); }},
        {"lump shorter than its head", [&](Bytes& b) { put_u32(b, dir + 4, 39); }},
        {"base image too short", [](Bytes& b) { put_u32(b, 12 + 16, 8); }},
        {"huge width and height",
         [](Bytes& b) {
             put_u32(b, 12 + 16, 0xFFFFFFFFU);
             put_u32(b, 12 + 20, 0xFFFFFFFFU);
         }},
        {"huge width, no height",
         [](Bytes& b) {
             put_u32(b, 12 + 16, 0xFFFFFFFFU);
             put_u32(b, 12 + 20, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = good;
        c.damage(bytes);
        EXPECT_THROW((void)open(bytes), ParseError);
    }
}

// Entries that all point at the same large lump would multiply it in memory: the images
// decoded from one package never add up to more than the package's size.
TEST(Wad3Reader, OverlappingLumpsAreRefused) {
    Bytes bytes = make_wad({make_lump("big", test_image(64, 64))});
    const std::size_t dir = bytes.size() - 32;
    const Bytes entry(bytes.begin() + static_cast<std::ptrdiff_t>(dir), bytes.end());
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    put_u32(bytes, 4, 2);
    EXPECT_THROW((void)open(bytes), ParseError);
}

TEST(Wad3Reader, DamageMessageNamesFileAndOffset) {
    Bytes bytes = make_wad({make_lump("brick", test_image(4, 4))});
    put_u32(bytes, 12 + 16, 64); // 64 x 4 pixels in a base image of 16
    try {
        (void)open(bytes);
        FAIL() << "no error";
    } catch (const ParseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "test.wad: texture 'brick' needs 256 bytes of base image (64 x 4), only 16 "
                  "present at offset 12");
    }
}

TEST(Wad3Reader, OpensFilesWithOneRead) {
    const test::TempDir dir;
    const auto image = test_image(16, 16, 9);
    test::write_file(dir / "pack.wad", make_wad({make_lump("stone", image)}));
    const Wad3Reader reader(dir / "pack.wad");
    expect_same_image(reader.image("STONE"), image);
    EXPECT_EQ(reader.file(), dir / "pack.wad");
    EXPECT_THROW(Wad3Reader(dir / "absent.wad"), FileNotFoundError);
    EXPECT_THROW(Wad3Reader(dir.path()), Error);
}

const std::filesystem::path REAL_WADS =
    std::filesystem::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "wad";

struct RealPackage {
    const char* file;
    std::size_t textures;
    const char* name; // one texture, with its size
    int width;
    int height;
};

class RealWad3Package : public ::testing::TestWithParam<RealPackage> {};

TEST_P(RealWad3Package, HoldsItsTextures) {
    const RealPackage& c = GetParam();
    if (!std::filesystem::exists(REAL_WADS / c.file)) {
        GTEST_SKIP() << "no real package at " << REAL_WADS / c.file;
    }
    const Wad3Reader reader(REAL_WADS / c.file);
    EXPECT_EQ(reader.textures().size(), c.textures);
    if (c.name != nullptr) {
        ASSERT_TRUE(reader.contains(c.name));
        const auto& image = reader.image(c.name);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(c.width * c.height));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Realworld, RealWad3Package,
    ::testing::Values(RealPackage{"msr_Bear.wad", 4, "{giantcobra", 512, 256},
                      RealPackage{"msr_SPECIALMSR.wad", 18, "AAATRIGGER", 16, 16},
                      RealPackage{"msr_Spidertest.wad", 1, "SPIDER1", 356, 356},
                      RealPackage{"msr_dridjegertenheld.wad", 2, "!NightOcean2", 256, 256},
                      RealPackage{"msr_islesofdread1.wad", 65, "BeachSandGrass", 256, 64},
                      RealPackage{"msr_zhlt.wad", 19, "clip", 16, 16},
                      RealPackage{"tb_embedded.wad", 2, "embedded", 32, 32},
                      RealPackage{"tb_external.wad", 1, "EXTERNAL", 32, 32},
                      RealPackage{"tb_hl.wad", 2, "bongs2", 128, 128},
                      RealPackage{"tb_wad3_empty.wad", 0, nullptr, 0, 0}),
    [](const auto& test_info) {
        return test::realworld_case_name({test_info.param.file, test_info.index});
    });

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// Real packages pad their lumps after the palette: every texture's colours are the 768 bytes
// after the colour count that follows its smallest mip level, read here straight from the
// directory.
TEST(Wad3Reader, RealPaddedPackageGivesThePalettesAfterTheMips) {
    const auto file = REAL_WADS / "msr_islesofdread1.wad";
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "no real package at " << file;
    }
    const Bytes wad = test::read_bytes<Bytes>(file);
    const Wad3Reader reader(file);
    const std::uint32_t count = u32_at(wad, 4);
    ASSERT_EQ(reader.textures().size(), count);
    std::size_t padded = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = u32_at(wad, 8) + 32 * std::size_t{i};
        const Bytes lump(wad.begin() + u32_at(wad, entry),
                         wad.begin() + u32_at(wad, entry) + u32_at(wad, entry + 4));
        const auto* name_field = reinterpret_cast<const char*>(lump.data());
        const std::string name(name_field, strnlen(name_field, 16));
        SCOPED_TRACE(name);
        const std::size_t count_at =
            u32_at(lump, 36) + std::size_t{u32_at(lump, 16) / 8} * (u32_at(lump, 20) / 8);
        ASSERT_LE(count_at + 770, lump.size());
        EXPECT_EQ(palette_bytes(reader.image(name).palette), bytes_at(lump, count_at + 2));
        padded += count_at + 770 < lump.size() - 2 ? 1 : 0;
    }
    EXPECT_EQ(padded, 43U); // the lumps whose palette the end of the lump does not give
}

// The damaged packages carry other magics; each is refused as it is.
class RealNegativePackage : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealNegativePackage, IsRefused) {
    if (GetParam().empty()) {
        GTEST_SKIP() << "no real-world fixtures";
    }
    EXPECT_THROW(Wad3Reader{GetParam()}, InvalidFormatException);
}

INSTANTIATE_TEST_SUITE_P(Realworld, RealNegativePackage,
                         ::testing::ValuesIn(test::realworld_files("wad/negative", ".wad")),
                         test::realworld_case_name);

// Refused as damaged once their magic says WAD3.
TEST(Wad3Reader, RealDamagedPackages) {
    const auto negative = REAL_WADS / "negative";
    if (!std::filesystem::is_directory(negative)) {
        GTEST_SKIP() << "no real-world fixtures";
    }
    for (const char* file :
         {"tb_directory_out_of_bounds.wad", "tb_entry_count_too_large.wad",
          "tb_entry_out_of_bounds.wad", "tb_skips_empty_entry_name.wad", "tb_too_small.wad"}) {
        SCOPED_TRACE(file);
        Bytes bytes = test::read_bytes<test::Bytes>(negative / file);
        bytes[3] = '3';
        EXPECT_THROW((void)open(bytes), ParseError);
    }
}

} // namespace
} // namespace brushcast
