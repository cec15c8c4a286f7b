/*
 * Checks the shared scene types on faces built by hand, with no file involved. The tests cover how
 * a brush decides it is a tool brush and gathers points, polygons, masked names and water. They
 * also cover the brush's bounds and centre, and the text written for brushes and entities,
 * including number formatting and worldspawn's mapversion. Properties are checked for order and
 * for how they replace values. Finally, a minimal BaseReader checks texture names against an
 * in-memory table, caching by exact name and recording misses until end_of_reading.
 */
#include "formats/base_reader.hpp"
#include "geometry/bounds.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "platform/errors.hpp"
#include "support/memory_textures.hpp"
#include "textures/bmp.hpp"
#include "textures/texture_names.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// A square face in the plane z = height, its triangles a fan around the first corner.
class SquareFace : public BaseFace {
public:
    // All four vertex records exist before either triangle is added. The two triangles form a fan
    // over corners (0,1,2) and (0,2,3).
    explicit SquareFace(std::string name, double height = 0.0) {
        texture_.name = std::move(name);
        normal_ = Vector3D(0, 0, 1);
        points_ = {{0, 0, height}, {64, 0, height}, {64, 64, height}, {0, 64, height}};
        vertices_.reserve(points_.size());
        for (const Vector3D& p : points_) {
            vertices_.push_back(Vertex{p, {}, normal_});
        }
        add_triangle({points_[0], points_[1], points_[2]});
        add_triangle({points_[0], points_[2], points_[3]});
    }

    // A face with the given points and projection, no triangles.
    SquareFace(std::vector<Vector3D> points, Texture texture, Vector3D normal) {
        points_ = std::move(points);
        texture_ = std::move(texture);
        normal_ = normal;
    }
};

// Each face lies one unit above the previous one, so a brush of n faces spans z from 0 to n − 1.
std::unique_ptr<BaseBrush> brush_of(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<BaseFace>> faces;
    double height = 0.0;
    for (const std::string& name : names) {
        faces.push_back(std::make_unique<SquareFace>(name, height));
        height += 1.0;
    }
    return std::make_unique<BaseBrush>(std::move(faces));
}

TEST(BaseBrushTest, ToolBrushWhenEveryFaceCarriesTheToolTexture) {
    struct Case {
        std::vector<std::string> names;
        const char* tool;
        bool expected;
    };
    // The tool name matches regardless of case, but only as the whole name, so "clip" is not
    // "clipbevel". A brush with no faces counts as a tool brush for any name.
    const std::vector<Case> cases{
        {{"ORIGIN", "origin", "Origin"}, "origin", true},
        {{"ORIGIN", "origin", "brick"}, "origin", false},
        {{"CLIP", "clip"}, "clip", true},
        {{"clip"}, "clipbevel", false},
        {{}, "origin", true},
        {{}, "boundingbox", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " over " + std::to_string(c.names.size()) + " faces");
        EXPECT_EQ(brush_of(c.names)->is_tool_brush(c.tool), c.expected);
    }
}

TEST(BaseBrushTest, EmptyBrushHasNothing) {
    const auto brush = brush_of({});
    EXPECT_TRUE(brush->all_points().empty());
    EXPECT_TRUE(brush->all_polygons().empty());
    EXPECT_TRUE(brush->maskedtextures().empty());
    EXPECT_FALSE(brush->has_contentwater());
    EXPECT_EQ(brush->raw(), "{\n}\n");
}

TEST(BaseBrushTest, ToolFacesGivePointsButNoPolygonsAndNoMaskedNames) {
    // Masked names start with "{". Each spelling is listed once, in the order met, and spellings
    // differing only in case stay apart.
    const auto brush = brush_of({"{fence", "clip", "{fence", "{Fence", "brick", "CONTENTWATER"});
    EXPECT_EQ(brush->maskedtextures(), (std::vector<std::string>{"{fence", "{Fence"}));
    // All six faces give points, four each.
    EXPECT_EQ(brush->all_points().size(), 6U * 4U);
    // Only the two fence faces, the Fence face and the brick face give polygons, 4 × 2. Neither
    // clip nor CONTENTWATER gives any.
    ASSERT_EQ(brush->all_polygons().size(), 4U * 2U);
    for (const Polygon* polygon : brush->all_polygons()) {
        EXPECT_FALSE(is_tool_texture(polygon->texture)) << polygon->texture;
    }
    EXPECT_TRUE(brush->has_contentwater());
    EXPECT_FALSE(brush_of({"water", "brick"})->has_contentwater());
    // The brush's polygons are the faces' own records.
    EXPECT_EQ(brush->all_polygons().front(), &brush->faces().front()->polygons().front());
}

