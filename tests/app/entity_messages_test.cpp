// What a designer reads about the keys of the level's entities, through the whole program: a
// value that cannot be read ends the run naming the key, the value and the entity; a value that
// is most likely a slip gets a WARNING and the run goes on.
#include "app/app_test_support.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::contains;
using test::lines_of;
using test::read_bytes;
using test::run_brushcast;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

class EntityMessages : public ::testing::Test {
protected:
    EntityMessages() { write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16)); }

    [[nodiscard]] fs::path log_file() const { return test::error_log_in(exe / "logs"); }
    void write_config(std::string_view text) const { write_bytes(exe / "config.ini", text); }

    TempDir exe;
    TempDir maps;
};

// The box of box_level stands from 0 0 0 to 16 16 16: unnamed, it is "at 8.0 8.0 8.0".
TEST_F(EntityMessages, AValueThatIsNoNumberEndsTheRunNamingKeyValueAndEntity) {
    write_config("[default]\nautocompile = no\n");
    const std::string not_number = "is not a number; write a number or remove the key";
    const std::string not_whole = "is not a whole number; write a whole number or remove the key";
    const std::string world = test::box_level("CRATE", "");
    const std::string world_keys = "\"classname\" \"worldspawn\"\n";
    std::string world_smoothing = world;
    world_smoothing.insert(world.find(world_keys) + world_keys.size(), "\"smoothing\" \"\"\n");
    const struct {
        std::string level;
        std::string message;
    } cases[] = {
        // What the editors leave behind when a field is cleared.
        {test::box_level("CRATE", "\"own_model\" \"1\"\n\"chrome\" \"\"\n"),
         "func_brushcast at 8.0 8.0 8.0: the \"chrome\" value \"\" " + not_whole},
        {test::box_level("CRATE", "\"own_model\" \"1\"\n\"smoothing\" \"\"\n"),
         "func_brushcast at 8.0 8.0 8.0: the \"smoothing\" value \"\" " + not_number},
        {test::box_level("CRATE",
                         "\"targetname\" \"crate\"\n\"own_model\" \"1\"\n\"scale\" \"x\"\n"),
         "func_brushcast crate: the \"scale\" value \"x\" " + not_number},
        {test::box_level("CRATE", "\"targetname\" \"crate\"\n\"spawnflags\" \"x\"\n"),
         "func_brushcast crate: the \"spawnflags\" value \"x\" " + not_whole},
        {test::box_level("CRATE", "\"own_model\" \"1\"\n\"angles\" \"0 x 0\"\n"),
         "func_brushcast at 8.0 8.0 8.0: the \"angles\" value \"0 x 0\" has a yaw, \"x\", that "
         "is not a number; write pitch, yaw and roll as three numbers, such as \"0 90 0\""},
        {world_smoothing, "worldspawn: the \"smoothing\" value \"\" " + not_number},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        write_bytes(maps / "a.map", c.level);
        const auto run = run_brushcast(exe.path(), {path_text(maps / "a.map"), "-o", "out", "-x"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_TRUE(contains(run.out, "ERROR    : " + c.message + "\n")) << run.out;
        EXPECT_FALSE(contains(run.out, "raised at")) << run.out;
        EXPECT_FALSE(fs::exists(maps / "out" / "a.smd"));
        EXPECT_FALSE(fs::exists(maps / "out" / "a_0.smd"));
    }
    // The log file keeps where the error arose, for a developer.
    const std::string log = read_bytes(log_file());
    EXPECT_TRUE(contains(log, test::platform_lines("| : worldspawn: the \"smoothing\" value \"\" " +
                                                   not_number + "\nParseError: worldspawn: ")))
        << log;
}

// Under in-map compilation: a "convert_to" of digits beyond the table, "qc_flags" that are no
// whole number, "angles" without three fields (an own model's, read by model assembly, and a
// template child's, read by the map rewrite) and a "parent_model" that names no template. Each
// is a WARNING, once, and the run goes on as without it.
TEST_F(EntityMessages, LikelySlipsAreWarningsAndTheRunGoesOn) {
    const fs::path mod = test::write_mod_config(exe.path(), maps.path(),
                                                "autocompile = no\noutput directory = /props\n");
    const std::string level =
        test::box_level("CRATE", "\"targetname\" \"tpl\"\n\"qc_flags\" \"fast\"\n"
                                 "\"angles\" \"0 90\"\n\"convert_to\" \"9\"\n") +
        test::box_level("CRATE", "\"parent_model\" \"tpl\"\n\"angles\" \"45\"\n") +
        "{\n\"classname\" \"func_brushcast\"\n\"parent_model\" \"ghost\"\n\"origin\" \"64 0 "
        "0\"\n}\n";
    write_bytes(maps / "a.map", level);
    const auto run = run_brushcast(exe.path(), {path_text(maps / "a.map"), "-c"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const std::string three = ", not 3; write pitch, yaw and roll with one blank between them, "
                              "such as \"0 90 0\"";
    const std::string warnings[] = {
        "func_brushcast tpl: the \"angles\" value \"0 90\" has 2 fields" + three,
        "func_brushcast tpl: the \"qc_flags\" value \"fast\" is not a whole number; the model "
        "compiler reads only the digits it starts with (0 without any)",
        "func_brushcast tpl: the \"convert_to\" value \"9\" is no class number of the table (0 "
        "to 5), so it becomes the class name; write 0 to 5 or a class name",
        "func_brushcast at 8.0 8.0 8.0: the \"angles\" value \"45\" has 1 field" + three,
        "func_brushcast at 64 0 0: the \"parent_model\" value \"ghost\" names no template (no "
        "func_brushcast has that targetname); the entity is left out of the map",
    };
    const std::vector<std::string> lines = lines_of(run.out);
    const std::string log = read_bytes(log_file());
    for (const std::string& warning : warnings) {
        SCOPED_TRACE(warning);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARNING  : " + warning), 1) << run.out;
        EXPECT_TRUE(contains(log, "]WARNING|export|line#")) << log;
        EXPECT_TRUE(contains(log, "| : " + warning + test::platform_lines("\n"))) << log;
    }

    // As without the warnings: the flags go to the .qc as written, the digits become the class,
    // the child without a second field shows its template unturned, and the entity that names no
    // template is left out.
    EXPECT_TRUE(contains(read_bytes(mod / "models" / "props" / "a_0.qc"), "$flags fast"));
    const std::string map = read_bytes(maps / "a.map");
    EXPECT_TRUE(contains(map, test::platform_lines("{\n\"classname\" \"9\"\n"
                                                   "\"model\" \"models/props/a_0.mdl\"\n")))
        << map;
    EXPECT_TRUE(contains(map, test::platform_lines("{\n\"classname\" \"env_sprite\"\n"
                                                   "\"model\" \"models/props/a_0.mdl\"\n"
                                                   "\"spawnflags\" \"0\"\n"
                                                   "\"angles\" \"360 0 360\"\n")))
        << map;
    EXPECT_FALSE(contains(map, "ghost")) << map;
}

} // namespace
} // namespace brushcast
