/*
 * Checks how JmfReader turns JMF bytes into entities, brushes and faces: which header records each
 * version carries, how faces keep their stored corners, normals and texture coordinates, which
 * entity properties the reader adds or overrides, how curves are passed over, and where a cut or
 * hostile file ends in a dropped entity with a warning rather than an exception. Input is built in
 * memory with the level_writer helpers, so every byte offset used below follows from that writer's
 * record layout. A golden test compares a full conversion with stored files, and a parameterised
 * test reads real levels when any are present.
 */
#include "app/settings.hpp"
#include "formats/jmf_reader.hpp"
#include "formats/level_writer.hpp"
#include "formats/reader_golden.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "support/log_capture.hpp"
#include "support/memory_textures.hpp"
#include "support/real_levels.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::JmfBrush;
using test::JmfEntity;
using test::JmfFace;
using test::JmfFile;
using test::Vec;
using test::vec;

// Levels read from their bytes, with BRICK's 64 x 32 image held in memory: reading touches
// no file.
class JmfReaderTest : public ::testing::Test {
protected:
    // Builds the reader from the given bytes. The path only names the level, and every log line
    // starts with it. Textures come from `images`, where BRICK resolves to 64 x 32.
    std::unique_ptr<JmfReader> read(const Bytes& bytes) {
        return std::make_unique<JmfReader>(path, output, test::textures_in_memory(images), bytes);
    }
    std::unique_ptr<JmfReader> read(const JmfFile& file) { return read(test::jmf_file(file)); }

    // Classnames in reader order, so one comparison checks both which entities survived and that
    // they kept file order.
    static std::vector<std::string> classnames(const JmfReader& reader) {
        std::vector<std::string> names;
        for (const auto& entity : reader.entities) {
            names.push_back(entity->classname);
        }
        return names;
    }

    // Never opened: they name the level and its output folder.
    fs::path path = fs::path("in") / "level.jmf";
    fs::path output = "out";
    test::ImageTable images{.sizes = {{"BRICK", {64, 32}}}};
};

JmfEntity world_with_box() {
    return {.classname = "worldspawn",
            .properties = {{"wad", "a.wad"}},
            .brushes = {test::jmf_box({0, 0, 0}, {64, 64, 64})}};
}

// Version 122 files carry three background image records after the export paths, and 121 files do
// not. Both versions must still yield the same single worldspawn with its six box faces.
TEST_F(JmfReaderTest, BackgroundImagesOnlyFromVersion122) {
    for (const std::int32_t version : {121, 122}) {
        SCOPED_TRACE(version);
        JmfFile file{.version = version, .entities = {world_with_box()}};
        const auto reader = read(file);
        EXPECT_EQ(classnames(*reader), (std::vector<std::string>{"worldspawn"}));
        EXPECT_EQ(reader->entities[0]->brushes.at(0)->faces().size(), 6U);
        EXPECT_EQ(reader->kind(), ReaderKind::Jmf);
    }
    // A 121 file whose bytes hold the images is misread: the versions really differ.
    Bytes bytes = test::jmf_file(JmfFile{.version = 122, .entities = {world_with_box()}});
    // Offset 4 is the version field right after the four magic bytes. Relabelling the file as 121
    // makes the reader meet the image records where it expects the group count, so reading fails.
    test::put_u32(bytes, 4, 121);
    EXPECT_THROW(read(bytes), Error);
}

