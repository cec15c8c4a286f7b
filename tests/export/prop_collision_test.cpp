// Collision kept under in-map compilation: a func_brushcast's CLIP brushes (or a box on its
// model) written into the world where the prop shows, read back independently of the program.
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/assembly.hpp"
#include "export/toolchain/map_rewrite.hpp"
#include "formats/map_reader.hpp"
#include "platform/errors.hpp"
#include "support/box_brush_text.hpp"
#include "support/box_planes.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/map_entities.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Corner;
using Box = std::array<Corner, 8>;

std::string plane_lines(const Corner& lo, const Corner& hi, std::vector<std::string> textures) {
    return test::box_plane_lines(lo, hi, std::move(textures));
}

std::string brush(const Corner& lo, const Corner& hi, std::vector<std::string> textures) {
    return test::box_brush_text(lo, hi, std::move(textures));
}

Corner plus(const Corner& a, const Corner& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// A prop at `at`: a CRATE box (the model), an ORIGIN brush and, when asked, a CLIP brush
// taller than the model.
struct Prop {
    Corner at;

    [[nodiscard]] Corner origin() const { return plus(at, {16, 16, 8}); }
    [[nodiscard]] Corner clip_hi() const { return plus(at, {64, 32, 48}); }
    [[nodiscard]] Corner model_hi() const { return plus(at, {64, 32, 16}); }

    [[nodiscard]] std::string entity(const std::string& keys, bool clip) const {
        std::string text =
            "{\n\"classname\" \"func_brushcast\"\n" + keys + brush(at, model_hi(), {"CRATE"}) +
            brush(plus(origin(), {-8, -8, -8}), plus(origin(), {8, 8, 8}), {"ORIGIN"});
        return text + (clip ? brush(at, clip_hi(), {"CLIP"}) : "") + "}\n";
    }
    // The CLIP brush (or the model's box) where the prop shows it: turned about the origin of
    // `source` by `degrees` and moved to this prop's origin.
    [[nodiscard]] Box shown(const Prop& source, bool clip, double degrees) const {
        return test::box_corners(
            source.at, clip ? source.clip_hi() : source.model_hi(),
            [&](const Corner& p) { return test::posed(p, source.origin(), origin(), degrees); });
    }
};

const std::string WORLD_OPEN = "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n";
const std::string WORLD_BRUSH = brush({-256, -256, -64}, {256, 256, -32}, {"CRATE"});

// A level of one world brush and the entities, converted and rewritten in place.
class PropCollisionTest : public ::testing::Test {
protected:
    PropCollisionTest() {
        settings.mapcompile = true;
        settings.autocompile = false;
        fs::create_directory(out);
        write_bmp8(root / "CRATE.bmp", test::test_image(64, 64));
    }

    std::string rewritten(const std::string& entities) {
        const std::string level = WORLD_OPEN + WORLD_BRUSH + "}\n" + entities;
        test::write_file(map, test::Bytes(level.begin(), level.end()));
        MapReader reader(map, out, make_level_textures(map, out, settings));
        static_cast<void>(prepare_models("level", reader, settings));
        rewrite_map(map, reader);
        return test::read_text(map);
    }

    // The plane lines of the brushes the rewrite added to the world.
    std::vector<std::string> added(const std::string& entities) {
        const auto written = test::map_entities(rewritten(entities));
        EXPECT_EQ(written.at(0).classname, "worldspawn");
        const auto& brushes = written.at(0).brushes;
        EXPECT_FALSE(brushes.empty());
        return {brushes.begin() + 1, brushes.end()};
    }

    test::TempDir root;
    fs::path map = root / "level.map";
    fs::path out = root / "out";
    Settings settings;
    test::LogCapture log{"export"};
};

void expect_bounds(const std::vector<std::string>& brushes, const std::vector<Box>& boxes) {
    ASSERT_EQ(brushes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(test::box_bound_problems(brushes[i], boxes[i]), std::vector<std::string>{})
            << "brush " << i << ":\n"
            << brushes[i];
    }
}

// An unturned copy is the source's planes, whole numbers kept whole, after the world's own
// brushes; a brush with one face that is not CLIP is model geometry and stays out. The key is
// the program's own and does not reach the replacement.
TEST_F(PropCollisionTest, UnturnedClipBrushIsCopiedIntoTheWorldAsWritten) {
    const Prop prop{{64, 0, 0}};
    const std::string mixed =
        brush({64, 0, 100}, {96, 32, 132}, {"clip", "clip", "clip", "clip", "clip", "CRATE"});
    std::string entity = prop.entity("\"collision\" \"clip\"\n", true);
    entity.insert(entity.size() - 2, mixed);
    entity.insert(entity.size() - 2, brush({64, 0, 200}, {80, 16, 216}, {"clip"}));

    const std::string text = rewritten(entity);

    const std::string world = WORLD_OPEN + WORLD_BRUSH + brush(prop.at, prop.clip_hi(), {"CLIP"}) +
                              brush({64, 0, 200}, {80, 16, 216}, {"clip"}) + "}\n";
    EXPECT_TRUE(text.starts_with(world)) << text;
    EXPECT_EQ(text.find("collision"), std::string::npos) << text;
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "INFO Added 2 CLIP brushes to the world for the collision of "
                        "func_brushcast entities, where their models show them"),
              log.lines.end());
}

