// A .map that is its level's only source, compiled with --mapcompile again and again as a
// designer edits the rewritten map: no run loses the last copy of a prop's brushes.

#include "app_test_support.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/map_entities.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A 16-unit box at x = 32 * `index`, as a prop's only brush.
std::string prop_brush(int index) {
    const std::string lo = std::to_string(32 * index);
    const std::string hi = std::to_string(32 * index + 16);
    const std::string next = std::to_string(32 * index + 1);
    std::string text = "{\n";
    for (const std::string& points :
         {"( " + next + " 0 0 ) ( " + lo + " 1 0 ) ( " + lo + " 0 0 )",
          "( " + lo + " 1 16 ) ( " + next + " 0 16 ) ( " + lo + " 0 16 )",
          "( " + lo + " 1 0 ) ( " + lo + " 0 1 ) ( " + lo + " 0 0 )",
          "( " + hi + " 0 1 ) ( " + hi + " 1 0 ) ( " + hi + " 0 0 )",
          "( " + lo + " 0 1 ) ( " + next + " 0 0 ) ( " + lo + " 0 0 )",
          "( " + next + " 16 0 ) ( " + lo + " 16 1 ) ( " + lo + " 16 0 )"}) {
        text += points + " CRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
    }
    return text + "}\n";
}

std::string prop(int index) {
    return "{\n\"classname\" \"func_brushcast\"\n\"targetname\" \"prop" + std::to_string(index) +
           "\"\n" + prop_brush(index) + "}\n";
}

const std::string WORLD = "// Game: Half-Life\n{\n\"classname\" \"worldspawn\"\n}\n";

class MapBackups : public ::testing::Test {
protected:
    MapBackups() {
        fs::create_directories(maps / "steam" / "steamapps" / "common" / "G" / "m" / "models");
        test::write_bytes(exe / "config.ini", "[default]\ngame config = g\nautocompile = no\n"
                                              "steam directory = " +
                                                  path_text(maps / "steam") +
                                                  "\n[g]\ngame = G\nmod = m\n");
        write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16));
    }

    test::RunResult compile() const {
        return test::run_brushcast(exe.path(), {path_text(map), "-c"});
    }

    void add_to_map(const std::string& text) const {
        test::write_bytes(map, test::read_bytes(map) + text);
    }

    // The .map and .bcb files beside the map.
    Names sources() const {
        Names names;
        for (const auto& entry : fs::directory_iterator(maps.path())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".map") || name.ends_with(".bcb")) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The props (by index) whose brush is in none of the sources.
    std::vector<int> lost_props(int count) const {
        std::set<std::string> brushes;
        for (const std::string& name : sources()) {
            for (const test::MapEntity& entity : test::map_entities(test::read_text(maps / name))) {
                brushes.insert(entity.brushes.begin(), entity.brushes.end());
            }
        }
        std::vector<int> lost;
        for (int index = 0; index < count; ++index) {
            const auto planes = test::map_entities(WORLD + prop(index)).back().brushes.front();
            if (!brushes.contains(planes)) {
                lost.push_back(index);
            }
        }
        return lost;
    }

    test::TempDir exe;
    test::TempDir maps;
    fs::path map = maps / "a.map";
};

// Twelve props, compiled; a thirteenth added to the rewritten map and compiled; a fourteenth
// the same way. Each backup that would lose props is kept under the next free number.
TEST_F(MapBackups, EveryPropKeepsItsBrushesBesideTheMap) {
    std::string original = WORLD;
    for (int index = 0; index < 12; ++index) {
        original += prop(index);
    }
    test::write_bytes(map, original);
    const auto first = compile();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(test::read_bytes(maps / "a.bcb"), original);
    EXPECT_EQ(sources(), (Names{"a.bcb", "a.map"}));

    add_to_map(prop(12));
    const std::string second_input = test::read_bytes(map);
    const auto second = compile();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(sources(), (Names{"a.1.bcb", "a.bcb", "a.map"}));
    EXPECT_EQ(test::read_bytes(maps / "a.1.bcb"), original);
    EXPECT_EQ(test::read_bytes(maps / "a.bcb"), second_input);
    const std::string warning = path_text(maps / "a.bcb") +
                                " held 12 func_brushcast brushes that " + path_text(map) +
                                " does not hold: kept it as " + path_text(maps / "a.1.bcb");
    EXPECT_NE(second.out.find("WARNING  : " + warning), std::string::npos) << second.out;
    EXPECT_NE(test::read_bytes(test::error_log_in(exe / "logs")).find(warning), std::string::npos);
    EXPECT_EQ(lost_props(13), std::vector<int>{});

    add_to_map(prop(13));
    const auto third = compile();
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_EQ(sources(), (Names{"a.1.bcb", "a.2.bcb", "a.bcb", "a.map"}));
    EXPECT_EQ(test::read_bytes(maps / "a.1.bcb"), original);
    EXPECT_EQ(test::read_bytes(maps / "a.2.bcb"), second_input);
    EXPECT_EQ(lost_props(14), std::vector<int>{});
}

// The designer goes back to the source (the backup) and edits the world only: the new input
// holds every prop of the backup, which it then simply replaces.
TEST_F(MapBackups, ARunThatAddsNothingNewKeepsNoExtraCopy) {
    test::write_bytes(map, WORLD + prop(0) + prop(1));
    ASSERT_EQ(compile().status, 0);
    // Written anew: MinGW's copy_file refuses to overwrite.
    test::write_bytes(map, test::read_bytes(maps / "a.bcb"));
    add_to_map("{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 64\"\n}\n");
    const std::string edited = test::read_bytes(map);

    const auto second = compile();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(sources(), (Names{"a.bcb", "a.map"}));
    EXPECT_EQ(test::read_bytes(maps / "a.bcb"), edited);
    EXPECT_EQ(second.out.find("kept it as"), std::string::npos) << second.out;
}

} // namespace
} // namespace brushcast
