// Whole runs with the built-in model writer (-m builtin): the reference levels converted and
// compiled in process, in-map compilation, the setting in config.ini, and a refused model.

#include "app_test_support.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/studio_model_check.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::box_level;
using test::read_bytes;
using test::run_brushcast;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

const fs::path REFERENCES = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";
const fs::path ISLES_WAD =
    fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "wad" / "msr_islesofdread1.wad";

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

bool same_name(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

// A model checked against its sources: sound structure, and every .smd triangle in its body
// part with its positions and normals. The corners of each texture in `tiled` (if any) lie at
// s = u * width, t = (1 - v) * height up to whole skins (within half a pixel), the width that
// of the skin: the image's, rounded up to a multiple of 4.
void expect_tiled_round_trip(const fs::path& folder, const std::string& model,
                             const std::vector<std::string>& parts,
                             const std::vector<std::string>& tiled) {
    const std::vector<std::uint8_t> bytes = read_bytes<test::Bytes>(folder / (model + ".mdl"));
    ASSERT_EQ(test::check_studio_model(bytes), std::vector<std::string>{});
    const std::vector<test::PosedTriangle> posed =
        test::pose_triangles(test::decode_studio_model(bytes));
    test::SmdComparison shape;
    test::SmdComparison tiles;
    tiles.expected_st = [&folder](const std::string& texture, double u, double v) {
        const ImageInfo size = read_bmp_size(folder / to_path(texture));
        return std::pair{u * ((size.width + 3) & ~3), (1.0 - v) * size.height};
    };
    tiles.st_tolerance = 0.5;
    tiles.st_up_to_whole_skins = true;
    const auto is_tiled = [&tiled](std::string_view texture) {
        return std::any_of(tiled.begin(), tiled.end(),
                           [texture](const std::string& name) { return same_name(name, texture); });
    };
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(parts[k]);
        std::vector<test::PosedTriangle> part;
        std::vector<test::PosedTriangle> tiled_part;
        for (const test::PosedTriangle& triangle : posed) {
            if (triangle.bodypart == k) {
                part.push_back(triangle);
                if (is_tiled(triangle.texture_name)) {
                    tiled_part.push_back(triangle);
                }
            }
        }
        const auto smd = test::read_smd_triangles(read_bytes(folder / (parts[k] + ".smd")));
        EXPECT_EQ(test::compare_with_smd(part, smd, shape), std::vector<std::string>{});
        if (tiled.empty()) {
            continue;
        }
        std::vector<test::SmdTriangleText> tiled_smd;
        std::copy_if(smd.begin(), smd.end(), std::back_inserter(tiled_smd),
                     [&](const test::SmdTriangleText& t) { return is_tiled(t.texture); });
        EXPECT_FALSE(tiled_smd.empty());
        EXPECT_EQ(test::compare_with_smd(tiled_part, tiled_smd, tiles), std::vector<std::string>{});
    }
}

class BuiltinWriterRun : public ::testing::Test {
protected:
    void write_config(std::string_view text) const { write_bytes(exe / "config.ini", text); }
    void image(const std::string& name, int width, int height) const {
        write_bmp8(maps / (name + ".bmp"), test::test_image(width, height));
    }

    TempDir exe;
    TempDir maps;
};

struct ReferenceLevel {
    const char* folder;
    const char* level;
    std::vector<std::string> options;
    // Coordinates leave [0, 1]: the SDK compiler clamps them, the writer keeps the tiles, so
    // the model is checked against its sources instead of the compiler's file.
    bool tiled = false;
    // Files that the tile cuts now write otherwise than the sources the compiler read (pieces
    // it flattens left out, chrome not cut): not compared; a model among them is checked
    // against its sources, and the writer against the compiler on the very files it read
    // (StudioWriterReference).
    std::vector<std::string> recut = {};
    // The body parts of a recut model, as the level now gives them.
    std::vector<std::string> recut_parts = {};
};

class BuiltinWriterReference : public ::testing::TestWithParam<ReferenceLevel> {};