// One quad face checks four things: corners stay in file order, the stored normal is copied
// without normalising and given to every vertex, v is negated (0.5 becomes -0.5, -1 becomes 1),
// and the quad splits into two triangles.
TEST_F(JmfReaderTest, FacesKeepFileOrderStoredNormalsAndNegatedV) {
    JmfFace face;
    face.normal = {0, 0, 2}; // not of unit length: kept as stored
    face.corners = {
        {{0, 0, 0}, 0.25, 0.5}, {{64, 0, 0}, 1, 0.5}, {{64, 64, 0}, 1, -1}, {{0, 64, 0}, 0, 0}};
    const auto reader = read(
        JmfFile{.entities = {{.classname = "worldspawn", .brushes = {JmfBrush{.faces = {face}}}}}});
    const auto& f = *reader->entities.at(0)->brushes.at(0)->faces().at(0);
    ASSERT_EQ(f.vertices().size(), 4U);
    EXPECT_EQ(vec(f.normal()), (Vec{0, 0, 2}));
    EXPECT_EQ(vec(f.points()[1]), (Vec{64, 0, 0}));
    EXPECT_EQ(vec(f.vertices()[0].t), (Vec{0.25, -0.5, 0}));
    EXPECT_EQ(vec(f.vertices()[2].t), (Vec{1, 1, 0}));
    EXPECT_EQ(vec(f.vertices()[2].n), (Vec{0, 0, 2}));
    EXPECT_EQ(f.texture().width, 64);
    EXPECT_EQ(f.texture().height, 32);
    ASSERT_EQ(f.polygons().size(), 2U);
    // Compares addresses: the second triangle's third vertex is the face's own fourth vertex, so
    // triangles point into the face's vertex array and do not hold copies.
    EXPECT_EQ(f.polygons()[1].vertices[2], &f.vertices()[3]);
}

// Monster_Scientist shows three rules. A repeated key keeps its first position but takes its last
// value (angle 180). The record's origin field replaces a stored origin property. Spawnflags from
// the record is appended. Its classname keeps its case.
TEST_F(JmfReaderTest, EntityPropertyRules) {
    JmfFile file;
    file.entities = {
        {.classname = "worldspawn", .origin = {1, 2, 3}},
        {.classname = "Monster_Scientist",
         .origin = {64, -32, 0.5},
         .spawnflags = 4,
         .properties = {{"angle", "90"}, {"origin", "0 0 0"}, {"angle", "180"}},
         .visgroups = 2},
        {.classname = "func_door",
         .origin = {9, 9, 9},
         .spawnflags = 1,
         .properties = {{"spawnflags", "256"}, {"speed", "100"}},
         .brushes = {test::jmf_box({0, 0, 0}, {8, 8, 8}, "null")}},
    };
    const auto reader = read(file);
    ASSERT_EQ(classnames(*reader),
              (std::vector<std::string>{"worldspawn", "Monster_Scientist", "func_door"}));
    // Worldspawn gets spawnflags and then origin, although neither is stored as a property.
    EXPECT_EQ(reader->entities[0]->properties.items(),
              (test::Props{{"spawnflags", "0"}, {"origin", "1 2 3"}}));
    EXPECT_EQ(reader->entities[1]->properties.items(),
              (test::Props{{"angle", "180"}, {"origin", "64 -32 0.5"}, {"spawnflags", "4"}}));
    const auto& door = *reader->entities[2];
    // The door has brushes and gets no origin property. Its stored spawnflags property (256) wins
    // over the record's field (1).
    EXPECT_EQ(door.properties.items(), (test::Props{{"spawnflags", "256"}, {"speed", "100"}}));
    // Skip-textured faces are dropped; the brush stays.
    ASSERT_EQ(door.brushes.size(), 1U);
    EXPECT_TRUE(door.brushes[0]->faces().empty());
    // `checked` lists the skip texture by the name its faces stored.
    EXPECT_EQ(reader->checked, (std::vector<std::string>{"null"}));
}

