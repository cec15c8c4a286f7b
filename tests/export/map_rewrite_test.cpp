// In-map compilation: levels converted, compiled with the stand-in compiler into a Steam
// folder layout, and rewritten; the replacing entities; failures that must leave the map
// whole.
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/output_setting.hpp"
#include "export/process_models.hpp"
#include "export/toolchain/map_rewrite.hpp"
#include "formats/level_writer.hpp"
#include "formats/map_reader.hpp"
#include "formats/rmf_reader.hpp"
#include "platform/file_replace.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/log_capture.hpp"
#include "support/stand_in_compiler.hpp"
#include "textures/bmp.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path GOLDEN = test::golden_folder("mapcompile");

// The text with the platform's line ends, as written files carry them.
std::string platform_text(const std::string& text) {
    // Tests compare the raw bytes of a written file against this, so every line end the rewrite
    // writes must match the platform's, not just the text.
    return with_platform_line_ends(text);
}

// Writes the characters byte for byte, so "\r\n" or "\r" in the text reach the file unchanged; the
// line-end test and the stale-file setups rely on that.
void write_bytes(const fs::path& path, std::string_view text) {
    test::write_file(path, test::Bytes(text.begin(), text.end()));
}

// The names of everything in a folder, sorted, with "/" after folders.
Lines listing(const fs::path& folder) {
    // The recursive iterator gives no fixed order, so the names are sorted before comparing them
    // with literal lists. A nested folder shows as itself and its contents, e.g. "props/",
    // "props/crates/", "props/crates/box.mdl". The "/" tells an empty folder from a file, which
    // the blocked-backup test needs.
    Lines names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The warning for a "parent_model" that names no template.
std::string no_template(const std::string& entity, const std::string& parent) {
    // The entity part is the description the rewrite gives the entity, such as "func_brushcast at
    // 579.0 12.0 16.0" or "func_brushcast without brushes". The warning text must match exactly,
    // so only the two varying parts are parameters.
    return "WARNING " + entity + ": the \"parent_model\" value \"" + parent +
           "\" names no template (no func_brushcast has that targetname); the entity is left "
           "out of the map";
}

// This is appended to an entity description, e.g. "WARNING func_brushcast tpl" + NO_ORIGIN, giving
// the full no-origin warning.
const std::string NO_ORIGIN = " has no ORIGIN brush: the game lights its model from 0 0 0; add "
                              "an ORIGIN brush where the model should take its light";

// The lines from "Converting func_brushcast entities" on.
Lines rewrite_lines(const Lines& lines) {
    // The log also holds lines from model compilation before the rewrite starts; cutting at this
    // line keeps comparisons to the rewrite alone. If the line is missing, find returns end and
    // the result is empty, so the expectation fails instead of reading past the end.
    const auto start =
        std::find(lines.begin(), lines.end(), "INFO Converting func_brushcast entities");
    return {start, lines.end()};
}

// A Steam installation with a mod folder, the stand-in compiler configured, and the folder
// the driver derives for in-map compilation.
class MapcompileTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, and root comes first, so maps already
    // holds root / "maps". mod_path() is read only after steamdir and the mod name are set. models
    // is created with create_directories first, because create_directory below makes only the last
    // folder. mapcompile_output_setting turns "props" into "props" inside models, as the last test
    // shows.
    MapcompileTest() {
        settings.mapcompile = true;
        settings.autocompile = true;
        settings.steamdir = root / "Steam";
        settings.game_config = "svencoop";
        settings.game_name = "Sven Co-op";
        settings.mod_name = "svencoop";
        settings.output_dir = "props";
        settings.studiomdl = test::stand_in_compiler();
        models = *settings.mod_path() / "models";
        fs::create_directories(models);
        outputdir = models / mapcompile_output_setting(settings.output_dir);
        fs::create_directory(outputdir);
        fs::create_directory(maps);
    }

    // Each name becomes an 8-bit 64x64 BMP in the maps folder, where the level's textures are
    // looked up. The first test then finds them copied into the output folder.
    void textures(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            write_bmp8(maps / (std::string(name) + ".bmp"), test::test_image(64, 64));
        }
    }

    test::TempDir root;
    Settings settings;
    fs::path models;
    fs::path outputdir;
    fs::path maps = root / "maps";
    // The capture collects the lines of the "export" logger, and tests compare them through
    // rewrite_lines. Tests that loop clear it per case.
    test::LogCapture log{"export"};
};

