/*
 * Tests prepare_models, which gathers a reader's entities into a ModelMap of RawModel records and
 * writes "model", "origin", "wad" and "_note" keys back onto the entities. Each test calls
 * reader() to start a fresh TestReader, add() to give it entities in order, prepare() to run the
 * assembly, and then key() or the returned map to check the outcome. The cases cover naming with a
 * shared counter, entities that get no model, per-entity settings, bad numbers, tool brushes,
 * water and masked textures, map compilation, model key paths, folder creation and refused names.
 */
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/assembly.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::box_brush;
using test::brushes;
using test::entity_of;
using Keys = std::vector<std::pair<std::string, std::string>>;

// A 32-unit cube starting at `x` along the X axis, given a single texture name; it yields 12
// triangles, which is why model sizes below count in twelves.
std::unique_ptr<BaseBrush> cube(double x = 0, std::string texture = "BRICK") {
    return box_brush({x, 0, 0}, {x + 32, 32, 32}, {std::move(texture)});
}

class AssemblyTest : public ::testing::Test {
protected:
    // The root member is declared before output, so output's initializer can already read root
    // when this constructor body creates the folder.
    AssemblyTest() { fs::create_directory(output); }

    // Each call discards the previous reader and its entities, so add(), prepare() and key() act
    // on the newest one; calling add() before any reader() would dereference a null pointer.
    test::TestReader& reader(ReaderKind kind = ReaderKind::Map) {
        reader_ = std::make_unique<test::TestReader>(root / "level.map", output, settings, kind);
        return *reader_;
    }
    void add(std::unique_ptr<BaseEntity> entity) { reader_->entities.push_back(std::move(entity)); }
    // The level name "level" is the default model's name and the base of numbered names such as
    // "level_1".
    ModelMap prepare() { return prepare_models("level", *reader_, settings); }
    // `entity` is the position in add() order; the result is null when the key is absent, which
    // EXPECT_FALSE checks rely on.
    const std::string* key(std::size_t entity, std::string_view name) const {
        return reader_->entities[entity]->properties.get(name);
    }
    // Outnames in the map's iteration order; the expectations below show it following the order in
    // which entities were added.
    static std::vector<std::string> names(const ModelMap& models) {
        std::vector<std::string> list;
        for (const RawModel& model : models) {
            list.push_back(model.outname);
        }
        return list;
    }

    test::TempDir root;
    fs::path output = root / "out";
    Settings settings;
    std::unique_ptr<test::TestReader> reader_;
};

// The Rmf reader writes the used packages into worldspawn, but the Map reader writes neither key.
// The expected value lists a.wad before b.wad although the settings list b.wad first.
TEST_F(AssemblyTest, WorldspawnOfOtherReadersNamesTheUsedPackages) {
    test::write_file(root / "a.wad", test::make_wad_of({"stone"}));
    test::write_file(root / "b.wad", test::make_wad_of({"brick"}));
    settings.wad_list = {root / "b.wad", root / "a.wad"};
    for (const ReaderKind kind : {ReaderKind::Rmf, ReaderKind::Map}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto& r = reader(kind);
        ASSERT_TRUE(r.texture_source().check_texture("stone"));
        ASSERT_TRUE(r.texture_source().check_texture("brick"));
        add(entity_of("worldspawn", {{"spawnflags", "0"}}));
        (void)prepare();
        if (kind == ReaderKind::Map) {
            EXPECT_FALSE(key(0, "wad"));
            EXPECT_FALSE(key(0, "_note"));
            continue;
        }
        // Turns a path into an absolute, normalized, "/"-led path with no drive or root name,
        // which is the form the "wad" value is expected to take.
        const auto rooted = [](const fs::path& p) {
            return "/" + fs::absolute(p).lexically_normal().relative_path().generic_string();
        };
        ASSERT_TRUE(key(0, "wad"));
        EXPECT_EQ(*key(0, "wad"), rooted(root / "a.wad") + ";" + rooted(root / "b.wad"));
        EXPECT_EQ(*key(0, "_note"), "Produced by Brushcast");
    }
    // A Jmf worldspawn whose reader checked no textures still gets a "wad" key, with an empty
    // value.
    reader(ReaderKind::Jmf);
    add(entity_of("worldspawn", {}));
    (void)prepare();
    EXPECT_EQ(*key(0, "wad"), "");
}