// A quarter turn keeps whole numbers whole; other turns are as exact as the text allows.
// Each copy bounds the source box turned and moved as the prop shows its model: an own model
// about its origin by its yaw; a template child by its template's and then its own yaw, at its
// own origin; the template itself (its "angles" set to 0 0 0 by the rewrite) by its yaw.
TEST_F(PropCollisionTest, CopiesStandWhereTheModelShowsItsBrushes) {
    const Prop own_quarter{{0, 0, 0}};
    const Prop own_turned{{0, 200, 0}};
    const Prop tpl{{200, 0, 0}};
    const Prop child_turned{{400, 0, 0}};
    const Prop child{{600, 8, 24}};
    const Prop own_unturned{{0, 400, 0}};
    const std::vector<std::string> brushes =
        added(own_quarter.entity("\"angles\" \"0 90 0\"\n", true) +
              own_turned.entity("\"angles\" \"0 30 0\"\n", true) +
              tpl.entity("\"targetname\" \"tpl\"\n\"angles\" \"0 90 0\"\n", true) +
              child_turned.entity("\"parent_model\" \"tpl\"\n\"angles\" \"0 45 0\"\n", false) +
              child.entity("\"parent_model\" \"tpl\"\n", true) +
              own_unturned.entity("\"angles\" \"0 0 0\"\n", true));

    expect_bounds(brushes,
                  {own_quarter.shown(own_quarter, true, 90), own_turned.shown(own_turned, true, 30),
                   tpl.shown(tpl, true, 90), child_turned.shown(tpl, true, 135),
                   child.shown(tpl, true, 90), own_unturned.shown(own_unturned, true, 0)});
    EXPECT_EQ(brushes[0].find('.'), std::string::npos) << brushes[0];
    EXPECT_EQ(brushes[0].find("-0 "), std::string::npos) << brushes[0];
    EXPECT_EQ(brushes[5], plane_lines(own_unturned.at, own_unturned.clip_hi(), {"CLIP"}));
}

