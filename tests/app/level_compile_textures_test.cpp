// A level compile (--mapcompile) writes the images of its props into the game's models
// folder, and no others: the world's textures are looked up for the rewritten map's package
// list, and one found nowhere is the level compiler's affair, not a reason to stop.

#include "app_test_support.hpp"
#include "formats/level_writer.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "textures/wad_test_writer.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::run_brushcast;
using test::TempDir;
using test::write_bytes;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A box brush of .map text from (x, 0, 0) to (x + 16, 16, 16).
std::string box_brush(int x, const std::string& texture) {
    const std::string lo = std::to_string(x);
    const std::string hi = std::to_string(x + 16);
    const std::string axes = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
    return "{\n( " + lo + " 0 0 ) ( " + lo + " 1 0 ) ( " + lo + " 0 1 ) " + texture + axes + "( " +
           hi + " 0 0 ) ( " + hi + " 0 1 ) ( " + hi + " 1 0 ) " + texture + axes +
           "( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) " + texture + axes + "( 0 16 0 ) ( 1 16 0 ) ( 0 16 1 ) " +
           texture + axes + "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) " + texture + axes +
           "( 0 0 16 ) ( 0 1 16 ) ( 1 0 16 ) " + texture + axes + "}\n";
}

class LevelCompileTextures : public ::testing::Test {
protected:
    LevelCompileTextures() {
        fs::create_directories(mod / "models");
        write_bytes(exe / "config.ini",
                    "[default]\ngame config = g\nautocompile = no\noutput directory = props\n"
                    "steam directory = " +
                        path_text(maps / "steam") + "\n[g]\ngame = G\nmod = m\n");
        test::write_file(maps / "world.wad", test::make_wad_of({"FLOOR"}, 16));
        test::write_file(maps / "props.wad", test::make_wad_of({"CRATE", "LID"}, 16));
    }

    // The .bmp files in the models folder.
    [[nodiscard]] std::set<std::string> images() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(mod / "models" / "props")) {
            if (entry.path().extension() == ".bmp") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    [[nodiscard]] test::RunResult compile(const std::string& level) const {
        return run_brushcast(exe.path(), {path_text(maps / level), "-c"});
    }

    TempDir exe;
    TempDir maps;
    fs::path mod = maps / "steam" / "steamapps" / "common" / "G" / "m";
};

TEST_F(LevelCompileTextures, AWorldTextureFoundNowhereIsAWarning) {
    const std::string level = "{\n\"classname\" \"worldspawn\"\n" + box_brush(-64, "WALL") +
                              box_brush(-32, "FLOOR") + "}\n{\n\"classname\" \"func_brushcast\"\n" +
                              box_brush(0, "CRATE") + box_brush(32, "LID") + "}\n";
    write_bytes(maps / "a.map", level);
    const auto run = compile("a.map");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "WARNING  : Texture WALL was found nowhere, but no model uses "
                                  "it: the run goes on\n"))
        << run.out;
    EXPECT_EQ(images(), (std::set<std::string>{"CRATE.bmp", "LID.bmp"}));
    EXPECT_TRUE(fs::exists(mod / "models" / "props" / "a_0.smd"));
    EXPECT_TRUE(contains(read_bytes(maps / "a.map"), "\"model\" \"models/props/a_0.mdl\""));
}

TEST_F(LevelCompileTextures, APropTextureFoundNowhereStopsTheRun) {
    const std::string level = "{\n\"classname\" \"worldspawn\"\n" + box_brush(-32, "FLOOR") +
                              "}\n{\n\"classname\" \"func_brushcast\"\n" + box_brush(0, "CRATE") +
                              box_brush(32, "PAINT") + "}\n";
    write_bytes(maps / "a.map", level);
    const auto run = compile("a.map");
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_EQ(run.err, "Textures are missing; the map was not changed\n");
    EXPECT_TRUE(contains(run.out, "Could not find texture PAINT")) << run.out;
    EXPECT_EQ(read_bytes(maps / "a.map"), level);
    EXPECT_TRUE(images().empty());
}

// Template children and props left out show no model of their own: their textures are not
// written either.
TEST_F(LevelCompileTextures, OnlyTheModelsTexturesAreWritten) {
    const std::string level =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"func_brushcast\"\n\"targetname\" \"t\"\n" +
        box_brush(0, "CRATE") + "}\n{\n\"classname\" \"func_brushcast\"\n\"parent_model\" \"t\"\n" +
        box_brush(32, "LID") + "}\n{\n\"classname\" \"func_brushcast\"\n\"spawnflags\" \"1\"\n" +
        box_brush(64, "FLOOR") + "}\n";
    write_bytes(maps / "a.map", level);
    const auto run = compile("a.map");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(images(), std::set<std::string>{"CRATE.bmp"});
}

// An .rmf level's rewritten map names the packages of all its textures, the world's too: the
// level compiler needs them.
TEST_F(LevelCompileTextures, AnRmfLevelsMapListsTheWorldsPackages) {
    using test::rmf_box;
    const test::RmfEntity prop{.classname = "func_brushcast",
                               .brushes = {rmf_box({0, 0, 0}, {16, 16, 16}, "CRATE")}};
    test::write_file(
        maps / "a.rmf",
        test::rmf_file({.objects = {test::rmf_solid(rmf_box({-64, -64, -16}, {64, 64, 0}, "FLOOR")),
                                    test::rmf_entity(prop)}}));
    const auto run = compile("a.rmf");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(images(), std::set<std::string>{"CRATE.bmp"});
    const std::string map = read_bytes(maps / "a.map");
    const std::string world = fs::path(maps / "world.wad").generic_string();
    const std::string props = fs::path(maps / "props.wad").generic_string();
    const auto written = [](const std::string& path) { // without drive and root, "/" first
        return path.substr(path.find('/'));
    };
    // In the order of first find: the world is read first.
    EXPECT_TRUE(contains(map, "\"wad\" \"" + written(world) + ";" + written(props) + "\"")) << map;
}

} // namespace
} // namespace brushcast