// Trace of the counter: "box.mdl" loses its extension to become "box", the second "box" takes
// "box_0", and the own model without an outname takes "level_1", so one counter runs across every
// name. The default model collects worldspawn, the own_model "0" entity and the func_wall: 3 cubes
// x 12 = 36 triangles.
TEST_F(AssemblyTest, OwnModelNamesAndTheCounter) {
    reader();
    add(entity_of("worldspawn", {}, brushes(cube())));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "box.mdl"}},
                  brushes(cube(64))));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "box"}}, brushes(cube(128))));
    add(entity_of("func_brushcast", {{"own_model", "1"}}, brushes(cube(192))));
    add(entity_of("func_brushcast", {{"own_model", "0"}, {"subdir", "ignored"}},
                  brushes(cube(256))));
    add(entity_of("func_wall", {}, brushes(cube(320))));
    const ModelMap models = prepare();
    EXPECT_EQ(names(models), (std::vector<std::string>{"level", "box", "box_0", "level_1"}));
    EXPECT_EQ(models.find("level")->polygons.size(), 3U * 12U);
    EXPECT_EQ(models.find("level")->subdir, "");
    // With no output directory set, the key carries "." as the folder between "models/" and the
    // file name.
    EXPECT_EQ(*key(1, "model"), "models/./box.mdl");
    EXPECT_EQ(*key(3, "model"), "models/./level_1.mdl");
    // Not an own model: the default model, but its "model" key and folder all the same.
    EXPECT_EQ(*key(4, "model"), "models/./ignored/level.mdl");
    EXPECT_TRUE(fs::is_directory(output / "ignored"));
    EXPECT_FALSE(key(5, "model"));
}

// "crate" and "CRATE" are one file on Windows: the second takes the counter on every platform.
TEST_F(AssemblyTest, OwnModelNamesDifferingInCaseOnlyAreOneName) {
    reader();
    add(entity_of("worldspawn", {}, brushes(cube())));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "crate"}}, brushes(cube(64))));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "CRATE"}},
                  brushes(cube(128))));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "Level"}},
                  brushes(cube(192))));
    const ModelMap models = prepare();
    // The lookup ignores case: "CRATE" clashes with "crate" and becomes "CRATE_0", and "Level"
    // clashes with the default "level" and becomes "Level_1"; find("Crate") reaches "crate" for
    // the same reason.
    EXPECT_EQ(names(models), (std::vector<std::string>{"level", "crate", "CRATE_0", "Level_1"}));
    EXPECT_EQ(*key(2, "model"), "models/./CRATE_0.mdl");
    EXPECT_EQ(models.find("Crate")->outname, "crate");
}

// Only the spawnflags "2" entity gets a "model" key, and its triangles go into the default model,
// which qc_outputname names "crate". The other entities get none.
TEST_F(AssemblyTest, EntitiesThatGetNoModel) {
    reader();
    settings.qc_outputname = "crate";
    add(entity_of("func_brushcast", {{"spawnflags", "1"}, {"own_model", "1"}}, brushes(cube())));
    add(entity_of("func_brushcast", {{"spawnflags", "3"}}, brushes(cube())));
    auto origin = box_brush({8, -8, -16}, {24, 8, 0}, {"ORIGIN"});
    add(entity_of("func_brushcast", {{"parent_model", "tpl"}, {"own_model", "1"}},
                  brushes(cube(), std::move(origin))));
    add(entity_of("func_brushcast", {{"spawnflags", "2"}}, brushes(cube())));
    add(entity_of("func_brushcast", {}, {}));
    const ModelMap models = prepare();
    EXPECT_EQ(names(models), std::vector<std::string>{"crate"});
    // Two properties means the entity kept only its own spawnflags and own_model keys and nothing
    // was added.
    EXPECT_EQ(reader_->entities[0]->properties.items().size(), 2U);
    EXPECT_FALSE(key(1, "model"));
    // The ORIGIN brush spans 8..24, -8..8 and -16..0, so its centre (16, 0, -8) becomes the
    // child's origin even though the child gets no model.
    EXPECT_EQ(*key(2, "origin"), "16.0 0.0 -8.0");
    EXPECT_FALSE(key(2, "model"));
    EXPECT_EQ(*key(3, "model"), "models/./crate.mdl");
    EXPECT_FALSE(key(4, "model"));
}