// Each choice, the default by class, and the entities that show no model: what the world gets.
TEST_F(PropCollisionTest, EachChoiceAddsWhatItSays) {
    const Prop a{{0, 0, 0}};
    const Prop b{{300, 0, 0}};
    struct Case {
        const char* name;
        std::string entities;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"unset: clip", a.entity("", true), {a.shown(a, true, 0)}},
        {"clip without CLIP brush", a.entity("\"collision\" \"clip\"\n", false), {}},
        {"none", a.entity("\"collision\" \"none\"\n", true), {}},
        {"box with CLIP brush", a.entity("\"collision\" \"box\"\n", true), {a.shown(a, true, 0)}},
        {"box without: the model's bounds, turned",
         a.entity("\"collision\" \"BOX\"\n\"angles\" \"0 60 0\"\n", false),
         {a.shown(a, false, 60)}},
        {"monster_* unset: none", a.entity("\"convert_to\" \"5\"\n", true), {}},
        {"monster_* set",
         a.entity("\"convert_to\" \"monster_furniture\"\n\"collision\" \"clip\"\n", true),
         {a.shown(a, true, 0)}},
        {"disabled", a.entity("\"spawnflags\" \"1\"\n", true), {}},
        {"template named nowhere", a.entity("\"parent_model\" \"nobody\"\n", true), {}},
        {"child of a box template",
         a.entity("\"targetname\" \"t\"\n\"collision\" \"box\"\n", false) +
             b.entity("\"parent_model\" \"t\"\n\"angles\" \"0 180 0\"\n", false),
         {a.shown(a, false, 0), b.shown(a, false, 180)}},
        {"child: none",
         a.entity("\"targetname\" \"t\"\n", true) +
             b.entity("\"parent_model\" \"t\"\n\"collision\" \"none\"\n", true),
         {a.shown(a, true, 0)}},
        {"disabled template",
         a.entity("\"targetname\" \"t\"\n\"spawnflags\" \"1\"\n", true) +
             b.entity("\"parent_model\" \"t\"\n", true),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = test::map_entities(rewritten(c.entities));
        const auto& world = written.at(0).brushes;
        ASSERT_FALSE(world.empty());
        expect_bounds({world.begin() + 1, world.end()}, c.boxes);
    }
}

// Without added brushes the map is written as before: the world's text is untouched.
TEST_F(PropCollisionTest, NothingAddedLeavesTheWorldAsRead) {
    const std::string text = rewritten(Prop{{0, 0, 0}}.entity("\"collision\" \"none\"\n", true));
    EXPECT_TRUE(text.starts_with(WORLD_OPEN + WORLD_BRUSH + "}\n{\n\"classname\" \"env_sprite\""))
        << text;
    EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        return line.starts_with("INFO Added");
    }));
}

TEST_F(PropCollisionTest, UnknownChoiceStopsTheRunAndLeavesTheMap) {
    const std::string entity =
        Prop{{0, 0, 0}}.entity("\"targetname\" \"crate\"\n\"collision\" \"solid\"\n", true);
    try {
        static_cast<void>(rewritten(entity));
        FAIL() << "no error";
    } catch (const ParseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "func_brushcast crate: the \"collision\" value \"solid\" is not one of clip, "
                  "box and none; choose one or remove the key");
    }
    EXPECT_EQ(test::read_text(map), WORLD_OPEN + WORLD_BRUSH + "}\n" + entity);
}

// An .rmf level's map is written from the scene: the copies go into its world all the same.
TEST(PropCollisionRmf, CopiesGoIntoTheWrittenWorld) {
    const test::TempDir root;
    Settings settings;
    settings.mapcompile = true;
    fs::create_directory(root / "out");
    test::TestReader reader(root / "level.rmf", root / "out", settings, ReaderKind::Rmf);
    reader.entities.push_back(
        test::entity_of("worldspawn", {},
                        test::brushes(test::box_brush({-64, -64, -64}, {64, 64, -32}, {"BRICK"}))));
    reader.entities.push_back(
        test::entity_of(std::string("func_brushcast"), {{"angles", "0 90 0"}},
                        test::brushes(test::box_brush({0, 0, 0}, {32, 32, 32}, {"BRICK"}),
                                      test::box_brush({8, 8, 8}, {24, 24, 24}, {"ORIGIN"}),
                                      test::box_brush({0, 0, 0}, {40, 32, 48}, {"CLIP"}))));
    static_cast<void>(prepare_models("level", reader, settings));
    rewrite_map(root / "level.rmf", reader);

    const auto written = test::map_entities(test::read_text(root / "level.map"));
    ASSERT_EQ(written.at(0).classname, "worldspawn");
    ASSERT_EQ(written[0].brushes.size(), 2U);
    expect_bounds({written[0].brushes[1]},
                  {test::box_corners({0, 0, 0}, {40, 32, 48}, [](const Corner& p) {
                      return test::posed(p, {16, 16, 16}, {16, 16, 16}, 90);
                  })});
}

} // namespace
} // namespace brushcast
