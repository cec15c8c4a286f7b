/*
 * Tests for ObjReader build OBJ text from shared coordinate lines and one four-corner face line,
 * and read it through a fixture whose two textures live in memory. They check how objects become
 * entities, groups become brushes and face lines become faces, how textures are checked, and which
 * lines raise errors naming their line. A golden test then runs a whole conversion of a stored
 * level and compares every written file with the expected ones.
 */
#include "app/settings.hpp"
#include "formats/level_writer.hpp"
#include "formats/obj_reader.hpp"
#include "formats/reader_golden.hpp"
#include "geometry/triangulate.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "support/memory_textures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Vec;
using test::vec;

// Four positions of a unit square in z = 0, two texture coordinates, two normals.
constexpr std::string_view COORDS = "v 0 0 0\n"
                                    "v 64 0 0\n"
                                    "v 64 64 0\n"
                                    "v 0 64 0\n"
                                    "vt 0.5 0.25 0\n"
                                    "vt 1 1 0\n"
                                    "vn 0 0 1\n"
                                    "vn 0 1 0\n";
// Corners take positions 1 to 4, texture coordinates 1, 1, 2, 2 and normals 1, 1, 1, 2, so every
// index stays inside COORDS and only the fourth corner gets the normal 0 1 0.
constexpr std::string_view SQUARE = "f 1/1/1 2/1/1 3/2/1 4/2/2\n";

// Levels read from their text, with BRICK and Stone held in memory: reading touches no file.
class ObjReaderTest : public ::testing::Test {
protected:
    // The path ends in "level.obj", which is the name error messages carry as "level.obj line N";
    // both textures are 16 by 16.
    std::unique_ptr<ObjReader> read(std::string_view text) {
        return std::make_unique<ObjReader>(
            fs::path("in") / "level.obj", "out",
            test::textures_in_memory({.sizes = {{"BRICK", {16, 16}}, {"Stone", {16, 16}}}}), text);
    }
};

// Three objects give two entities because the world object yields none. Groups g1 and g2 become
// brushes with one and two faces. "Func_Wall" comes out lower-cased, and BRICK is listed once in
// checked although it is named twice.
TEST_F(ObjReaderTest, EntityObjectsBecomeEntitiesWithClassNamesFromTheirNames) {
    std::string text(COORDS);
    text += "o worldgeometry\ng world\nusemtl BRICK\n";
    text += SQUARE;
    text += "o Entity3 (func_brushcast)\ns 1\ng g1\nusemtl BRICK\n";
    text += SQUARE;
    text += "g g2\n";
    text += SQUARE;
    text += SQUARE;
    // This object has no usemtl of its own, yet its face is accepted: the current material carries
    // on from the earlier object.
    text += "o ENTITY (Func_Wall)\ng only\n";
    text += SQUARE;
    const auto reader = read(text);

    ASSERT_EQ(reader->entities.size(), 2U);
    EXPECT_EQ(reader->kind(), ReaderKind::Obj);
    const auto& brushcast = *reader->entities[0];
    EXPECT_EQ(brushcast.classname, "func_brushcast");
    EXPECT_TRUE(brushcast.properties.empty());
    ASSERT_EQ(brushcast.brushes.size(), 2U);
    EXPECT_EQ(brushcast.brushes[0]->faces().size(), 1U);
    EXPECT_EQ(brushcast.brushes[1]->faces().size(), 2U);
    EXPECT_EQ(reader->entities[1]->classname, "func_wall");
    EXPECT_EQ(reader->checked, (std::vector<std::string>{"BRICK"}));
}