// Each row is read from worldspawn keys. The defaults are scale 1, rotation 270 and smoothing 60,
// and the rows show rotation = (yaw + 270) mod 360: yaw 90 gives 0, and yaw -300 gives -30, which
// becomes 330. A scale of "0" or "" stays 1, only a chrome value of "1" turns renaming on, and an
// angles value with a doubled space leaves the rotation at 270.
TEST_F(AssemblyTest, EntitySettings) {
    struct Case {
        Keys keys;
        double scale;
        double rotation;
        double smoothing;
        bool chrome;
        std::string flags;
    };
    const std::vector<Case> cases{
        {{}, 1.0, 270.0, 60.0, false, ""},
        {{{"angles", "0 90 0"}, {"scale", "0"}}, 1.0, 0.0, 60.0, false, ""},
        {{{"angles", "0 0 0"}, {"scale", ""}}, 1.0, 270.0, 60.0, false, ""},
        {{{"angles", "0  90 0"}}, 1.0, 270.0, 60.0, false, ""},
        {{{"angles", "10 -300 5"}, {"scale", "2.5"}}, 2.5, 330.0, 60.0, false, ""},
        {{{"angles", "0 -270 0"}}, 1.0, 0.0, 60.0, false, ""},
        {{{"smoothing", "0"}, {"chrome", "1"}, {"qc_flags", "512"}}, 1.0, 270.0, 0.0, true, "512"},
        {{{"chrome", "2"}, {"qc_flags", ""}}, 1.0, 270.0, 60.0, false, ""},
    };
    for (const Case& c : cases) {
        // Labels each case by the value of its first key, or "none" for the row without keys.
        SCOPED_TRACE(c.keys.empty() ? "none" : c.keys.front().second);
        reader();
        add(entity_of("worldspawn", c.keys, brushes(cube())));
        const ModelMap models = prepare();
        const RawModel& model = *models.begin();
        EXPECT_EQ(model.scale, c.scale);
        EXPECT_EQ(model.rotation, c.rotation);
        // Yaw -270 gives 0 and must not come out as -0.0, which would compare equal to 0.0 yet
        // print with a sign.
        EXPECT_FALSE(std::signbit(model.rotation));
        EXPECT_EQ(model.smoothing, c.smoothing);
        EXPECT_EQ(model.rename_chrome, c.chrome);
        EXPECT_EQ(model.qc_flags, c.flags);
    }
    // A plain brush entity's keys are not read, and later entities do not change a model.
    reader();
    add(entity_of("func_wall", {{"scale", "x"}, {"smoothing", "5"}}, brushes(cube())));
    add(entity_of("worldspawn", {{"smoothing", "5"}}, brushes(cube())));
    // The func_wall is added first and the model keeps 60, so the func_wall's "x" scale is never
    // parsed and the later worldspawn's smoothing of 5 is not applied.
    EXPECT_EQ(prepare().begin()->smoothing, 60.0);
}

// An empty smoothing value throws, whereas an empty scale falls back to 1 in the table above. An
// empty spawnflags value on a func_brushcast also throws.
TEST_F(AssemblyTest, BadNumbersEndTheRun) {
    for (const auto& [name, value] :
         Keys{{"smoothing", ""}, {"scale", "big"}, {"chrome", "yes"}, {"angles", "0 x 0"}}) {
        SCOPED_TRACE(name);
        reader();
        add(entity_of("worldspawn", {{name, value}}, brushes(cube())));
        EXPECT_THROW((void)prepare(), ParseError);
    }
    reader();
    add(entity_of("func_brushcast", {{"spawnflags", ""}}, brushes(cube())));
    EXPECT_THROW((void)prepare(), ParseError);
}