TEST_F(MapcompileTest, MapLevelIsRewrittenAfterItsModelsAreCompiled) {
    const fs::path map = maps / "level.map";
    fs::copy_file(GOLDEN / "level.map", map);
    textures({"CRATE", "FLOOR"});
    // The map's time is moved five hours back, so the check on level.bcb below can tell a backup
    // that kept the map's own time from one stamped at rewrite time.
    const auto written = fs::last_write_time(map) - std::chrono::hours(5);
    fs::last_write_time(map, written);
    // A stale backup from an earlier run must be overwritten, not kept or renamed.
    write_bytes(maps / "level.bcb", "an earlier backup\n");
    const std::string original = test::read_bytes(map);

    MapReader reader(map, outputdir, make_level_textures(map, outputdir, settings));
    // Models are compiled first and must report 0; the rewritten map points at the .mdl files this
    // step writes.
    ASSERT_EQ(process_models("level", outputdir, reader, settings), 0);
    rewrite_map(map, reader);

    // The rewritten text is compared with the golden file. The next line then checks that its line
    // ends are the platform's.
    test::check_golden(GOLDEN / "rewritten.map", test::read_text(map));
    EXPECT_EQ(test::read_bytes(map), platform_text(test::read_text(map)));
    // The backup holds the map's bytes from before the rewrite, with the modification time set
    // above.
    EXPECT_EQ(test::read_bytes(maps / "level.bcb"), original);
    EXPECT_EQ(fs::last_write_time(maps / "level.bcb"), written);
    // Only the textures, the backup and the map remain: no temporary file from the replace is left
    // behind.
    EXPECT_EQ(listing(maps), (Lines{"CRATE.bmp", "FLOOR.bmp", "level.bcb", "level.map"}));

    // Compiled into the mod's models folder, where the rewritten map's keys point.
    EXPECT_EQ(listing(models), (Lines{"props/",
                                      "props/CRATE.bmp",
                                      "props/FLOOR.bmp",
                                      "props/barney.mdl",
                                      "props/barney.qc",
                                      "props/barney.smd",
                                      "props/box.qc",
                                      "props/box.smd",
                                      "props/crates/",
                                      "props/crates/box.mdl",
                                      "props/level_0.mdl",
                                      "props/level_0.qc",
                                      "props/level_0.smd",
                                      "props/level_1.mdl",
                                      "props/level_1.qc",
                                      "props/level_1.smd",
                                      "props/level_2.mdl",
                                      "props/level_2.qc",
                                      "props/level_2.smd",
                                      "props/level_3.mdl",
                                      "props/level_3.qc",
                                      "props/level_3.smd"}));

    // Paths in log lines use path_text, so the expected lines build them the same way.
    const std::string maps_text = path_text(maps);
    const auto unlit = [](const std::string& name) {
        return "WARNING func_brushcast " + name + NO_ORIGIN;
    };
    // Per-entity messages come after "Writing modified MAP" and before the success line, in entity
    // order. A "convert_to" warning comes before the same entity's no-origin warning. Only the
    // first "tpl" serves as a template, as the naming-conflict line states.
    EXPECT_EQ(
        rewrite_lines(log.lines),
        (Lines{"INFO Converting func_brushcast entities",
               "INFO Created backup of MAP at " + maps_text + "/level.bcb",
               "INFO Naming conflict: Multiple func_brushcast entities with name 'tpl'. Only the "
               "first one will be used as template parent",
               "INFO Writing modified MAP to " + path_text(map), unlit("tpl"),
               "INFO func_brushcast off is disabled (spawnflags 1) and left out",
               "INFO Template 'off' has no model: func_brushcast near (no origin) left out",
               unlit("at 366.0 16.0 16.0"), unlit("at 416.0 16.0 16.0"),
               "WARNING func_brushcast at 466.0 16.0 16.0: the \"convert_to\" value \"7\" is no "
               "class number of the table (0 to 5), so it becomes the class name; write 0 to 5 or "
               "a class name",
               unlit("at 466.0 16.0 16.0"), unlit("at 516.0 16.0 16.0"),
               no_template("func_brushcast at 579.0 12.0 16.0", "nope"),
               "INFO func_brushcast without a model near 8 8 8 left out",
               "INFO MAP successfully written. Ready for CSG"}));
}