// Two brushes, each with two curves and one visgroup, make sure every 37004-byte curve is skipped
// exactly. A wrong skip would misplace the second brush or the info_null that follows.
TEST_F(JmfReaderTest, CurvesArePassedOver) {
    JmfBrush curved = test::jmf_box({0, 0, 0}, {64, 64, 64});
    curved.curves = 2;
    curved.visgroups = 1;
    const auto reader =
        read(JmfFile{.entities = {{.classname = "worldspawn", .brushes = {curved, curved}},
                                  {.classname = "info_null"}}});
    EXPECT_EQ(classnames(*reader), (std::vector<std::string>{"worldspawn", "info_null"}));
    EXPECT_EQ(reader->entities[0]->brushes.size(), 2U);
    // Six quad faces give 6 x 2 = 12 triangles.
    EXPECT_EQ(reader->entities[0]->brushes[1]->all_polygons().size(), 12U);
}

// Cuts the file at chosen offsets, inside the second entity record and once in the header. This
// pins which cuts drop that entity with one warning and which throw ParseError.
TEST_F(JmfReaderTest, WhereTheFileEndsDecidesBetweenDropAndError) {
    JmfFile file;
    file.entities = {world_with_box(), {.classname = "info_target", .properties = {{"a", "b"}}}};
    const Bytes whole = test::jmf_file(file);
    // `last` is where the info_target record starts, since it is the file's final record.
    const std::size_t last = whole.size() - test::jmf_entity(file.entities[1]).size();
    const auto cut = [&](std::size_t size) {
        return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    };
    {
        SCOPED_TRACE("after the last entity");
        test::LogCapture log{"jmf_reader"};
        EXPECT_EQ(read(whole)->entities.size(), 2U);
        EXPECT_TRUE(log.lines.empty());
    }
    {
        SCOPED_TRACE("inside the 13 strings");
        test::LogCapture log{"jmf_reader"};
        // For info_target (11 letters) the strings start 4 + 11 + 28 = 43 bytes into its record.
        // The cut keeps the first, empty string (4 bytes) and two bytes of the next length.
        const std::size_t strings = last + test::jmf_entity_strings_offset(file.entities[1]);
        const auto reader = read(cut(strings + 4 + 2));
        EXPECT_EQ(classnames(*reader), (std::vector<std::string>{"worldspawn"}));
        ASSERT_EQ(log.lines.size(), 1U);
        // rfind at position 0 checks that the line starts with this prefix.
        EXPECT_EQ(log.lines[0].rfind("WARNING " + path.string() + ": ", 0), 0U) << log.lines[0];
        EXPECT_NE(log.lines[0].find("entities read: 1"), std::string::npos) << log.lines[0];
    }
    {
        SCOPED_TRACE("inside the length of a property value");
        // From the end: brush count, visgroup count, the value "b" (5 bytes).
        test::LogCapture log{"jmf_reader"};
        // Two of the value's four length bytes remain, and the entity is dropped with a warning,
        // not an error.
        EXPECT_EQ(read(cut(whole.size() - 8 - 5 + 2))->entities.size(), 1U);
        EXPECT_EQ(log.lines.size(), 1U);
    }
    {
        SCOPED_TRACE("inside the text of a property value");
        // The value's length is whole but its single text byte is missing, and that throws instead
        // of dropping.
        EXPECT_THROW(read(cut(whole.size() - 8 - 1)), ParseError);
    }
    {
        SCOPED_TRACE("a few stray bytes where a class name is due");
        Bytes bytes = whole;
        // Three zero bytes after the last record are fewer than a four-byte class name length, and
        // both entities are still read.
        test::put_zeros(bytes, 3);
        EXPECT_EQ(read(bytes)->entities.size(), 2U);
    }
    {
        SCOPED_TRACE("inside a face");
        // 100 bytes before the second record falls inside the world box's last face, whose record
        // is 156 + 4 x 20 = 236 bytes long.
        EXPECT_THROW(read(cut(last - 100)), ParseError);
    }
    {
        SCOPED_TRACE("inside the spawnflags");
        const std::size_t strings = last + test::jmf_entity_strings_offset(file.entities[1]);
        // JMF_ENTITY_STRINGS_SIZE is 76, so this cut keeps all 13 strings and two bytes of
        // spawnflags.
        EXPECT_THROW(read(cut(strings + test::JMF_ENTITY_STRINGS_SIZE + 2)), ParseError);
    }
    {
        SCOPED_TRACE("inside an export path, before any entity");
        try {
            // Magic (4), version (4) and export path count (4) come first, then two of the first
            // path's length bytes. The error names offset 12, where that length field starts.
            read(cut(4 + 4 + 4 + 2));
            FAIL() << "accepted a truncated header";
        } catch (const ParseError& error) {
            EXPECT_NE(std::string(error.what()).find("at offset 12"), std::string::npos)
                << error.what();
        }
    }
}