// The fourth corner's normal is 0 1 0 while the face normal is 0 0 1, so the face normal is not
// taken from the corners' vn values.
TEST_F(ObjReaderTest, FacesTakeTheFileValuesAsTheyStand) {
    std::string text(COORDS);
    text += "o entity (func_detail)\ng a\nusemtl Stone\n";
    text += SQUARE;
    const auto reader = read(text);
    const auto& face = *reader->entities.at(0)->brushes.at(0)->faces().at(0);
    ASSERT_EQ(face.vertices().size(), 4U);
    EXPECT_EQ(vec(face.vertices()[0].t), (Vec{0.5, 0.25, 0}));
    EXPECT_EQ(vec(face.vertices()[3].n), (Vec{0, 1, 0}));
    EXPECT_EQ(vec(face.points()[2]), (Vec{64, 64, 0}));
    EXPECT_EQ(vec(face.normal()), (Vec{0, 0, 1}));
    EXPECT_EQ(face.texture().name, "Stone");
    EXPECT_EQ(face.texture().width, 16);
    EXPECT_EQ(face.texture().scalex, 1.0);
    ASSERT_EQ(face.polygons().size(), 2U);
    // The quad splits into two polygons whose vertices point into the face's own vertex list, so
    // that list must not be copied or grow after the polygons are built.
    EXPECT_EQ(face.polygons()[0].vertices[1], &face.vertices()[1]);
}

// NULL drops its faces and CLIP keeps them; neither counts as missing although neither is among
// the in-memory textures.
TEST_F(ObjReaderTest, SkipTexturesDropFacesToolTexturesKeepThem) {
    std::string text(COORDS);
    text += "o entity (func_wall)\ng a\nusemtl NULL\n";
    text += SQUARE;
    // With three corners required, this line would be an error, but under NULL it is dropped
    // before that rule is applied.
    text += "f 1/1/1 2/1/1\n"; // passed over before any check
    text += "usemtl CLIP\n";
    text += SQUARE;
    text += "usemtl NULL\nusemtl BRICK\n";
    text += SQUARE;
    const auto reader = read(text);
    const auto& brush = *reader->entities.at(0)->brushes.at(0);
    ASSERT_EQ(brush.faces().size(), 2U);
    EXPECT_EQ(brush.faces()[0]->texture().name, "CLIP");
    // Both polygons come from the BRICK square; the CLIP face adds none.
    EXPECT_EQ(brush.all_polygons().size(), 2U); // the tool face renders nothing
    EXPECT_EQ(reader->checked, (std::vector<std::string>{"NULL", "CLIP", "BRICK"}));
    EXPECT_FALSE(reader->missing_textures);
}

// NOWHERE is not among the in-memory textures, yet reading goes on: the flag is set and the face
// stays.
TEST_F(ObjReaderTest, MissingTextureOnlyMarksTheReader) {
    std::string text(COORDS);
    text += "o entity (func_wall)\ng a\nusemtl NOWHERE\n";
    text += SQUARE;
    const auto reader = read(text);
    EXPECT_TRUE(reader->missing_textures);
    EXPECT_EQ(reader->entities.at(0)->brushes.at(0)->faces().size(), 1U);
}

// Indices run over every coordinate line in the file. Face 3/5/2 takes the third position 9 9 9
// from the first object, the fifth texture coordinate 0.75 0 0 and the second normal 1 0 0.
TEST_F(ObjReaderTest, IndicesCountOverTheWholeFile) {
    const std::string text = "o first\n"
                             "v 0 0 0\nv 1 0 0\nv 9 9 9\nvt 0 0 0\nvn 0 0 1\nvn 1 0 0\n"
                             "o entity (func_wall)\n"
                             "v 64 0 0\nv 64 64 0\nvt 0 0 0\nvt 0 0 0\nvt 0 0 0\nvt 0.75 0 0\n"
                             "g a\nusemtl BRICK\n"
                             "f 1/1/1 4/1/1 3/5/2\n";
    const auto reader = read(text);
    const auto& face = *reader->entities.at(0)->brushes.at(0)->faces().at(0);
    EXPECT_EQ(vec(face.vertices()[2].v), (Vec{9, 9, 9}));
    EXPECT_EQ(vec(face.vertices()[2].t), (Vec{0.75, 0, 0}));
    EXPECT_EQ(vec(face.vertices()[2].n), (Vec{1, 0, 0}));
    EXPECT_EQ(reader->vertexcoords.size(), 5U);
    EXPECT_EQ(reader->texturecoords.size(), 5U);
    EXPECT_EQ(reader->normalcoords.size(), 2U);
}