TEST_F(MapcompileTest, RmfLevelWritesAMapBesideIt) {
    using test::rmf_box;
    // The ORIGIN brush spans 8..24 on each axis, so the expected origin is its centre, "16.0 16.0
    // 16.0". convert_to "1" gives cycler_sprite. The own model takes the yaw, so angles are
    // written as "360 0 360".
    test::RmfEntity tpl{
        .classname = "func_brushcast",
        .properties = {{"targetname", "tpl"}, {"convert_to", "1"}, {"angles", "0 90 0"}},
        .brushes = {rmf_box({0, 0, 0}, {32, 32, 32}), rmf_box({8, 8, 8}, {24, 24, 24}, "ORIGIN")}};
    // The child's ORIGIN brush spans x 72..88, y 8..24, z 0..16, giving origin "80.0 16.0 8.0". It
    // has no convert_to, so it becomes env_sprite. It shows the template's level_0.mdl, turned by
    // its own yaw: "360 45 360".
    test::RmfEntity child{.classname = "func_brushcast",
                          .properties = {{"parent_model", "tpl"}, {"angles", "0 45 0"}},
                          .brushes = {rmf_box({64, 0, 0}, {96, 32, 32}),
                                      rmf_box({72, 8, 0}, {88, 24, 16}, "ORIGIN")}};
    test::RmfEntity start{.classname = "info_player_start", .origin = {-32, -32, 40}};
    const fs::path rmf = maps / "level.rmf";
    // The loose solid belongs to the world, so entities[0] is the worldspawn. The start entity is
    // entities[3].
    test::write_file(
        rmf, test::rmf_file({.objects = {test::rmf_solid(rmf_box({-64, -64, -16}, {64, 64, 0})),
                                         test::rmf_entity(tpl), test::rmf_entity(child),
                                         test::rmf_entity(start)}}));
    textures({"BRICK"});
    // An older export beside the .rmf is overwritten. No .bcb backup is made for an .rmf source,
    // as the listing below shows.
    write_bytes(maps / "level.map", "an older export\n");
    const std::string rmf_bytes = test::read_bytes(rmf);

    RmfReader reader(rmf, outputdir, make_level_textures(rmf, outputdir, settings));
    ASSERT_EQ(process_models("level", outputdir, reader, settings), 0);
    rewrite_map(rmf, reader);

    // The four entities are the worldspawn, the template, the child and the start. Entities other
    // than func_brushcast are written from raw(), so the expected text takes theirs directly.
    ASSERT_EQ(reader.entities.size(), 4U);
    const std::string expected = reader.entities[0]->raw() +
                                 "{\n"
                                 "\"classname\" \"cycler_sprite\"\n"
                                 "\"model\" \"models/props/level_0.mdl\"\n"
                                 "\"spawnflags\" \"0\"\n"
                                 "\"targetname\" \"tpl\"\n"
                                 "\"angles\" \"360 0 360\"\n"
                                 "\"origin\" \"16.0 16.0 16.0\"\n"
                                 "}\n"
                                 "{\n"
                                 "\"classname\" \"env_sprite\"\n"
                                 "\"model\" \"models/props/level_0.mdl\"\n"
                                 "\"spawnflags\" \"0\"\n"
                                 "\"angles\" \"360 45 360\"\n"
                                 "\"origin\" \"80.0 16.0 8.0\"\n"
                                 "}\n" +
                                 reader.entities[3]->raw();
    EXPECT_EQ(test::read_bytes(maps / "level.map"), platform_text(expected));
    // This guards the assumption above that entities[0] is the worldspawn.
    EXPECT_TRUE(expected.starts_with("{\n\"classname\" \"worldspawn\"\n")) << expected;
    // The binary source itself is never changed.
    EXPECT_EQ(test::read_bytes(rmf), rmf_bytes);
    EXPECT_EQ(listing(maps), (Lines{"BRICK.bmp", "level.map", "level.rmf"}));
    EXPECT_TRUE(fs::is_regular_file(outputdir / "level_0.mdl"));
    // No backup line and no no-origin warnings appear, because both props have ORIGIN brushes.
    EXPECT_EQ(rewrite_lines(log.lines),
              (Lines{"INFO Converting func_brushcast entities",
                     "INFO Writing modified MAP to " + path_text(maps / "level.map"),
                     "INFO MAP successfully written. Ready for CSG"}));
}

// Rewrites hand-built scenes read from an .rmf (so the generated entity texts are written
// and the target is "{stem}.map").
class ReplacementTest : public ::testing::Test {
protected:
    // No file is read. Tests push entities straight into the reader, and ReaderKind::Rmf makes
    // rewrite_map write root / "level.map" beside the named .rmf.
    ReplacementTest() : reader(root / "level.rmf", root.path(), settings, ReaderKind::Rmf) {}

    // Entities added this way have no brushes, so the rewrite describes them by name, by origin,
    // or as "without brushes".
    void add(std::vector<std::pair<std::string, std::string>> keys,
             std::string classname = "func_brushcast") {
        reader.entities.push_back(test::entity_of(std::move(classname), std::move(keys)));
    }

    // Each call writes the map again from the reader's current entities and returns what landed in
    // level.map.
    std::string rewritten() {
        rewrite_map(root / "level.rmf", reader);
        return test::read_text(root / "level.map");
    }

    test::TempDir root;
    Settings settings;
    test::TestReader reader;
    test::LogCapture log{"export"};
};

TEST_F(ReplacementTest, ClassAndSpawnFlagsFromConvertTo) {
    struct Case {
        const char* convert_to;
        const char* classname;
        int spawnflags;
    };
    // Digits, leading zeros included ("05", "000"), pick from the 0 to 5 table, and an empty value
    // acts as "2". Other digit strings and anything else, such as "-1" or names, become the class
    // name unchanged. Flags differ by exact class name: "monster_barney" gets 16, "Monster_barney"
    // gets 0.
    const Case cases[] = {
        {"", "env_sprite", 0},
        {"0", "cycler", 0},
        {"1", "cycler_sprite", 0},
        {"2", "env_sprite", 0},
        {"3", "item_generic", 0},
        {"4", "monster_furniture", 16},
        {"5", "monster_generic", 20},
        {"05", "monster_generic", 20},
        {"000", "cycler", 0},
        {"6", "6", 0},
        {"7", "7", 0},
        {"15", "15", 0},
        {"-1", "-1", 0},
        {"info_target", "info_target", 0},
        {"monster_barney", "monster_barney", 16},
        {"Monster_barney", "Monster_barney", 0},
        {"monster_generic", "monster_generic", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.convert_to);
        // Each case must see one entity and only its own log lines, or an earlier case's warning
        // would count here.
        reader.entities.clear();
        log.lines.clear();
        add({{"model", "models/x.mdl"}, {"convert_to", c.convert_to}});
        EXPECT_EQ(rewritten(), "{\n\"classname\" \"" + std::string(c.classname) +
                                   "\"\n\"model\" \"models/x.mdl\"\n\"spawnflags\" \"" +
                                   std::to_string(c.spawnflags) + "\"\n}\n");
        // Digits that pick no class of the table are most likely a slip.
        const std::string_view value = c.convert_to;
        // A warning is expected only when an all-digit value was taken as the class name: "6", "7"
        // and "15". "-1" holds a '-', so it is not all digits. "05" and "000" map to table
        // classes, so they differ from the class name.
        const bool slip = !value.empty() && value == c.classname &&
                          value.find_first_not_of("0123456789") == std::string_view::npos;
        const bool warned =
            std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
                // The entity has no brushes and no name or origin, so this is how the rewrite
                // describes it.
                return line.starts_with("WARNING func_brushcast without brushes: the "
                                        "\"convert_to\" value");
            });
        EXPECT_EQ(warned, slip);
    }
}