// Covers a magic too short to read, counts set huge or negative, a curve cut off, and a texture
// the source cannot find.
TEST_F(JmfReaderTest, BadMagicHostileCountsAndMissingTextures) {
    try {
        read(Bytes{'J', 'M', 'F'});
        FAIL() << "accepted a short magic";
    } catch (const InvalidFormatException& error) {
        EXPECT_EQ(std::string(error.what()), path.string() + " is not a valid JMF file.");
    }
    // Version 121 has no image records, so the group count follows the single export path
    // directly.
    const Bytes header = test::jmf_header(JmfFile{.version = 121});
    struct Case {
        const char* name;
        std::size_t at; // offset of the count field
    };
    // Counts of the export paths, groups and cameras in a header with one record of each.
    for (const Case& c : {Case{"export paths", 8}, Case{"groups", 8 + 4 + 4 + 18},
                          Case{"negative groups", 8 + 4 + 4 + 18}}) {
        SCOPED_TRACE(c.name);
        Bytes bytes = header;
        test::put_u32(bytes, c.at,
                      std::string(c.name).starts_with("negative") ? 0xffffffffU : 0x7ffffff0U);
        EXPECT_THROW(read(bytes), ParseError);
    }
    JmfBrush many_curves = test::jmf_box({0, 0, 0}, {8, 8, 8});
    many_curves.curves = 1;
    Bytes bytes = test::jmf_file(
        JmfFile{.entities = {{.classname = "worldspawn", .brushes = {many_curves}}}});
    bytes.resize(bytes.size() - 37004); // the curve count now exceeds the bytes left
    EXPECT_THROW(read(bytes), ParseError);

    EXPECT_THROW(
        read(JmfFile{.entities = {{.classname = "worldspawn",
                                   .brushes = {test::jmf_box({0, 0, 0}, {8, 8, 8}, "NOWHERE")}}}}),
        MissingTextureException);
}

// A seventh face added to the box is stored clockwise around its normal (0, 0, 1), so it cannot be
// cut in stored order. The reader falls back to the convex hull and logs one warning naming the
// face record's offset, its texture and its 6 corners, all 6 on the hull.
TEST_F(JmfReaderTest, FaceStoredTheOtherWayRoundItsNormalIsCutAlongItsHull) {
    // The hexagon's corners clockwise seen from the tip of the stored normal.
    JmfFace face;
    const std::vector<Vec> hexagon = test::hexagon(0);
    for (auto corner = hexagon.rbegin(); corner != hexagon.rend(); ++corner) {
        // u and v are x / 64 and y / 64 of the corner, so each expected coordinate below follows
        // from its corner alone.
        face.corners.push_back({*corner, (*corner)[0] / 64, (*corner)[1] / 64});
    }
    JmfBrush brush = test::jmf_box({0, 0, 0}, {64, 64, 64});
    brush.faces.push_back(face);
    const Bytes bytes =
        test::jmf_file(JmfFile{.entities = {{.classname = "worldspawn", .brushes = {brush}}}});
    const test::LogCapture log{"jmf_reader"};
    const auto reader = read(bytes);
    // The face is the last record of the file.
    const std::size_t offset = bytes.size() - test::jmf_face(face).size();
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{test::hull_cut_warning(path, offset, "BRICK", 6, 6)}));

    const BaseFace& f = *reader->entities.at(0)->brushes.at(0)->faces().at(6);
    // From the lowest corner, counter-clockwise seen from above; every vertex keeps the
    // texture coordinate stored with its corner.
    const std::vector<Vec> hull{{0, 16, 0},  {32, 0, 0},  {64, 16, 0},
                                {64, 48, 0}, {32, 64, 0}, {0, 48, 0}};
    // v comes back negated here as well.
    test::expect_corners(f, hull, [](const Vec& c) { return Vec{c[0] / 64, -c[1] / 64, 0}; });
    // A hexagon splits into 6 - 2 = 4 triangles.
    ASSERT_EQ(f.polygons().size(), 4U);
    EXPECT_TRUE(test::polygons_turn_with_normal(f));
}

