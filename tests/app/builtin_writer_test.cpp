// Whole runs with the built-in model writer (-m builtin): the reference levels converted and
// compiled in process, in-map compilation, the setting in config.ini, and a refused model.

#include "app_test_support.hpp"
#include "platform/paths.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using testing::read_bytes;
using testing::run_brushcast;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

const fs::path REFERENCES = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";
const fs::path ISLES_WAD =
    fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "wad" / "msr_islesofdread1.wad";

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A 16-unit box of one texture as a func_brushcast (or the world when `entity` is empty).
std::string box_level(const std::string& texture, const std::string& entity_keys) {
    std::string brush = "{\n";
    for (const char* plane :
         {"( 1 0 0 ) ( 0 1 0 ) ( 0 0 0 ) ", "( 0 1 16 ) ( 1 0 16 ) ( 0 0 16 ) ",
          "( 0 1 0 ) ( 0 0 1 ) ( 0 0 0 ) ", "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) ",
          "( 0 0 1 ) ( 1 0 0 ) ( 0 0 0 ) ", "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) "}) {
        brush += std::string(plane) + texture + " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
    }
    brush += "}\n";
    if (entity_keys.empty()) {
        return "{\n\"classname\" \"worldspawn\"\n" + brush + "}\n";
    }
    return "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_brushcast\"\n" +
           entity_keys + brush + "}\n";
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
};

class BuiltinWriterReference : public ::testing::TestWithParam<ReferenceLevel> {};

// The reference levels with the options they were converted with: every file the SDK
// compiler's run left (sources, skins, models) comes out the same.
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
        EXPECT_TRUE(read_bytes(entry.path()) == read_bytes(maps / "out" / entry.path().filename()));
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
        ReferenceLevel{"flagged", "flagged.map", {"--fit-limits"}},
        ReferenceLevel{"prop1", "msr_islesofdread1_prop1.map", {"--fit-limits", "-w", "WADS"}},
        ReferenceLevel{"props", "msr_islesofdread1_props.map", {"--fit-limits", "-w", "WADS"}},
        ReferenceLevel{"prop2tiled", "msr_islesofdread1_prop2.map", {"-w", "WADS"}}),
    [](const auto& test_info) { return std::string(test_info.param.folder); });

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
    EXPECT_TRUE(contains(path.out, "Autocompile enabled, but could not proceed. ./builtin was "
                                   "not found or is not a file."))
        << path.out;
}

// A model the writer refuses is a failed compile: a warning that says why, and no model file.
TEST_F(BuiltinWriterRun, ARefusedModelIsAFailedCompile) {
    image("CRATE", 16, 16);
    write_bytes(maps / "a.map", box_level("CRATE", ""));
    const std::string name(64, 'n');
    const auto run =
        run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", path_text(maps / "out"), "-x",
                                   "-a", "-m", "builtin", "--outputname", name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "WARNING  : Model " + name + " was not written: $modelname " +
                                      name + ".mdl has 68 bytes, over the limit of 63"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "The following models did not compile: " + name)) << run.out;
    EXPECT_FALSE(fs::exists(maps / "out" / (name + ".mdl")));
}

} // namespace
} // namespace brushcast