// A prop is turned once. An own model (an entity with brushes) carries its entity's yaw when
// model assembly took it (three fields, not all "0"), so the game must not turn it again; a
// template child turns its template's model by its own yaw, and so does an entity that got no
// model of its own.
TEST_F(ReplacementTest, AnglesTurnTheModelOnce) {
    enum class Kind { Own, Child, NoOwnModel };
    struct Case {
        Kind kind;
        const char* angles;
        const char* line; // "" for none
    };
    // Written angles are "360 <second field> 360". The second field is "0" when the own model took
    // the yaw or when there is no second field. "0  90 0" splits on single blanks into four
    // fields, the second empty, so the model takes no turn and an empty yaw is written.
    const Case cases[] = {
        {Kind::Own, "0 30 0", "\"angles\" \"360 0 360\"\n"},
        {Kind::Own, "10 -90.5 5", "\"angles\" \"360 0 360\"\n"},
        {Kind::Own, "0 0 0", "\"angles\" \"360 0 360\"\n"},
        // Not three fields: the model is not turned, the game turns it.
        {Kind::Own, "10 -90.5 5 7", "\"angles\" \"360 -90.5 360\"\n"},
        {Kind::Own, "0  90 0", "\"angles\" \"360  360\"\n"}, // the empty field between blanks
        {Kind::Own, "15", "\"angles\" \"360 0 360\"\n"},     // no second field: no turn
        {Kind::Own, "", ""},
        {Kind::Child, "0 45 0", "\"angles\" \"360 45 360\"\n"},
        {Kind::Child, "10 -90.5 5", "\"angles\" \"360 -90.5 360\"\n"},
        {Kind::NoOwnModel, "0 45 0", "\"angles\" \"360 45 360\"\n"},
        {Kind::NoOwnModel, "0  90 0", "\"angles\" \"360  360\"\n"},
        {Kind::NoOwnModel, " 30", "\"angles\" \"360 30 360\"\n"},
        {Kind::NoOwnModel, "15", "\"angles\" \"360 0 360\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angles);
        reader.entities.clear();
        std::vector<std::pair<std::string, std::string>> keys{
            {"angles", c.angles}, {"model", "m.mdl"}, {"origin", "1 2 3"}};
        std::vector<std::unique_ptr<BaseBrush>> brushes;
        // Without brushes the entity gets no model of its own, so, like a child, it is turned by
        // its own yaw.
        if (c.kind != Kind::NoOwnModel) {
            brushes.push_back(test::box_brush({0, 0, 0}, {8, 8, 8}, {"CRATE"}));
        }
        // The template is added before the child, so the child's parent_model finds it during the
        // same rewrite.
        if (c.kind == Kind::Child) {
            add({{"targetname", "tpl"}, {"model", "m.mdl"}, {"convert_to", "0"}});
            keys.emplace_back("parent_model", "tpl");
        }
        reader.entities.push_back(
            test::entity_of("func_brushcast", std::move(keys), std::move(brushes)));
        const std::string text = rewritten();
        // rfind takes the last block, so for a child the template's block is skipped and only the
        // child's text is compared.
        EXPECT_EQ(text.substr(text.rfind("{\n")),
                  "{\n\"classname\" \"env_sprite\"\n\"model\" \"m.mdl\"\n"
                  "\"spawnflags\" \"0\"\n" +
                      std::string(c.line) + "\"origin\" \"1 2 3\"\n}\n");
    }
}

// The game's env_sprite starts switched off when it is named and its flag 1 is clear: a named
// prop of that class gets the flag, unless its func_brushcast starts hidden (flag 2).
TEST_F(ReplacementTest, NamedSpritesStartOnUnlessHidden) {
    struct Case {
        const char* convert_to;
        const char* targetname;
        const char* spawnflags;
        const char* classname;
        int expected;
    };
    // Flag 1 is added only for a named prop whose class is exactly "env_sprite" ("Env_sprite" gets
    // nothing) and whose flags lack 2. In these cases the input flags themselves do not reach the
    // output: "4" gives 1, and "6" gives 0. monster_generic gets 20 whatever the input.
    const Case cases[] = {
        {"", "prop", "", "env_sprite", 1},
        {"2", "prop", "0", "env_sprite", 1},
        {"env_sprite", "prop", "4", "env_sprite", 1},
        {"", "prop", "2", "env_sprite", 0},
        {"02", "prop", "6", "env_sprite", 0},
        {"", "", "", "env_sprite", 0}, // an unnamed sprite shows anyway
        {"Env_sprite", "prop", "", "Env_sprite", 0},
        {"1", "prop", "", "cycler_sprite", 0},
        {"5", "prop", "", "monster_generic", 20},
        {"5", "prop", "2", "monster_generic", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.convert_to) + "/" + c.spawnflags);
        reader.entities.clear();
        std::vector<std::pair<std::string, std::string>> keys{
            {"model", "m.mdl"}, {"convert_to", c.convert_to}, {"targetname", c.targetname}};
        // An empty value means no spawnflags key at all, so the absent key is tested too.
        if (*c.spawnflags != '\0') {
            keys.emplace_back("spawnflags", c.spawnflags);
        }
        add(std::move(keys));
        // A named entity is a template: its turn is cleared.
        const std::string name =
            *c.targetname != '\0'
                ? "\"targetname\" \"" + std::string(c.targetname) + "\"\n\"angles\" \"360 0 360\"\n"
                : "";
        EXPECT_EQ(rewritten(), "{\n\"classname\" \"" + std::string(c.classname) +
                                   "\"\n\"model\" \"m.mdl\"\n\"spawnflags\" \"" +
                                   std::to_string(c.expected) + "\"\n" + name + "}\n");
    }
}