// A bare "\r" also ends a line, so "v 64 0 0\rv 64 64 0" gives two positions, three in all.
// Trailing blanks and a last line without a newline are accepted. The indented face would fail on
// index 9 if it were read.
TEST_F(ObjReaderTest, LineRules) {
    // Comments, indented keywords, unknown keywords and every line end are passed over.
    std::string text = "# f 9/9/9\r\n"
                       "v 0 0 0\r\n"
                       "v 64 0 0\rv 64 64 0\n"
                       "vt 0 0 0\r\n"
                       "vn 0 0 1   \t\r\n"
                       "mtllib level.mtl\n"
                       "o entity (func_wall)\n"
                       "g a\n"
                       " f 1/1/1 2/1/1 9/1/1\n"
                       "usemtl BRICK\n"
                       "\n"
                       "f 1/1/1 2/1/1 3/1/1";
    const auto reader = read(text);
    EXPECT_EQ(reader->vertexcoords.size(), 3U);
    EXPECT_EQ(reader->entities.at(0)->brushes.at(0)->faces().size(), 1U);
}

// A repeated name replaces its earlier entry while keeping that entry's place. Repeating "o
// entity1" leaves func_wall first, with only group c and its two faces, and func_door second.
TEST_F(ObjReaderTest, RepeatedNamesReplaceInPlace) {
    std::string text(COORDS);
    text += "usemtl BRICK\n";
    text += "o entity1 (func_wall)\ng a\n";
    text += SQUARE;
    text += "g b\n";
    text += SQUARE;
    text += "g a\n"; // replaces group a: its face is lost, it stays first
    text += "o entity2 (func_door)\ng a\n";
    text += SQUARE;
    text += "o entity1 (func_wall)\ng c\n"; // replaces the first object, groups and all
    text += SQUARE;
    text += SQUARE;
    const auto reader = read(text);
    ASSERT_EQ(reader->entities.size(), 2U);
    EXPECT_EQ(reader->entities[0]->classname, "func_wall");
    ASSERT_EQ(reader->entities[0]->brushes.size(), 1U);
    EXPECT_EQ(reader->entities[0]->brushes[0]->faces().size(), 2U);
    EXPECT_EQ(reader->entities[1]->classname, "func_door");

    // Here only the group repeats: brush a keeps position 0 but loses its face, and b keeps its
    // one face.
    const auto groups = read(std::string(COORDS) + "usemtl BRICK\no entity (x)\ng a\n" +
                             std::string(SQUARE) + "g b\n" + std::string(SQUARE) + "g a\n");
    const auto& brushes = groups->entities.at(0)->brushes;
    ASSERT_EQ(brushes.size(), 2U);
    EXPECT_TRUE(brushes[0]->faces().empty());
    EXPECT_EQ(brushes[1]->faces().size(), 1U);
}

TEST_F(ObjReaderTest, NameWithoutParenthesesGivesTheWholeNameWithAWarning) {
    std::vector<std::string> warnings;
    // The lambda captures a local vector by reference, so the observer is cleared again before the
    // vector goes out of scope.
    set_log_observer([&](const LogRecord& record) {
        if (record.unit == "obj_reader" && record.level == LogLevel::Warning) {
            warnings.push_back(record.message);
        }
    });
    // Each name lacks a well-formed closing "(...)" pair, so the whole lower-cased name becomes
    // the classname with one warning each. These objects have no groups and still become entities.
    const auto reader = read("o My_Entity\no entity (func_wall\no entity )x(\n");
    set_log_observer(nullptr);
    ASSERT_EQ(reader->entities.size(), 3U);
    EXPECT_EQ(reader->entities[0]->classname, "my_entity");
    EXPECT_EQ(reader->entities[1]->classname, "entity (func_wall");
    EXPECT_EQ(reader->entities[2]->classname, "entity )x(");
    EXPECT_EQ(warnings.size(), 3U);
}