// ---- Golden conversion ------------------------------------------------------------------

// A version 122 level: the world box (one brush with a curve), an own-model func_brushcast
// and a light without brushes.
Bytes golden_level() {
    // One 37004-byte curve follows this brush's faces, and its second face is textured NULL.
    JmfBrush world = test::jmf_box({0, 0, 0}, {64, 64, 64});
    world.curves = 1;
    world.faces[1].texture = "NULL";
    JmfFile file;
    file.entities = {
        {.classname = "worldspawn", .properties = {{"wad", "old.wad"}}, .brushes = {world}},
        {.classname = "func_brushcast",
         .properties = {{"own_model", "1"}, {"outname", "crate.mdl"}},
         .brushes = {test::jmf_box({96, 0, 0}, {160, 32, 32}, "STONE")}},
        {.classname = "light", .origin = {64, -32, 0.5}, .properties = {{"_light", "255 255 255"}}},
    };
    return test::jmf_file(file);
}

// Before conversion, the setup callback writes BRICK (64 x 64) and STONE (32 x 32) images into the
// run's output folder.
TEST(JmfGoldenTest, ConvertsToTheExpectedFiles) {
    const fs::path folder = test::golden_folder("jmf_level");
    test::golden_input(folder / "level.jmf", golden_level());
    test::run_golden(
        folder, "level.jmf",
        [](test::GoldenRun& run) {
            test::write_stand_in(run.output_dir, "BRICK", 64, 64);
            test::write_stand_in(run.output_dir, "STONE", 32, 32);
        },
        [](const fs::path& input, const test::GoldenRun& run) {
            // Built without bytes, from the input path, with textures from make_level_textures and
            // the run's settings.
            return std::make_unique<JmfReader>(
                input, run.output_dir, make_level_textures(input, run.output_dir, run.settings));
        });
}

// ---- Real levels --------------------------------------------------------------------------

class RealJmfLevelTest : public JmfReaderTest, public ::testing::WithParamInterface<fs::path> {};

// Each real level must give at least one entity, no warning and at least one triangle overall.
TEST_P(RealJmfLevelTest, ReadsThrough) {
    const fs::path& level = GetParam();
    // An empty path means no real levels were found, and the case is skipped.
    if (level.empty()) {
        GTEST_SKIP() << "no real levels at " << test::realworld_folder("jmf");
    }
    test::LogCapture log{"jmf_reader"};
    const auto reader = std::make_unique<JmfReader>(level, output, test::every_texture_in_memory());
    ASSERT_FALSE(reader->entities.empty());
    // gtest evaluates the streamed message only when the expectation fails, so front() then has a
    // line to return.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    std::size_t polygons = 0;
    for (const auto& entity : reader->entities) {
        for (const auto& brush : entity->brushes) {
            polygons += brush->all_polygons().size();
        }
    }
    EXPECT_GT(polygons, 0U);
}

// Each .jmf file under the real-world folder becomes one case, named by realworld_case_name.
INSTANTIATE_TEST_SUITE_P(Realworld, RealJmfLevelTest,
                         ::testing::ValuesIn(test::realworld_files("jmf", ".jmf")),
                         test::realworld_case_name);

} // namespace
} // namespace brushcast