TEST_F(ReplacementTest, TemplatesAndDroppedEntities) {
    // This template names convert_to 5, has a model and an origin, so it is kept as
    // monster_generic with its turn cleared.
    add({{"targetname", "tpl"},
         {"convert_to", "5"},
         {"model", "models/props/x_0.mdl"},
         {"angles", "0 90 0"},
         {"origin", "64.0 32.0 0.0"}});
    // The child's own "stale.mdl" is replaced by the template's model. It has no convert_to of its
    // own, so it becomes env_sprite.
    add({{"parent_model", "tpl"}, {"angles", "0 45 0"}, {"model", "stale.mdl"}});
    // Flags 3 include 1, so this template is left out, and its child below is dropped as one of a
    // template with no model.
    add({{"targetname", "off"}, {"spawnflags", "3"}});
    add({{"parent_model", "off"}, {"spawnflags", "2"}});
    // This template has no model: it is dropped as "without a model", and its child by origin "1 1
    // 1".
    add({{"targetname", "empty"}});
    add({{"parent_model", "empty"}, {"origin", "1 1 1"}});
    add({{"parent_model", "missing"}});
    // -1 has flag 1 set, so this entity is left out as disabled.
    add({{"spawnflags", "-1"}, {"model", "m.mdl"}});
    add({{"origin", "0 0 0"}, {"_light", "255"}}, "light");
    // Of the nine entities only the template, its child and the light are written. The light is
    // written from its keys.
    EXPECT_EQ(rewritten(), "{\n\"classname\" \"monster_generic\"\n"
                           "\"model\" \"models/props/x_0.mdl\"\n\"spawnflags\" \"20\"\n"
                           "\"targetname\" \"tpl\"\n\"angles\" \"360 0 360\"\n"
                           "\"origin\" \"64.0 32.0 0.0\"\n}\n"
                           "{\n\"classname\" \"env_sprite\"\n\"model\" \"models/props/x_0.mdl\"\n"
                           "\"spawnflags\" \"0\"\n\"angles\" \"360 45 360\"\n}\n"
                           "{\n\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n"
                           "\"_light\" \"255\"\n}\n");
    // The template's turn is cleared in the scene, the child shows the template's model.
    EXPECT_EQ(*reader.entities[0]->properties.get("angles"), "0 0 0");
    EXPECT_EQ(*reader.entities[1]->properties.get("model"), "models/props/x_0.mdl");
    EXPECT_EQ(rewrite_lines(log.lines),
              (Lines{"INFO Converting func_brushcast entities",
                     "INFO Writing modified MAP to " + path_text(root / "level.map"),
                     "WARNING func_brushcast without brushes" + NO_ORIGIN,
                     "INFO func_brushcast off is disabled (spawnflags 1) and left out",
                     "INFO Template 'off' has no model: func_brushcast near (no origin) left out",
                     "INFO func_brushcast without a model near (no origin) left out",
                     "INFO Template 'empty' has no model: func_brushcast near 1 1 1 left out",
                     no_template("func_brushcast without brushes", "missing"),
                     "INFO func_brushcast without brushes is disabled (spawnflags 1) and left out",
                     "INFO MAP successfully written. Ready for CSG"}));
}