TEST_F(ObjReaderTest, MalformedLinesAreErrorsNamingTheLine) {
    const std::string head = std::string(COORDS) + "o entity (func_wall)\ng a\nusemtl BRICK\n";
    struct Case {
        std::string text;
        std::size_t line;
        const char* mentions;
    };
    // The double blank in "v 1  2 3" counts as a wrong field count. In the last case, positions 1,
    // 2 and 5 lie on one line.
    const std::vector<Case> cases{
        {"v 1 2\n", 1, "three numbers"},
        {"vt 0.5 0.25\n", 1, "three numbers"},
        {"v 1  2 3\n", 1, "three numbers"},
        {"vn 1 x 3\n", 1, "'x'"},
        {"s off\n", 1, "\"s\" line before the first \"o\""},
        {"g a\n", 1, "\"g\" line before the first \"o\""},
        {std::string(COORDS) + "o e\ng a\nf 1/1/1 2/1/1 3/1/1\n", 11, "\"usemtl\""},
        {std::string(COORDS) + "o e\nusemtl BRICK\nf 1/1/1 2/1/1 3/1/1\n", 11, "\"g\" line"},
        {head + "o entity2\nf 1/1/1 2/1/1 3/1/1\n", 13, "group a"},
        {head + "f 1/1/1 2//1 3/1/1\n", 12, "'2//1'"},
        {head + "f 1/1/1 2/1 3/1/1\n", 12, "'2/1'"},
        {head + "f 1/1/1 0/1/1 3/1/1\n", 12, "position index 0"},
        {head + "f 1/1/1 -1/1/1 3/1/1\n", 12, "position index -1"},
        {head + "f 1/1/1 5/1/1 3/1/1\n", 12, "position index 5 is outside 1 to 4"},
        {head + "f 1/1/1 2/3/1 3/1/1\n", 12, "texture coordinate index 3"},
        {head + "f 1/1/1 2/1/3 3/1/1\n", 12, "normal index 3"},
        {head + "f 1/1/1  2/1/1 3/1/1\n", 12, "''"},
        {head + "f 1/1/1 2/1/1\n", 12, "three corners"},
        {head + "v 128 0 0\nf 1/1/1 2/1/1 5/1/1\n", 13, "division by zero"},
    };
    // SCOPED_TRACE prints the case text with any failure. Only Error is caught, so any other
    // exception ends the test as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            read(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("level.obj line " + std::to_string(c.line) + ": "),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
        }
    }
    // The real texture search refuses a name that cannot be a file; the error names the line.
    const test::TempDir root;
    const fs::path level = root / "level.obj";
    try {
        (void)ObjReader(level, root.path(),
                        make_level_textures(level, root.path(), TextureSearch{}),
                        "o entity (a)\nusemtl ../brick\n");
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind(to_native(level) + " line 2: ", 0), 0U) << text;
        EXPECT_NE(text.find("../brick"), std::string::npos) << text;
    }
    // The normal comes from the first three corners; here they turn against the face.
    EXPECT_THROW(read(head + "v 32 16 0\nf 1/1/1 5/1/1 2/1/1 3/1/1 4/1/1\n"),
                 InvalidSolidException);
}

// The level holds an ignored world object and two entity objects, one of them an own-model
// func_brushcast; positions leave the file in the order x, -z, y.
TEST(ObjGoldenTest, ConvertsToTheExpectedFiles) {
    // The existing comment's x, -z, y order is what the stored expected files hold; regenerating
    // rewrites them from the run.
    test::run_golden(
        test::golden_folder("obj_level"), "level.obj",
        [](test::GoldenRun& run) {
            test::write_stand_in(run.output_dir, "BRICK", 64, 64);
            test::write_stand_in(run.output_dir, "STONE", 32, 32);
        },
        [](const fs::path& input, const test::GoldenRun& run) {
            // Unlike the fixture, no text is passed, and textures come from make_level_textures
            // with the run's settings.
            return std::make_unique<ObjReader>(
                input, run.output_dir, make_level_textures(input, run.output_dir, run.settings));
        });
}

} // namespace
} // namespace brushcast