// Tool textures are matched in any letter case. After the run the world's bounds are 0..64 and its
// clip box reaches 6, and the neversmooth and alwaysmooth lists hold one entry each. Only the
// plain cube's 12 triangles are drawn.
TEST_F(AssemblyTest, ToolBrushes) {
    reader();
    add(entity_of("worldspawn", {},
                  brushes(box_brush({0, 0, 0}, {64, 64, 64}, {"BoundingBox"}),
                          box_brush({0, 0, 0}, {8, 8, 8}, {"boundingbox"}), cube(),
                          box_brush({1, 1, 1}, {2, 2, 2}, {"CLIPBEVEL"}),
                          box_brush({3, 3, 3}, {4, 4, 4}, {"bevel"}),
                          box_brush({5, 5, 5}, {6, 6, 6}, {"clip"}))));
    // Not an owning entity: its ORIGIN brushes set nothing, so the second one is reported.
    add(entity_of("func_wall", {},
                  brushes(box_brush({0, 0, 0}, {2, 2, 2}, {"origin"}),
                          box_brush({64, -32, 16}, {64, -32, 16}, {"origin"}))));
    add(entity_of("func_brushcast", {{"own_model", "1"}},
                  brushes(box_brush({0, 0, 0}, {32, 32, 32}, {"ORIGIN"}),
                          box_brush({0, 0, 0}, {2, 2, 2}, {"ORIGIN"}),
                          box_brush({0, 0, 0}, {4, 4, 4},
                                    {"origin", "origin", "origin", "origin", "origin", "brick"}),
                          box_brush({-8, -8, -8}, {8, 8, 8}, {"clip"}))));
    const test::LogCapture log{"export"};
    const ModelMap models = prepare();
    const RawModel& level = *models.find("level");
    EXPECT_TRUE(level.bounds.min.same({0, 0, 0}) && level.bounds.max.same({64, 64, 64}));
    EXPECT_TRUE(level.clip.max.same({6, 6, 6}));
    EXPECT_EQ(level.neversmooth.size(), 1U);
    EXPECT_EQ(level.alwaysmooth.size(), 1U);
    EXPECT_TRUE(level.offset.same({0, 0, 0}));
    EXPECT_EQ(level.polygons.size(), 12U);
    // The position in the message is the degenerate second ORIGIN brush at (64, -32, 16); this
    // func_wall line is the only one logged, so the own model's two ORIGIN brushes log nothing.
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO Multiple ORIGIN brushes found in "
                                                  "func_wall near (64.000000, -32.000000, "
                                                  "16.000000)"});
    EXPECT_FALSE(key(1, "origin"));
    const RawModel& own = *models.find("level_0");
    // The first ORIGIN brush of the own model spans 0..32, so its centre (16, 16, 16) becomes both
    // the offset and the "origin" key.
    EXPECT_TRUE(own.offset.same({16, 16, 16}));
    EXPECT_EQ(*key(2, "origin"), "16.0 16.0 16.0");
    EXPECT_EQ(own.polygons.size(), 2U); // the one "brick" face of the mixed brush
    EXPECT_TRUE(own.clip.min.same({-8, -8, -8}));
}

// Drawn triangles by brush: the water brush has 5 WATER1 faces, giving 10 triangles, which are
// doubled to 20 (the contentwater face is not drawn). The mixed brush loses its clip face, giving
// 10. The grate brush gives 12. Total 42.
TEST_F(AssemblyTest, WaterIsDoubledAndMaskedNamesListedOnce) {
    reader();
    add(entity_of(
        "worldspawn", {},
        brushes(box_brush({0, 0, 0}, {32, 32, 32},
                          {"WATER1", "WATER1", "WATER1", "WATER1", "WATER1", "contentwater"}),
                box_brush({64, 0, 0}, {96, 32, 32},
                          {"{fence", "{fence", "BRICK", "{Fence", "clip", "{grate"}),
                box_brush({128, 0, 0}, {160, 32, 32}, {"{grate"}))));
    ModelMap models = prepare();
    RawModel& model = *models.begin();
    ASSERT_EQ(model.polygons.size(), 20U + 10U + 12U);
    // Back copies follow all the fronts in the same order. Each reverses its corner order, so its
    // first corner is the front's last corner, and it carries the negated normal.
    for (std::size_t i = 0; i < 10; ++i) {
        const Polygon& front = *model.polygons[i];
        const Polygon& back = *model.polygons[10 + i];
        EXPECT_FALSE(front.flipped);
        EXPECT_TRUE(back.flipped);
        EXPECT_TRUE(back.vertices.front()->v.same(front.vertices.back()->v));
        EXPECT_TRUE(back.vertices.front()->n.same(-front.vertices.back()->n));
    }
    // Masked names are kept once each in the order first met, and names differing only in case
    // count as different entries.
    EXPECT_EQ(model.maskedtextures, (std::vector<std::string>{"{fence", "{Fence", "{grate"}));
    // The flipped copies stay where they are when the record moves.
    const Polygon* copy = model.polygons[10];
    // The polygons are held by pointer, so moving the record must leave each copy at the same
    // address.
    RawModel moved = std::move(model);
    EXPECT_EQ(moved.polygons[10], copy);
    EXPECT_TRUE(copy->vertices.front()->flipped);
}