// Every pair that is not Brushcast's own follows the replacement's other pairs in the entity's
// own order, whatever keys stand between them; a template child keeps its own pairs, not its
// template's.
TEST_F(ReplacementTest, OtherPairsFollowInTheEntitysOrder) {
    // The keys own_model, outname, subdir, scale, smoothing, chrome, qc_flags and convert_to are
    // not written. The remaining other pairs follow the fixed keys in the order given here. The
    // template is named env_sprite without flag 2, so its spawnflags become 1.
    add({{"renderamt", "200"},
         {"targetname", "tpl"},
         {"zhlt_studioshadow", "1"},
         {"own_model", "1"},
         {"outname", "crate"},
         {"subdir", "props"},
         {"rendermode", "5"},
         {"scale", "2"},
         {"smoothing", "30"},
         {"chrome", "1"},
         {"qc_flags", "512"},
         {"model", "t.mdl"},
         {"convert_to", "2"},
         {"zhlt_shadowmode", "1"},
         {"origin", "1 2 3"},
         {"zhlt_copylight", "lamp"}});
    // The empty rendermode is kept. "Model" and "angle" are dropped. Flag 2 leaves this unnamed
    // child with spawnflags 0. None of the template's other pairs appear in the child's block.
    add({{"rendercolor", "255 0 0"},
         {"parent_model", "tpl"},
         {"target", "door"},
         {"renderfx", "14"},
         {"spawnflags", "2"},
         {"origin", "4 5 6"},
         {"rendermode", ""},
         {"killtarget", "fence"},
         {"angles", "0 45 0"},
         // The game would read these as "model" and a second turn.
         {"Model", "other.mdl"},
         {"angle", "90"},
         {"mymod_health", "50"}});
    // A child with only an origin gets just the fixed keys, and again none of the template's
    // pairs.
    add({{"parent_model", "tpl"}, {"origin", "7 8 9"}});
    EXPECT_EQ(rewritten(), "{\n\"classname\" \"env_sprite\"\n\"model\" \"t.mdl\"\n"
                           "\"spawnflags\" \"1\"\n\"targetname\" \"tpl\"\n"
                           "\"angles\" \"360 0 360\"\n\"origin\" \"1 2 3\"\n"
                           "\"renderamt\" \"200\"\n\"zhlt_studioshadow\" \"1\"\n"
                           "\"rendermode\" \"5\"\n\"zhlt_shadowmode\" \"1\"\n"
                           "\"zhlt_copylight\" \"lamp\"\n}\n"
                           "{\n\"classname\" \"env_sprite\"\n\"model\" \"t.mdl\"\n"
                           "\"spawnflags\" \"0\"\n\"angles\" \"360 45 360\"\n"
                           "\"origin\" \"4 5 6\"\n"
                           "\"rendercolor\" \"255 0 0\"\n\"target\" \"door\"\n"
                           "\"renderfx\" \"14\"\n\"rendermode\" \"\"\n"
                           "\"killtarget\" \"fence\"\n\"mymod_health\" \"50\"\n}\n"
                           "{\n\"classname\" \"env_sprite\"\n\"model\" \"t.mdl\"\n"
                           "\"spawnflags\" \"0\"\n\"origin\" \"7 8 9\"\n}\n");
}

// Kept entities without "origin" are lit from 0 0 0 and named by targetname, else by the
// centre of all their brushes; entities left out or with an origin get no warning.
TEST_F(ReplacementTest, EntitiesWithoutOriginAreWarnedAbout) {
    using test::box_brush;
    const auto add_with_brushes = [&](std::vector<std::pair<std::string, std::string>> keys,
                                      std::vector<std::unique_ptr<BaseBrush>> brushes) {
        reader.entities.push_back(
            test::entity_of("func_brushcast", std::move(keys), std::move(brushes)));
    };
    // A named entity is described by its targetname, "crate", in the warning.
    add_with_brushes({{"targetname", "crate"}, {"model", "c.mdl"}},
                     test::brushes(box_brush({0, 0, 0}, {32, 32, 32}, {"CRATE"})));
    // The centre is taken over the bounds of all brushes, CLIP included: x -8..97 gives 44.5, y
    // -16..32 gives 8, z 0..32 gives 16. That yields "at 44.5 8.0 16.0".
    add_with_brushes({{"model", "b.mdl"}},
                     test::brushes(box_brush({-8, 0, 0}, {32, 32, 32}, {"CRATE"}),
                                   box_brush({64, -16, 8}, {97, 16, 16}, {"CLIP"})));
    // An empty targetname does not count as a name, so the brush centre, 116 16 -16, is used.
    add_with_brushes({{"parent_model", "crate"}, {"targetname", ""}},
                     test::brushes(box_brush({100, 0, -32}, {132, 32, 0}, {"CRATE"})));
    // With an origin key there is no warning for this child.
    add_with_brushes({{"parent_model", "crate"}, {"origin", "116.0 16.0 -16.0"}},
                     test::brushes(box_brush({100, 0, 0}, {132, 32, 32}, {"CRATE"})));
    // This disabled entity is described by its brush centre, 4 4 4, and gets no no-origin warning
    // because it is left out.
    add_with_brushes({{"model", "d.mdl"}, {"spawnflags", "1"}},
                     test::brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"CRATE"})));
    add({{"parent_model", "nowhere"}});
    (void)rewritten();
    const std::string root_line = "INFO Writing modified MAP to " + path_text(root / "level.map");
    // The single CLIP brush counted here is the one from "b.mdl". With no worldspawn to take it,
    // the rewrite warns once after the per-entity lines.
    EXPECT_EQ(rewrite_lines(log.lines),
              (Lines{"INFO Converting func_brushcast entities", root_line,
                     "WARNING func_brushcast crate" + NO_ORIGIN,
                     "WARNING func_brushcast at 44.5 8.0 16.0" + NO_ORIGIN,
                     "WARNING func_brushcast at 116.0 16.0 -16.0" + NO_ORIGIN,
                     "INFO func_brushcast at 4.0 4.0 4.0 is disabled (spawnflags 1) and left out",
                     no_template("func_brushcast without brushes", "nowhere"),
                     "WARNING The map has no worldspawn entity to take the 1 CLIP brush for the "
                     "collision of its func_brushcast entities; they are left out, and players "
                     "walk through those props. Add a worldspawn entity",
                     "INFO MAP successfully written. Ready for CSG"}));
}