TEST(BaseBrushTest, TrianglesShareTheFaceVertexRecords) {
    const SquareFace face("brick");
    ASSERT_EQ(face.polygons().size(), 2U);
    const Vertex* first = face.vertices().data();
    EXPECT_EQ(face.polygons()[0].vertices[0], first);
    EXPECT_EQ(face.polygons()[1].vertices[0], first);
    // Corner 2 ends the first triangle and is the middle of the second; corner 3 ends the second.
    EXPECT_EQ(face.polygons()[0].vertices[2], face.polygons()[1].vertices[1]);
    EXPECT_EQ(face.polygons()[1].vertices[2], first + 3);
}

TEST(BaseBrushTest, BoundsAndCenterCountEveryFacePoint) {
    const auto brush = brush_of({"a", "b"});
    const Bounds bounds = brush->bounds();
    EXPECT_TRUE(bounds.min.same({0, 0, 0}));
    // The faces at z 0 and 1 give bounds up to z = 1 and a centre at z = 0.5.
    EXPECT_TRUE(bounds.max.same({64, 64, 1}));
    EXPECT_TRUE(brush->center().same({32, 32, 0.5}));
}

// The right axis is +x and the down axis is −y, with rotation and scale left at their defaults.
Texture brick(double shiftx = 0.0) {
    Texture texture;
    texture.name = "BRICK";
    texture.rightaxis = {1, 0, 0};
    texture.shiftx = shiftx;
    texture.downaxis = {0, -1, 0};
    return texture;
}

std::string brick_line(double shiftx) {
    std::vector<std::unique_ptr<BaseFace>> faces;
    faces.push_back(std::make_unique<SquareFace>(
        std::vector<Vector3D>{{0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64}}, brick(shiftx),
        Vector3D(0, 0, 1)));
    // A single face written as brush text.
    return BaseBrush(std::move(faces)).raw();
}

TEST(BaseBrushTest, RawWritesValve220FaceLines) {
    // The line takes the first, third and second points, then each axis with its shift, then
    // rotation 0 and scales 1 1, with a space before the newline.
    EXPECT_EQ(brick_line(0.0),
              "{\n( 0 0 64 ) ( 64 64 64 ) ( 64 0 64 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n}\n");
}