// The reference levels with the options they were converted with: every file the SDK
// compiler's run left (sources, skins, models) comes out the same, but the model of a level
// whose textures repeat.
TEST_P(BuiltinWriterReference, WritesTheCompilersFilesFromTheLevel) {
    const ReferenceLevel& c = GetParam();
    const fs::path folder = REFERENCES / c.folder;
    if (!fs::is_directory(folder) || !fs::exists(ISLES_WAD)) {
        GTEST_SKIP() << "no reference levels at " << REFERENCES;
    }
    TempDir exe;
    TempDir maps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), maps / entry.path().filename());
        }
    }
    // The skins the compiler was given, beside the level so that they win over the package:
    // their writer took a padded lump's palette from the lump's end, where the package now
    // gives other colours.
    for (const auto& entry : fs::directory_iterator(folder / "expected")) {
        if (entry.path().extension() == ".bmp" && !fs::exists(maps / entry.path().filename())) {
            fs::copy_file(entry.path(), maps / entry.path().filename());
        }
    }
    write_bytes(maps / "wads.txt", path_text(ISLES_WAD) + "\n");
    std::vector<std::string> arguments{
        path_text(maps / c.level), "-o", path_text(maps / "out"), "-x", "-a", "-m", "builtin"};
    for (const std::string& option : c.options) {
        arguments.push_back(option == "WADS" ? path_text(maps / "wads.txt") : option);
    }
    const auto run = run_brushcast(exe.path(), arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const auto& entry : fs::directory_iterator(folder / "expected")) {
        SCOPED_TRACE(entry.path().filename().string());
        if (c.tiled && entry.path().extension() == ".mdl") {
            const std::string model = path_stem(entry.path());
            expect_tiled_round_trip(maps / "out", model, {model}, {"YEL.bmp"});
            continue;
        }
        const std::string name = entry.path().filename().string();
        if (std::find(c.recut.begin(), c.recut.end(), name) != c.recut.end()) {
            if (entry.path().extension() == ".mdl") {
                expect_tiled_round_trip(maps / "out", path_stem(entry.path()), c.recut_parts, {});
            }
            continue;
        }
        // The platform's line ends in the text files.
        const bool text = entry.path().extension() == ".qc" || entry.path().extension() == ".smd";
        const std::string expected = read_bytes(entry.path());
        EXPECT_TRUE((text ? test::platform_lines(expected) : expected) ==
                    read_bytes(maps / "out" / entry.path().filename()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BuiltinWriterReference,
    ::testing::Values(
        ReferenceLevel{"cube", "cube.map", {"--fit-limits"}},
        ReferenceLevel{"placed",
                       "placed.map",
                       {"--fit-limits", "--rotate", "45", "--offset", "10", "20", "30", "--scale",
                        "2", "--gamma", "2.2", "--outputname", "placed"}},
        ReferenceLevel{"flagged", "flagged.map", {"--fit-limits"}, false, {"boxed.smd"}},
        ReferenceLevel{"prop1",
                       "msr_islesofdread1_prop1.map",
                       {"--fit-limits", "-w", "WADS"},
                       false,
                       {"msr_islesofdread1_prop1.smd", "msr_islesofdread1_prop1.mdl"},
                       {"msr_islesofdread1_prop1"}},
        ReferenceLevel{"props",
                       "msr_islesofdread1_props.map",
                       {"--fit-limits", "-w", "WADS"},
                       false,
                       {"msr_islesofdread1_props.qc", "msr_islesofdread1_props.smd",
                        "msr_islesofdread1_props_part2.smd", "msr_islesofdread1_props_part3.smd",
                        "msr_islesofdread1_props.mdl"},
                       {"msr_islesofdread1_props", "msr_islesofdread1_props_part2"}},
        ReferenceLevel{"prop2tiled", "msr_islesofdread1_prop2.map", {"-w", "WADS"}, true}),
    [](const auto& test_info) { return std::string(test_info.param.folder); });

const fs::path TILED = test::golden_folder("builtin_tiled");

// A slab whose 30-pixel texture repeats from negative coordinates on, beside a box whose
// texture lies within one tile: the repeating skin kept whole (32 wide), the other as the
// compiler crops it. The model is the one recorded in expected/ (rewritten when
// BRUSHCAST_REGENERATE_GOLDEN=1), and it matches its sources.
TEST_F(BuiltinWriterRun, TexturesThatRepeatKeepTheirWholeSkin) {
    for (const char* file : {"tiled.map", "TILE30.bmp", "PLANKS.bmp"}) {
        fs::copy_file(TILED / file, maps / file);
    }
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "tiled.map"), "-o", path_text(maps / "out"),
                                   "-x", "-a", "-m", "builtin"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const fs::path expected = TILED / "expected" / "tiled.mdl";
    if (test::regenerating_golden()) {
        fs::create_directories(expected.parent_path());
        fs::copy_file(maps / "out" / "tiled.mdl", expected, fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(read_bytes(expected) == read_bytes(maps / "out" / "tiled.mdl"));
    expect_tiled_round_trip(maps / "out", "tiled", {"tiled"}, {"TILE30.bmp"});
    const test::DecodedModel model =
        test::decode_studio_model(read_bytes<test::Bytes>(maps / "out" / "tiled.mdl"));
    std::map<std::string, std::pair<int, int>> sizes;
    for (const test::StudioTexture& texture : model.textures) {
        sizes[texture.name] = {texture.width, texture.height};
    }
    EXPECT_EQ(sizes["TILE30.bmp"], std::pair(32, 22));
    EXPECT_EQ(sizes["PLANKS.bmp"], std::pair(64, 32));
}

// In-map compilation with autocompile: the model goes to the mod's models folder, the map
// names it.
TEST_F(BuiltinWriterRun, MapcompileWritesTheModelsIntoTheModFolder) {
    const fs::path mod = maps / "steam" / "steamapps" / "common" / "G" / "m";
    fs::create_directories(mod / "models");
    write_config("[default]\ngame config = g\nautocompile = no\noutput directory = props\n"
                 "steam directory = " +
                 path_text(maps / "steam") + "\n[g]\ngame = G\nmod = m\n");
    image("CRATE", 16, 16);
    write_bytes(maps / "a.map", box_level("CRATE", "\"targetname\" \"crate\"\n"));
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-c", "-a", "-m", "builtin"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_regular_file(mod / "models" / "props" / "a_0.mdl")) << run.out;
    EXPECT_TRUE(contains(run.out, "Wrote ")) << run.out;
    EXPECT_FALSE(contains(run.out, "was not found")) << run.out;
    EXPECT_TRUE(contains(read_bytes(maps / "a.map"), "\"model\" \"models/props/a_0.mdl\""));
}

// "builtin" in config.ini, in any letter case, is the writer; "./builtin" is a file path.
TEST_F(BuiltinWriterRun, ConfigIniNamesTheWriterAndAFileOfThatNameStaysReachable) {
    write_config("[default]\nautocompile = yes\nstudiomdl = BuiltIn\n");
    image("CRATE", 16, 16);
    write_bytes(maps / "a.map", box_level("CRATE", ""));
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out"), "-x"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_regular_file(maps / "out" / "a.mdl")) << run.out;
    EXPECT_TRUE(contains(run.out, "Autocompile enabled, compiling model...\n")) << run.out;
    const std::string wrote = "Wrote " + path_text(maps / "out" / "a.mdl") +
                              ": 1 body parts, 8 vertices, 6 normals, 12 triangles, 1 textures, ";
    EXPECT_TRUE(contains(run.out, wrote)) << run.out;
    EXPECT_TRUE(contains(run.out, path_text(maps / "out" / "a") + ".mdl compiled successfully!"));

    const auto path =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out2"), "-x",
                                   "-m", "./builtin"});
    EXPECT_TRUE(contains(path.out, "Autocompile enabled, but could not proceed. " +
                                       path_text(fs::path(".") / "builtin") +
                                       " was not found or is not a file."))
        << path.out;
}

// A model the writer refuses is a failed compile: a warning that says why, no model file,
// and a failed run.
TEST_F(BuiltinWriterRun, ARefusedModelIsAFailedCompile) {
    image("CRATE", 16, 16);
    write_bytes(maps / "a.map", box_level("CRATE", ""));
    const std::string name(64, 'n');
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out"), "-x",
                                   "-a", "-m", "builtin", "--outputname", name});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_EQ(run.err, test::compile_failed_message(exe.path()));
    EXPECT_TRUE(contains(run.out, "WARNING  : Model " + name + " was not written: $modelname " +
                                      name + ".mdl has 68 bytes, over the limit of 63"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "The following models did not compile: " + name)) << run.out;
    EXPECT_FALSE(fs::exists(maps / "out" / (name + ".mdl")));
}