// Under mapcompile the worldspawn makes no model and gets no key, so the unnamed func_brushcast
// takes "level_0". The subdir gains a trailing "/", and the key is built from output_dir.
TEST_F(AssemblyTest, MapcompileTakesOnlyBrushcastEntities) {
    settings.mapcompile = true;
    settings.output_dir = "props";
    reader();
    add(entity_of("worldspawn", {}, brushes(cube())));
    add(entity_of("func_brushcast", {{"subdir", "crates"}, {"outname", "big"}}, brushes(cube())));
    add(entity_of("func_brushcast", {}, brushes(cube())));
    const ModelMap models = prepare();
    EXPECT_EQ(names(models), (std::vector<std::string>{"big", "level_0"}));
    EXPECT_EQ(models.find("big")->subdir, "crates/");
    EXPECT_EQ(*key(1, "model"), "models/props/crates/big.mdl");
    EXPECT_TRUE(fs::is_directory(output / "crates"));
    EXPECT_FALSE(key(0, "model"));
}

// The game reads "model" keys on every platform, with "/" between the parts.
TEST_F(AssemblyTest, ModelKeysUseForwardSlashes) {
    settings.mapcompile = true;
    struct Case {
        const char* output_dir;
        const char* subdir;
        const char* key;
    };
    // Backslashes in either value become "/". On Windows an absolute output folder contributes
    // only its last part, so "C:\\converted" becomes "converted".
    const Case cases[] = {
        {"props/crates", "", "models/props/crates/x.mdl"},
        {"props", "a\\b", "models/props/a/b/x.mdl"},
#ifdef _WIN32
        {"props\\crates", "", "models/props/crates/x.mdl"},
        {"C:\\converted", "a\\b", "models/converted/a/b/x.mdl"},
#endif
    };
    fs::create_directory(output / "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        settings.output_dir = c.output_dir;
        reader();
        add(entity_of("func_brushcast", {{"outname", "x"}, {"subdir", c.subdir}}, brushes(cube())));
        (void)prepare();
        EXPECT_EQ(*key(0, "model"), c.key);
    }
}

// A nested sub-folder is made as deep as it goes; a file in its way ends the run with a
// message that names it.
TEST_F(AssemblyTest, ModelFoldersAreMadeBelowTheOutputFolder) {
    reader();
    add(entity_of("func_brushcast", {{"subdir", "a/b"}}, brushes(cube())));
    (void)prepare();
    EXPECT_TRUE(fs::is_directory(output / "a" / "b"));

    test::write_file(output / "c", test::Bytes{'x'});
    reader();
    add(entity_of("func_brushcast", {{"subdir", "c/d"}, {"own_model", "1"}, {"outname", "box"}},
                  brushes(cube())));
    try {
        (void)prepare();
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not create the folder " +
                                                 to_native(output / "c") +
                                                 " for model c/d/box: a file of that name exists");
    }
}

// Values that would become paths outside the output folder, or break a .qc line.
TEST_F(AssemblyTest, UnsafeNamesAreRefused) {
    struct Case {
        Keys keys;
        std::string texture;
        const char* key;
    };
    const std::vector<Case> cases{
        {{{"outname", "../escape"}}, "BRICK", "outname"},
        {{{"outname", "/etc/evil"}}, "BRICK", "outname"},
        {{{"outname", "\\\\server\\share\\x"}}, "BRICK", "outname"},
        {{{"outname", "C:evil"}}, "BRICK", "outname"},
        {{{"outname", "..mdl."}}, "BRICK", "outname"}, // ".." once ".mdl" is removed
        {{{"outname", "a/.. /b"}}, "BRICK", "outname"},
        {{{"outname", "two\nlines"}}, "BRICK", "outname"},
        {{{"subdir", "props/../../up"}}, "BRICK", "subdir"},
        {{{"subdir", "tab\there"}}, "BRICK", "subdir"},
        {{{"qc_flags", "512\n$origin 0 0 0"}}, "BRICK", "qc_flags"},
        {{}, "{fen\rce", "texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        reader();
        Keys keys = c.keys;
        keys.emplace_back("own_model", "1");
        keys.emplace_back("targetname", "door1");
        add(entity_of("func_brushcast", keys, brushes(cube(0, c.texture))));
        try {
            (void)prepare();
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.starts_with("func_brushcast door1: the \"" + std::string(c.key) +
                                         "\" value \""))
                << text;
            EXPECT_EQ(text.find_first_of("\n\r\t"), std::string::npos) << text;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 0);
    }
    // Names that stay inside are fine.
    reader();
    fs::create_directory(output / "props");
    add(entity_of("func_brushcast",
                  {{"own_model", "1"}, {"outname", "a..b"}, {"subdir", "props/crates"}},
                  brushes(cube())));
    // ".." inside a single name, as in "a..b", is not a path step, and "props/crates" stays below
    // the output folder, so both are accepted.
    EXPECT_EQ(names(prepare()), std::vector<std::string>{"a..b"});
}

} // namespace
} // namespace brushcast