TEST_F(ReplacementTest, DisabledEntitiesAreNamedWhenLeftOut) {
    add({{"targetname", "off"}, {"spawnflags", "3"}, {"model", "a.mdl"}});
    // An empty targetname falls back to the brush centre: -16..16, -16..16 and 0..40 give "0.0 0.0
    // 20.0".
    reader.entities.push_back(
        test::entity_of("func_brushcast", {{"spawnflags", "1"}, {"targetname", ""}},
                        test::brushes(test::box_brush({-16, -16, 0}, {16, 16, 40}, {"CRATE"}))));
    // Flag 2 alone does not drop the entity. Unnamed, it is written with spawnflags 0.
    add({{"spawnflags", "2"}, {"model", "b.mdl"}, {"origin", "0 0 0"}});
    EXPECT_EQ(rewritten(), "{\n\"classname\" \"env_sprite\"\n\"model\" \"b.mdl\"\n"
                           "\"spawnflags\" \"0\"\n\"origin\" \"0 0 0\"\n}\n");
    EXPECT_EQ(rewrite_lines(log.lines),
              (Lines{"INFO Converting func_brushcast entities",
                     "INFO Writing modified MAP to " + path_text(root / "level.map"),
                     "INFO func_brushcast off is disabled (spawnflags 1) and left out",
                     "INFO func_brushcast at 0.0 0.0 20.0 is disabled (spawnflags 1) and left out",
                     "INFO MAP successfully written. Ready for CSG"}));
}

// Failures before or while writing: the target keeps its text, nothing is left beside it.
class FailedRewriteTest : public ReplacementTest {
protected:
    // The target already holds known text, so any partial write or leftover file shows.
    FailedRewriteTest() { write_bytes(root / "level.map", "the map before\n"); }

    // The target's bytes are unchanged and nothing else is left in root: no temporary file and no
    // level.map companion.
    void expect_untouched() const {
        EXPECT_EQ(test::read_bytes(root / "level.map"), "the map before\n");
        EXPECT_EQ(listing(root.path()), Lines{"level.map"});
    }
};

TEST_F(FailedRewriteTest, SpawnFlagsThatAreNoNumber) {
    // A valid entity comes before the bad one, so the error must stop the whole write even after
    // an entity was handled.
    add({{"model", "a.mdl"}});
    // Without brushes or a name, the entity in the message is described by its origin, "1 2 3".
    add({{"model", "b.mdl"}, {"spawnflags", "one"}, {"origin", "1 2 3"}});
    add({{"model", "c.mdl"}});
    try {
        rewrite_map(root / "level.rmf", reader);
        ADD_FAILURE() << "rewritten";
    } catch (const ParseError& error) {
        // Without brushes the entity is named by where it stands.
        EXPECT_EQ(std::string(error.what()),
                  "func_brushcast at 1 2 3: the \"spawnflags\" value \"one\" is not a whole "
                  "number; write a whole number or remove the key");
    }
    expect_untouched();
}

TEST_F(FailedRewriteTest, ValuesThatWouldBreakTheMapText) {
    // A quote or a line break ("\n" or "\r"), in a value or in a key, would end a string in the
    // map text early. Each case must throw ParseError before the target is touched.
    const std::vector<std::pair<std::string, std::string>> cases[] = {
        {{"model", "a.mdl"}, {"targetname", "x\"\n\"model\" \"evil.mdl"}},
        {{"model", "a\nb.mdl"}},
        {{"model", "a.mdl"}, {"convert_to", "cycler\r"}},
        {{"model", "a.mdl"}, {"target", "door\"\n\"model\" \"evil.mdl"}},
        {{"model", "a.mdl"}, {"my\"key", "1"}},
    };
    for (const auto& keys : cases) {
        reader.entities.clear();
        add(keys);
        EXPECT_THROW(rewrite_map(root / "level.rmf", reader), ParseError);
        expect_untouched();
    }
    // Other entities of a binary level are written from their keys too.
    reader.entities.clear();
    // This entity is not a func_brushcast, but in a binary level it too is written from its keys,
    // so the quote in "message" is rejected as well.
    add({{"message", "say \"hi\""}}, "info_target");
    EXPECT_THROW(rewrite_map(root / "level.rmf", reader), ParseError);
    expect_untouched();
}

// Editors write the game and the format before the first entity and read them back.
TEST_F(MapcompileTest, LinesBeforeTheFirstEntityAreKept) {
    // The fixture is read with "\n" ends and rewritten below with each end style. The header
    // comments and the indented "  // entity 0" line must survive into the output.
    const std::string lf =
        test::read_text(fs::path(BRUSHCAST_TEST_DATA) / "fixtures" / "map" / "editor_header.map");
    const std::string expected = "// Game: Half-Life\n// Format: Valve\n\n  // entity 0\n"
                                 "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n}\n"
                                 "{\n\"classname\" \"env_sprite\"\n"
                                 "\"model\" \"models/props/crate.mdl\"\n\"spawnflags\" \"0\"\n"
                                 "\"origin\" \"16 16 0\"\n}\n";
    const fs::path map = maps / "level.map";
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(line_end));
        std::string text;
        for (const char c : lf) {
            text.append(c == '\n' ? line_end : std::string(1, c));
        }
        // The same map file is overwritten for each style, and level.bcb is replaced on each run.
        write_bytes(map, text);
        MapReader reader(map, outputdir, make_level_textures(map, outputdir, settings));
        rewrite_map(map, reader);
        EXPECT_EQ(test::read_bytes(map), platform_text(expected));
        // The backup keeps the bytes as read, with the original line ends, while the output uses
        // the platform's.
        EXPECT_EQ(test::read_bytes(maps / "level.bcb"), text);
    }
}