// A .smd whose values only its text can tell (a texture name too long for the compiler) is
// read from the text the run wrote: its fault is the model's refusal, naming the file.
TEST_F(BuiltinWriterRun, ASourceOnlyItsTextCanTellIsReadFromTheWrittenText) {
    const std::string texture(60, 'T');
    image(texture, 16, 16);
    write_bytes(maps / "a.map", box_level(texture, ""));
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out"), "-x",
                                   "-a", "-m", "builtin"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "WARNING  : Model a was not written: " +
                                      path_text(maps / "out" / "." / "a.smd") + ":"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "texture name of 64 bytes")) << run.out;
    EXPECT_FALSE(fs::exists(maps / "out" / "a.mdl"));
}

// An offset and a scale that together leave the range of a float refuse the model: its
// frame would have no finite position.
TEST_F(BuiltinWriterRun, AModelBeyondTheRangeOfAFloatIsRefused) {
    image("CRATE", 16, 16);
    write_bytes(maps / "a.map", box_level("CRATE", ""));
    const auto run = run_brushcast(
        exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out"), "-x", "-a", "-m",
                     "builtin", "--offset", "3e38", "3e38", "0", "--scale", "10"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "WARNING  : Model a was not written: sequence "
                                  "Generated_with_Olvek's_Brushcast places the bone at ("))
        << run.out;
    EXPECT_TRUE(contains(run.out, "beyond the range of a float; move its brushes closer to the "
                                  "origin, or convert with a smaller --scale"))
        << run.out;
    EXPECT_FALSE(fs::exists(maps / "out" / "a.mdl"));
}

} // namespace
} // namespace brushcast