TEST(BaseBrushTest, RawWritesSixSignificantDigits) {
    // Numbers are printed with six significant digits, switching to exponent form for large and
    // small values, and the sign of −0 is kept.
    const std::vector<std::pair<double, std::string>> cases{
        {128.0, "128"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {-0.0, "-0"},
        {1234567.0, "1.23457e+06"},
        {0.00001, "1e-05"},
        {-2.5, "-2.5"},
        {100000.0, "100000"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        const std::string line = brick_line(value);
        EXPECT_NE(line.find("BRICK [ 1 0 0 " + text + " ] "), std::string::npos) << line;
    }
}

TEST(BaseEntityTest, WorldspawnWritesMapversionInPlaceOfSpawnflags) {
    Properties properties;
    properties.set("spawnflags", "0");
    properties.set("wad", "/a.wad");
    properties.set("_note", "x");
    const BaseEntity world("worldspawn", properties, {});
    // Worldspawn writes "mapversion" "220" where "spawnflags" stood. Every other key keeps its
    // order.
    EXPECT_EQ(world.raw(), "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n"
                           "\"wad\" \"/a.wad\"\n\"_note\" \"x\"\n}\n");
    const BaseEntity door("func_door", properties, {});
    EXPECT_EQ(door.raw(), "{\n\"classname\" \"func_door\"\n\"spawnflags\" \"0\"\n"
                          "\"wad\" \"/a.wad\"\n\"_note\" \"x\"\n}\n");
}

TEST(BaseEntityTest, RawAppendsTheBrushTexts) {
    std::vector<std::unique_ptr<BaseBrush>> brushes;
    brushes.push_back(brush_of({}));
    brushes.push_back(brush_of({}));
    const BaseEntity entity("func_wall", Properties{}, std::move(brushes));
    // Each brush's text follows the properties, inside the entity's braces.
    EXPECT_EQ(entity.raw(), "{\n\"classname\" \"func_wall\"\n{\n}\n{\n}\n}\n");
}

TEST(PropertiesTest, SettingAPresentKeyKeepsItsPlace) {
    Properties properties;
    properties.set("a", "1");
    properties.set("b", "2");
    properties.set("a", "3");
    properties.set("A", "4");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a", "3"}, {"b", "2"}, {"A", "4"}};
    // Setting "a" again replaces its value in its first place. Keys are case-sensitive, so "A" is
    // a new key at the end.
    EXPECT_EQ(properties.items(), expected);
    ASSERT_NE(properties.get("b"), nullptr);
    EXPECT_EQ(*properties.get("b"), "2");
    EXPECT_FALSE(properties.contains("c"));
}

class TestReader : public BaseReader {
public:
    // The smallest concrete reader: it reads nothing, so only the shared texture checks and fields
    // are in play.
    TestReader(const fs::path& file, const fs::path& output, LevelTextures textures)
        : BaseReader(file, output, std::move(textures)) {}
    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Map; }
};

// The reader's texture checks against textures held in memory: "brick" has a 32 x 16 image.
class BaseReaderTest : public ::testing::Test {
protected:
    // Gives access to the in-memory source so a test can see which names were actually looked up.
    test::MemoryTextureSource& source() { return test::memory_source(reader.texture_source()); }

    TestReader reader{"maps/level.map", "out",
                      test::textures_in_memory({.sizes = {{"brick", {32, 16}}}})};
};

TEST_F(BaseReaderTest, FieldsStartEmpty) {
    // filedir is the folder of the level path, and outputdir is the output as given.
    EXPECT_EQ(reader.filedir, fs::path("maps"));
    EXPECT_EQ(reader.outputdir, fs::path("out"));
    EXPECT_TRUE(reader.checked.empty());
    EXPECT_FALSE(reader.missing_textures);
    EXPECT_TRUE(reader.entities.empty());
    // A bare file name lies in the working directory.
    const TestReader bare("level.map", "out", test::every_texture_in_memory());
    EXPECT_EQ(bare.filedir, fs::path("."));
    // Both the search and the image lookup are needed.
    EXPECT_THROW(TestReader("level.map", "out", LevelTextures{}), Error);
}

// Every texture check on this reader goes through the fixture's memory table.
TEST_F(BaseReaderTest, ChecksEachExactNameOnce) {
    const ImageInfo first = reader.check_face_texture("brick");
    EXPECT_EQ(first.width, 32);
    EXPECT_EQ(first.height, 16);
    const ImageInfo again = reader.check_face_texture("brick");
    EXPECT_EQ(again.width, 32);
    EXPECT_FALSE(reader.missing_textures);
    EXPECT_EQ(reader.checked, std::vector<std::string>{"brick"});
    // The second check is answered from the reader's cache; the source saw "brick" only once.
    EXPECT_EQ(*source().checks, std::vector<std::string>{"brick"});
    // Another case is another name: checked, found missing, and recorded; reading goes on
    // until the reader has read everything.
    EXPECT_NO_THROW(reader.end_of_reading());
    // A name is known to be missing only after it has been checked.
    EXPECT_FALSE(reader.image_missing("BRICK"));
    // A missing image still yields a size, 16 wide, so reading can go on, but the miss is
    // recorded.
    EXPECT_EQ(reader.check_face_texture("BRICK").width, 16);
    EXPECT_TRUE(reader.image_missing("BRICK"));
    EXPECT_FALSE(reader.image_missing("brick"));
    EXPECT_TRUE(reader.missing_textures);
    EXPECT_EQ(reader.checked, (std::vector<std::string>{"brick", "BRICK"}));
    try {
        // After a miss, end_of_reading throws with the missing name.
        reader.end_of_reading();
        FAIL() << "expected MissingTextureException";
    } catch (const MissingTextureException& error) {
        EXPECT_STREQ(error.what(), "Could not find texture BRICK");
    }
}

TEST_F(BaseReaderTest, SkipAndToolTexturesAre16By16WithoutAnImage) {
    // Skip and tool names are recognised in any case and get 16 x 16 without asking for an image.
    for (const char* name : {"null", "NULL", "clip", "Origin", "aaatrigger"}) {
        SCOPED_TRACE(name);
        const ImageInfo size = reader.check_face_texture(name);
        EXPECT_EQ(size.width, 16);
        EXPECT_EQ(size.height, 16);
    }
    EXPECT_TRUE(dynamic_cast<test::MemoryImages&>(reader.texture_images()).lookups.empty());
    EXPECT_FALSE(reader.missing_textures);
    // They are still recorded as checked, one entry per spelling.
    EXPECT_EQ(reader.checked.size(), 5U);
}

TEST_F(BaseReaderTest, GetTextureFailsForAnAbsentImage) {
    // Unlike check_face_texture, get_texture throws at once when the image is absent.
    EXPECT_THROW((void)reader.get_texture("stone"), MissingTextureException);
    EXPECT_EQ(reader.get_texture("brick").height, 16);
}

} // namespace
} // namespace brushcast