TEST_F(MapcompileTest, FailureWhileReplacingLeavesMapAndBackupWhole) {
    const fs::path map = maps / "level.map";
    const std::string original = "{\n\"classname\" \"worldspawn\"\n}\n"
                                 "{\n\"classname\" \"func_brushcast\"\n\"model\" \"m.mdl\"\n}\n";
    write_bytes(map, original);
    MapReader reader(map, outputdir, make_level_textures(map, outputdir, settings));
    bool reached = false;
    // The third argument is called after the new text is complete beside the map and before it
    // replaces the map. The three entries then are the backup, the map and the new text.
    EXPECT_THROW(rewrite_map(map, reader,
                             [&] {
                                 // The new text is complete beside the map at this point.
                                 reached = true;
                                 EXPECT_EQ(listing(maps).size(), 3U);
                                 throw Error("disk gone");
                             }),
                 Error);
    EXPECT_TRUE(reached);
    // The failure leaves the map as it was and the backup made. The new text is removed, and the
    // success line is never logged.
    EXPECT_EQ(test::read_bytes(map), original);
    EXPECT_EQ(test::read_bytes(maps / "level.bcb"), original);
    EXPECT_EQ(listing(maps), (Lines{"level.bcb", "level.map"}));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "INFO MAP successfully written. Ready for CSG"),
              0);

    // Without the failure the same scene is written.
    rewrite_map(map, reader);
    EXPECT_EQ(test::read_text(map), "{\n\"classname\" \"worldspawn\"\n}\n"
                                    "{\n\"classname\" \"env_sprite\"\n\"model\" \"m.mdl\"\n"
                                    "\"spawnflags\" \"0\"\n}\n");
}

TEST_F(MapcompileTest, FailedBackupLeavesTheMapAlone) {
    const fs::path map = maps / "level.map";
    write_bytes(map, "{\n\"classname\" \"worldspawn\"\n}\n");
    // Something that cannot be replaced by a file stands where the backup goes.
    fs::create_directories(maps / "level.bcb" / "inside");
    MapReader reader(map, outputdir, make_level_textures(map, outputdir, settings));
    // The backup fails before the map is touched, so the map keeps its bytes and the folder is
    // left as it was.
    EXPECT_ANY_THROW(rewrite_map(map, reader));
    EXPECT_EQ(test::read_bytes(map), "{\n\"classname\" \"worldspawn\"\n}\n");
    EXPECT_EQ(listing(maps), (Lines{"level.bcb/", "level.bcb/inside/", "level.map"}));
}

TEST(ReplaceFile, ReplacesInOneStepAndKeepsPermissions) {
    const test::TempDir root;
    const fs::path target = root / "a.map";
    write_bytes(target, "old");
    // These permissions differ from those a new file would usually get, so losing them in the
    // replace would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const auto before = fs::status(target).permissions();
    // The bytes are written as given: "\r\n" is not changed to the platform's line end here.
    replace_file(target, "new\r\ntext");
    EXPECT_EQ(test::read_bytes(target), "new\r\ntext");
    EXPECT_EQ(fs::status(target).permissions(), before);
    // No temporary file from the one-step replace remains beside the target.
    EXPECT_EQ(listing(root.path()), Lines{"a.map"});

    // A new file is created too.
    replace_file(root / "b.map", "b");
    EXPECT_EQ(test::read_bytes(root / "b.map"), "b");
    // A folder in the target's place is not replaced.
    fs::create_directories(root / "c.map" / "x");
    // The folder with contents is left as it was, and no file is made beside it.
    EXPECT_ANY_THROW(replace_file(root / "c.map", "c"));
    EXPECT_EQ(listing(root.path()), (Lines{"a.map", "b.map", "c.map/", "c.map/x/"}));
}

TEST(MapcompileOutputSetting, StaysInsideTheModelsFolder) {
    struct Case {
        const char* setting;
        const char* inside;
    };
    // Leading roots and drive parts are removed, and an empty result becomes ".". Each result is
    // relative, so joining it under models cannot leave models through a root.
    const Case cases[] = {
        {"/converted", "converted"},
        {"props", "props"},
        {"props/crates", "props/crates"},
        {"/a/b", "a/b"},
        {".", "."},
        {"", "."},
        {"/", "."},
#ifdef _WIN32
        {"C:\\converted", "converted"},
        {"\\converted", "converted"},
        {"C:props", "props"},
        {"D:\\", "."},
        {"props\\crates", "props\\crates"},
#endif
    };
    const fs::path models("models");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const fs::path inside = mapcompile_output_setting(c.setting);
        EXPECT_EQ(inside, fs::path(c.inside));
        EXPECT_TRUE(inside.is_relative());
        // The first element of models / inside must still be "models", which holds for each case
        // listed.
        EXPECT_EQ(*(models / inside).begin(), models);
    }
}

} // namespace
} // namespace brushcast
