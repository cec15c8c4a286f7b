/*
 * Tests how MapReader turns level text into entities, brushes, faces and triangles: line ends,
 * key-value lines, malformed lines and their messages, texture checks, skipped and clip faces,
 * texture coordinates, and faces cut along the convex hull of their corners. Most tests build
 * level text with the plane-line helpers below and read it through the MapReaderTest fixture,
 * whose textures are held in memory, so nothing is opened. Tests about files write the level and
 * its images to a temporary folder and go through the real texture search. Log captures collect
 * the reader's warnings, which are compared word for word with texts built by helpers such as
 * hull_warning. The real-level tests skip themselves when their folder is absent; otherwise they
 * check that brushes close and that exported triangles lie on the level's planes.
 */
#include "app/settings.hpp"
#include "export/process_models.hpp"
#include "formats/map_reader.hpp"
#include "geometry/planes.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "geometry/triangulate.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/log_capture.hpp"
#include "support/memory_textures.hpp"
#include "support/real_levels.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"
#include "textures/texture_names.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// The Valve-220 texture fields of a plane line, as RecordOfItsText maps them: the right axis and
// its shift, the down axis and its shift, then rotation 0 and scales 1 and 1.
const std::string AXES = "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1";

std::string point_text(const Vector3D& p) {
    // Each point is written as spaced tokens "( x y z )", so a plane line splits into the 31
    // whitespace tokens the reader counts.
    return "( " + general6(p.x) + " " + general6(p.y) + " " + general6(p.z) + " )";
}

std::string plane_line(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3,
                       const std::string& texture, const std::string& axes = AXES) {
    // One plane line, ended by a newline: three points, the texture name and its fields. With AXES
    // it has 31 tokens, with the name as token 15.
    return point_text(p1) + " " + point_text(p2) + " " + point_text(p3) + " " + texture + " " +
           axes + "\n";
}

// The plane lines of an axis-aligned box, in the order -x, +x, -y, +y, -z, +z, each written
// the way editors write them (normal pointing out of the box).
std::string box_planes(const Vector3D& lo, const Vector3D& hi,
                       const std::array<std::string, 6>& textures) {
    // For each face: its outward axis, and two axes u, v with u x v along the outward normal.
    const std::array<std::array<int, 3>, 6> sides{{
        {0, 2, 1}, // -x: z x y = -x
        {0, 1, 2}, // +x: y x z = +x
        {1, 0, 2}, // -y: x x z = -y
        {1, 2, 0}, // +y: z x x = +y
        {2, 1, 0}, // -z: y x x = -z
        {2, 0, 1}, // +z: x x y = +z
    }};
    std::string text;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto [axis, u, v] = sides[i];
        Vector3D corner = lo;
        // Even entries are the minus faces and sit on lo, odd ones on hi. For the cube's -x face
        // the corner is (0, 0, 0), u is z and v is y, so the points come out as (0, 0, 16), (0, 0,
        // 0), (0, 16, 0).
        corner[static_cast<std::size_t>(axis)] =
            (i % 2 == 0 ? lo : hi)[static_cast<std::size_t>(axis)];
        Vector3D du;
        Vector3D dv;
        du[static_cast<std::size_t>(u)] = 16.0;
        dv[static_cast<std::size_t>(v)] = 16.0;
        // The order corner+u, corner, corner+v is the winding whose normal the table's cross
        // products give.
        text += plane_line(corner + du, corner, corner + dv, textures[i]);
    }
    return text;
}

// A 64-unit cube at the origin with one texture on all six faces. Wrapped in "{\n{\n", its plane
// lines are the level's third to eighth lines, which the error and warning tests below count on.
std::string cube_planes(const std::string& texture = "brick") {
    return box_planes({0, 0, 0}, {64, 64, 64},
                      {texture, texture, texture, texture, texture, texture});
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    // Copies the text between matches and appends `to` after each one. For example "a\nb\n" with
    // "\n" turned into "\r\n" gives "a\r\nb\r\n". The search resumes after the match, so a `to`
    // that holds `from` is not replaced again.
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return out.append(text.substr(start));
}

// Levels read from their text, with textures held in memory: reading touches no file. The
// tests about files have a folder of their own.
class MapReaderTest : public ::testing::Test {
protected:
    // Every fixture level can use "brick", a 16 by 16 image, without adding it first.
    MapReaderTest() { add_texture("brick", 16, 16); }

    // A texture that has an image of the given size.
    void add_texture(const std::string& name, int width, int height) {
        // Only the size is recorded. The in-memory texture source built in read() answers from
        // this table, so textures must be added before the level is read.
        images.sizes[name] = ImageInfo{width, height};
    }

    MapReader read(const std::string& text) {
        // Uses the text constructor. map_path is only the name that messages give to the level.
        return MapReader(map_path, output, test::textures_in_memory(images), text);
    }

    // A temporary folder for the tests about files, made on first use.
    const test::TempDir& folder() {
        // The folder is made on first call, so tests that touch no file make no folder. Later
        // calls return the same folder.
        if (!folder_) {
            folder_.emplace();
        }
        return *folder_;
    }
    fs::path write_map(const std::string& text) {
        const fs::path file = folder() / "level.map";
        // Written in binary, so the line ends reach the reader byte for byte.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // The level as a file in folder(), read with the real texture search: the images are
    // found in the map's folder (write_image) and copied to its output folder "out".
    MapReader read_with_files(const std::string& text) {
        const fs::path file = write_map(text);
        const fs::path out = folder() / "out";
        // Made before reading, since the texture search copies the images it finds into this
        // folder.
        fs::create_directories(out);
        return MapReader(file, out, make_level_textures(file, out, settings));
    }
    void write_image(const std::string& name, int width, int height) {
        write_bmp8(folder() / (name + ".bmp"), test::test_image(width, height));
    }

    // The text of the error that reading the map ends with.
    template <class Read> std::string error_of(const std::string& text, Read read_level) {
        // Any Error thrown while reading becomes the result. A level that reads without error
        // gives "(no error)", which equals no expected message, so the comparison fails and prints
        // it.
        try {
            (void)read_level(text);
        } catch (const Error& error) {
            return error.what();
        }
        return "(no error)";
    }
    std::string error_of(const std::string& text) {
        // Reads with the fixture's in-memory reader.
        return error_of(text, [&](const std::string& level) { return read(level); });
    }

    // Never opened: they name the level and its output folder.
    fs::path map_path = fs::path("maps") / "level.map";
    fs::path output = fs::path("maps") / "out";
    test::ImageTable images;
    Settings settings;

private:
    // Empty until folder() is first called.
    std::optional<test::TempDir> folder_;
};

// Returns the first face whose normal is near the given one, by tolerance. It returns nullptr when
// none is, as for a face that was left out.
const BaseFace* face_with_normal(const BaseBrush& brush, const Vector3D& normal) {
    for (const auto& face : brush.faces()) {
        if (face->normal().near(normal)) {
            return face.get();
        }
    }
    return nullptr;
}

// Runs the same level with each kind of line end: LF, CRLF and a lone CR.
class MapLineEndsTest : public MapReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MapLineEndsTest, KeepsEntityTextsAndPassesOverLinesOutside) {
    const std::string planes = cube_planes();
    const std::string world = "\"classname\" \"worldspawn\"\n"
                              "  // brush 0, indented\n"
                              "{ // brush opening lines are kept whole\n" +
                              planes + "}\n}\n";
    const std::string player = "\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n";
    // The game comment, the junk line and the blank lines lie outside any entity and are passed
    // over. The entity's own opening line carries a comment, which its raw text does not keep.
    const std::string file =
        "// Game: Half-Life\njunk outside\n\n{ // entity 0\n" + world + "}\n\n   \n{\n" + player;
    // Every "\n" is replaced, so the reader sees only the chosen line end. The expected raw texts
    // use "\n", so raw text comes back with LF line ends whatever the file used.
    const MapReader reader = read(replace_all(file, "\n", GetParam()));

    ASSERT_EQ(reader.entities.size(), 2U);
    // An entity's raw text is a bare "{\n" followed by its body up to its closing brace. A brush
    // opening line with a comment is kept whole inside that body.
    EXPECT_EQ(reader.entities[0]->raw(), "{\n" + world);
    EXPECT_EQ(reader.entities[1]->raw(), "{\n" + player);
    ASSERT_EQ(reader.entities[0]->brushes.size(), 1U);
    const BaseBrush& brush = *reader.entities[0]->brushes[0];
    EXPECT_EQ(brush.raw(), "{\n" + planes + "}\n");
    EXPECT_EQ(brush.faces().size(), 6U);
    // Six square faces of two triangles each give 12 polygons.
    EXPECT_EQ(brush.all_polygons().size(), 12U);
    EXPECT_EQ(reader.kind(), ReaderKind::Map);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, MapLineEndsTest, ::testing::Values("\n", "\r\n", "\r"));

TEST_F(MapReaderTest, FileEndingInsideAnEntityKeepsWhatWasRead) {
    const std::string planes = cube_planes();
    // The last plane line loses its newline and no brace follows, so the file ends inside both the
    // brush and the entity.
    const std::string body =
        "\"classname\" \"worldspawn\"\n{\n" + planes.substr(0, planes.size() - 1);
    const MapReader reader = read("{\n" + body);
    ASSERT_EQ(reader.entities.size(), 1U);
    // What was read is kept as it stands, with no line end or brace added.
    EXPECT_EQ(reader.entities[0]->raw(), "{\n" + body);
    ASSERT_EQ(reader.entities[0]->brushes.size(), 1U);
    EXPECT_EQ(reader.entities[0]->brushes[0]->faces().size(), 6U);

    // An entity cut off after its first key-value line, with no newline, still gets its class
    // name.
    const MapReader cut = read("{\n\"classname\" \"func_wall\"");
    ASSERT_EQ(cut.entities.size(), 1U);
    EXPECT_EQ(cut.entities[0]->raw(), "{\n\"classname\" \"func_wall\"");
    EXPECT_EQ(cut.entities[0]->classname, "func_wall");
    // An empty level gives no entities and no error.
    EXPECT_TRUE(read("").entities.empty());
}

TEST_F(MapReaderTest, KeyValueLines) {
    const MapReader reader = read("{\n"
                                  "\"classname\" \"Worldspawn\"\n"
                                  "  \t \"message\"   \"  hello world  \"  \n"
                                  "\"target\" \"door1\" // opens the door\n"
                                  "\"a\" \"1\"\n"
                                  "\"b\" \"2\"\n"
                                  "\"a\" \"3\"\n"
                                  "\"three quotes\" \"the rest \n"
                                  "\"\" \"\"\n"
                                  "}\n");
    ASSERT_EQ(reader.entities.size(), 1U);
    const BaseEntity& entity = *reader.entities[0];
    // The classname field is lowercased, while the property keeps "Worldspawn" as written.
    EXPECT_EQ(entity.classname, "worldspawn");
    // Keys and values lose their surrounding spaces and the trailing comment is ignored. The
    // repeated key "a" keeps its first place with its last value. A line of three quotes reads as
    // "the rest " trimmed, and an empty key with an empty value is kept.
    const std::vector<std::pair<std::string, std::string>> expected{{"classname", "Worldspawn"},
                                                                    {"message", "hello world"},
                                                                    {"target", "door1"},
                                                                    {"a", "3"},
                                                                    {"b", "2"},
                                                                    {"three quotes", "the rest"},
                                                                    {"", ""}};
    EXPECT_EQ(entity.properties.items(), expected);
}

TEST_F(MapReaderTest, WorldspawnWadListIsHandedOnWhereverItStands) {
    // Splitting at ';' keeps the empty pieces between and after separators: four names, two of
    // them empty.
    const std::string pair = "\"wad\" \"C:\\wads\\a.wad;;b.wad;\"\n";
    const std::vector<std::string> names{"C:\\wads\\a.wad", "", "b.wad", ""};

    // Only worldspawn hands its wad list to the texture source, whether the pair comes after the
    // class name or before it. A func_wall with the same pair hands none.
    MapReader after = read("{\n\"classname\" \"worldspawn\"\n" + pair + "}\n");
    EXPECT_EQ(test::memory_source(after.texture_source()).handed_wads, names);
    // TrenchBroom's order: the pair before the class name.
    MapReader before = read("{\n" + pair + "\"classname\" \"worldspawn\"\n}\n");
    EXPECT_EQ(test::memory_source(before.texture_source()).handed_wads, names);
    // Both orders store the same property value.
    EXPECT_EQ(*before.entities[0]->properties.get("wad"),
              *after.entities[0]->properties.get("wad"));
    MapReader other = read("{\n\"classname\" \"func_wall\"\n" + pair + "}\n");
    EXPECT_TRUE(test::memory_source(other.texture_source()).handed_wads.empty());
}

TEST_F(MapReaderTest, MalformedLinesEndTheRunWithTheirMessages) {
    // A complete plane line of 31 tokens, which the cases cut or pad.
    const std::string good = "( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) brick " + AXES;
    struct Case {
        std::string name;
        std::string file;
        std::string message;
    };
    const std::string quake = "( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) brick 0 0 0 1 1";
    // Dropping the trailing " 1" leaves 30 tokens, adding one gives 32, and the Quake form, with
    // five plain numbers after the name, has 21. Each message quotes the line trimmed of its
    // surrounding whitespace. A key-value line with more than four quotes lists its pieces split
    // at the quotes, each in quotes, with backslashes doubled and tabs and control bytes escaped.
    const std::vector<Case> cases{
        {"30 tokens", "{\n{\n" + good.substr(0, good.size() - 2) + "\n}\n}\n",
         "Unexpected face data: " + good.substr(0, good.size() - 2)},
        {"32 tokens", "{\n{\n  " + good + " 1\t\n}\n}\n", "Unexpected face data: " + good + " 1"},
        {"21 tokens", "{\n{\n" + quake + "\n}\n}\n", "Unexpected face data: " + quake},
        {"blank line in a brush", "{\n{\n" + good + "\n  \n}\n}\n", "Unexpected face data: "},
        {"text in a brush", "{\n{\npatchDef2\n}\n}\n", "Unexpected face data: patchDef2"},
        {"text in an entity", "{\n\"classname\" \"x\"\n  junk here \n}\n",
         "Unexpected entity data: junk here"},
        {"blank line in an entity", "{\n\n}\n", "Unexpected entity data: "},
        {"more than four quotes", "{\n\"target\" \"a\" \"b\"\n}\n",
         "Invalid keyvalue: ['', 'target', ' ', 'a', ' ', 'b', '']."},
        {"quotes, backslashes and tabs in pieces", "{\n\"it's\" \"C:\\maps\"\t\"\x01\" \n}\n",
         "Invalid keyvalue: ['', \"it's\", ' ', 'C:\\\\maps', '\\t', '\\x01', '']."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.file), c.message);
    }
}

TEST_F(MapReaderTest, OurErrorsNameTheFileAndLine) {
    // Messages name the level by the native form of its path.
    const std::string file = to_native(map_path);
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> parts;
    };
    std::string many_planes;
    // 513 identical plane lines, on the level's third to 515th lines. The error is expected on the
    // 515th, the first plane past 512.
    for (int i = 0; i < 513; ++i) {
        many_planes += plane_line({0, 0, 64}, {0, 64, 64}, {64, 64, 64}, "brick");
    }
    // A key-value line with only two quotes is quoted whole in its error. A bad number is named in
    // single quotes, whether it stands in a point or among the texture fields. In the zero-scale
    // case only the first plane line is followed by a line that starts "( 64", which is the +x
    // face, so only that line gets an x scale of 0. The points (0, 0, 0), (1, 1, 1), (2, 2, 2) lie
    // on one line.
    const std::vector<Case> cases{
        {"too many planes",
         "{\n{\n" + many_planes + "}\n}\n",
         {file + " line 515: ", "512 planes"}},
        {"two quotes",
         "{\n\"classname\" \"worldspawn\"\n\"key\" value\n}\n",
         {file + " line 3: ", "\"key\" value"}},
        {"bad number",
         "{\n{\n( 0 0 64 ) ( 0 64 64 ) ( 64 6x4 64 ) brick " + AXES + "\n}\n}\n",
         {file + " line 3: ", "'6x4'"}},
        {"bad axis number",
         "{\n{\n( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) brick [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 one\n}\n}\n",
         {file + " line 3: ", "'one'"}},
        {"zero scale",
         "{\n{\n" +
             replace_all(cube_planes(), "[ 0 -1 0 0 ] 0 1 1\n( 64", "[ 0 -1 0 0 ] 0 0 1\n( 64") +
             "}\n}\n",
         {file + " line 3: ", "brick", "scale of 0"}},
        {"points on one line",
         "{\n{\n" + plane_line({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, "brick") + "}\n}\n",
         {file + " line 3: ", "one line"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = error_of(c.text);
        // Each part must appear somewhere in the message. When one is missing, the whole message
        // is printed.
        for (const std::string& part : c.parts) {
            EXPECT_NE(message.find(part), std::string::npos) << message;
        }
    }
}

// The real texture search refuses names that cannot be a file of the output folder.
TEST_F(MapReaderTest, TextureNamesTheSearchRefusesNameTheLine) {
    // Reads through the real texture search, which needs the level as a file in the temporary
    // folder.
    const auto with_files = [&](const std::string& level) { return read_with_files(level); };
    const std::string file = to_native(folder() / "level.map");
    const std::string unsafe = error_of("{\n{\n" + cube_planes("../brick") + "}\n}\n", with_files);
    // rfind at position 0 checks that the message starts with the file and the line.
    EXPECT_EQ(unsafe.rfind(file + " line 3: ", 0), 0U) << unsafe;
    EXPECT_NE(unsafe.find("'../brick'"), std::string::npos) << unsafe;
#ifndef _WIN32
    const std::string message =
        error_of("{\n{\n" + cube_planes(std::string(300, 't')) + "}\n}\n", with_files);
    EXPECT_EQ(message.rfind(file + " line 3: ", 0), 0U) << message;
#endif
}

// A plane line's texture is checked once its points are read, before its texture's fields
// and its plane: a line malformed after the name has its texture checked first.
TEST_F(MapReaderTest, PlaneLinesHaveTheirTextureCheckedAfterTheirPoints) {
    // The texture source records each name it checks. The record's handle is taken before the
    // textures are moved into the reader and read afterwards. Any Error from reading is dropped,
    // since only the checks matter here.
    const auto checks = [&](const std::string& line) {
        LevelTextures textures = test::textures_in_memory(images);
        const auto checked = test::memory_source(*textures.source).checks;
        try {
            (void)MapReader(map_path, output, std::move(textures), "{\n{\n" + line + "}\n}\n");
        } catch (const Error&) {
        }
        return *checked;
    };
    const std::vector<std::string> stone{"stone"};
    // A bad point number ends the line before its texture is checked. A bad texture-field number,
    // or points on one line, comes after the check. Six plane lines with the same texture give a
    // single check.
    EXPECT_TRUE(checks("( 0 0 64 ) ( 0 64 64 ) ( 64 6x4 64 ) stone " + AXES + "\n").empty());
    EXPECT_EQ(checks("( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) stone [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 x\n"),
              stone);
    EXPECT_EQ(checks(plane_line({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, "stone")), stone);
    EXPECT_EQ(checks(cube_planes("stone")), stone);
}

TEST(PlaneLine, RecordOfItsText) {
    const std::optional<PlaneTokens> tokens =
        plane_tokens("( 1 2 3 ) ( 4 5 6 ) ( 7 8 9.5 ) {fence [ 0 1 0 -8 ] [ 0 0 -1 4.5 ] 30 0.5 2");
    ASSERT_TRUE(tokens.has_value());
    const std::array<Vector3D, 3> points = plane_points(*tokens);
    EXPECT_TRUE(points[0].same({1, 2, 3}));
    EXPECT_TRUE(points[1].same({4, 5, 6}));
    EXPECT_TRUE(points[2].same({7, 8, 9.5}));
    EXPECT_EQ(plane_texture_name(*tokens), "{fence");
    const Texture texture = plane_texture(*tokens);
    EXPECT_EQ(texture.name, "{fence");
    EXPECT_TRUE(texture.rightaxis.same({0, 1, 0}));
    EXPECT_EQ(texture.shiftx, -8.0);
    EXPECT_TRUE(texture.downaxis.same({0, 0, -1}));
    EXPECT_EQ(texture.shifty, 4.5);
    EXPECT_EQ(texture.angle, 30.0);
    EXPECT_EQ(texture.scalex, 0.5);
    EXPECT_EQ(texture.scaley, 2.0);
    // Parsing a line gives no image size, so width and height stay 0.
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    // Not a Valve-220 plane: nothing. A bad number: the error names it.
    EXPECT_FALSE(plane_tokens("( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) a 0 0 0 1 1").has_value());
    EXPECT_FALSE(plane_tokens("").has_value());
    const auto bad =
        plane_tokens("( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) a [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 one");
    ASSERT_TRUE(bad.has_value());
    // Tokens are still returned for a line whose texture fields hold a bad number. Its points
    // parse, and only plane_texture throws, naming the token.
    EXPECT_EQ(plane_points(*bad)[2].z, 9.0);
    try {
        (void)plane_texture(*bad);
        ADD_FAILURE() << "no error";
    } catch (const ParseError& error) {
        EXPECT_NE(std::string(error.what()).find("'one'"), std::string::npos) << error.what();
    }
}

// Reading goes on past a missing image, so that one run names every missing texture; the
// run then ends on the first. An error later in the file still ends it as that error.
TEST_F(MapReaderTest, MissingTexturesAreAllNamedBeforeTheRunEnds) {
    // A brush of the 64-unit cube with one texture on every face.
    const auto brush = [](const std::string& texture) {
        return "{\n" + cube_planes(texture) + "}\n";
    };
    struct Case {
        std::string name;
        std::string level;
        std::string error;
        std::vector<std::string> list; // the lines of the list, if any
    };
    // With one missing texture no list is logged. Several give the error of the first, stone, and
    // a list of three, since stone is met twice. A bad line after a missing texture ends the run
    // with the line's own error.
    const std::vector<Case> cases{
        {"one",
         "{\n" + brush("stone") + brush("brick") + "}\n",
         "Could not find texture stone",
         {}},
        {"several",
         "{\n" + brush("stone") + brush("brick") + brush("moss") + brush("stone") + brush("sand") +
             "}\n",
         "Could not find texture stone",
         {"WARNING 3 textures are missing: stone, moss, sand"}},
        {"then a bad line",
         "{\n" + brush("stone") + "{\n( 1 2 3 ) oops\n}\n}\n",
         "Unexpected face data: ( 1 2 3 ) oops",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures the lines logged under "base_classes", where the list of missing textures is
        // written.
        const test::LogCapture log{"base_classes"};
        std::string error = "(no error)";
        bool missing = false;
        try {
            (void)read(c.level);
        } catch (const MissingTextureException& thrown) {
            error = thrown.what();
            missing = true;
        } catch (const Error& thrown) {
            error = thrown.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The list is compared whole, so a case expecting none must log nothing there.
        EXPECT_EQ(missing, c.error.starts_with("Could not find"));
        EXPECT_EQ(log.lines, c.list);
    }
}

TEST_F(MapReaderTest, NullPlanesShapeTheBrushAndClipFacesStayOutOfItsPolygons) {
    // Bottom face textured CLIP, top face NULL.
    const std::string planes =
        box_planes({0, 0, 0}, {64, 64, 64}, {"brick", "brick", "brick", "brick", "CLIP", "NULL"});
    const MapReader reader = read("{\n\"classname\" \"worldspawn\"\n{\n" + planes + "}\n}\n");
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    // The NULL face is left out of the faces, but its plane still cuts the side faces at height
    // 64, as the bounds show.
    ASSERT_EQ(brush.faces().size(), 5U);
    const BaseFace* clip = face_with_normal(brush, {0, 0, -1});
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->texture().name, "CLIP");
    EXPECT_EQ(clip->texture().width, 16);
    EXPECT_EQ(clip->texture().height, 16);
    // The CLIP face keeps its image size and its own two triangles.
    EXPECT_EQ(clip->polygons().size(), 2U);
    EXPECT_EQ(face_with_normal(brush, {0, 0, 1}), nullptr);
    // Points count the five kept faces at four corners each. all_polygons leaves out the CLIP
    // face's two triangles and keeps the four brick faces' eight.
    EXPECT_EQ(brush.all_points().size(), 5U * 4U);
    EXPECT_EQ(brush.all_polygons().size(), 4U * 2U);
    EXPECT_TRUE(brush.bounds().max.same({64, 64, 64}));
    // Each texture is checked once, in the order first met.
    EXPECT_EQ(reader.checked, (std::vector<std::string>{"brick", "CLIP", "NULL"}));
    EXPECT_FALSE(reader.missing_textures);
}

TEST_F(MapReaderTest, PlanesMeetingFewerThanThreeCornersGiveNoFace) {
    const std::string planes =
        cube_planes() +
        // Far outside the cube: bounds nothing.
        plane_line({0, 0, 128}, {0, 64, 128}, {64, 64, 128}, "brick") +
        // Through the top east edge at 45 degrees: touches the cube along that edge only.
        plane_line({64, 0, 64}, {64, 64, 64}, {80, 64, 48}, "brick");
    const test::LogCapture log{"map_reader"};
    const MapReader reader = read("{\n{\n" + planes + "}\n}\n");
    EXPECT_EQ(reader.entities.at(0)->brushes.at(0)->faces().size(), 6U);
    // Three log lines are expected. The plane on the level's ninth line meets no corner and the
    // one on the tenth meets two; neither adds a face, so the cube keeps six.
    ASSERT_EQ(log.lines.size(), 3U);
    EXPECT_NE(log.lines[0].find("line 9: the plane textured brick meets 0 distinct corners"),
              std::string::npos)
        << log.lines[0];
    EXPECT_NE(log.lines[1].find("line 10: the plane textured brick meets 2 distinct corners"),
              std::string::npos)
        << log.lines[1];
}

TEST_F(MapReaderTest, CubeTopFaceTrianglesShareItsVertexRecords) {
    const MapReader reader = read("{\n{\n" + cube_planes() + "}\n}\n");
    const BaseFace* top = face_with_normal(*reader.entities.at(0)->brushes.at(0), {0, 0, 1});
    ASSERT_NE(top, nullptr);
    // The top face's corners all lie at height 64 and run counter-clockwise seen from above,
    // checked by the turn at each run of three consecutive corners. The vertex records follow the
    // points in the same order.
    const std::vector<Vector3D>& points = top->points();
    ASSERT_EQ(points.size(), 4U);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].z, 64.0);
        const Vector3D& p = points[i];
        const Vector3D& q = points[(i + 1) % 4];
        const Vector3D& r = points[(i + 2) % 4];
        EXPECT_GT((q - p).cross(r - q).z, 0.0); // counter-clockwise seen from above
        EXPECT_TRUE(top->vertices()[i].v.same(p));
    }
    ASSERT_EQ(top->polygons().size(), 2U);
    // Triangles refer to vertex records by pointer. Each pointer must fall inside the face's own
    // four records, and the two triangles together use all four.
    const Vertex* first = top->vertices().data();
    std::set<const Vertex*> used;
    for (const Polygon& polygon : top->polygons()) {
        EXPECT_EQ(polygon.texture, "brick");
        ASSERT_EQ(polygon.vertices.size(), 3U);
        for (const Vertex* vertex : polygon.vertices) {
            EXPECT_TRUE(vertex >= first && vertex < first + 4);
            used.insert(vertex);
        }
    }
    EXPECT_EQ(used.size(), 4U);
}

TEST_F(MapReaderTest, TextureCoordinatesFollowTheProjection) {
    Texture texture;
    texture.name = "wall";
    texture.rightaxis = {1, 0, 0};
    texture.shiftx = 32;
    texture.downaxis = {0, 0, -1};
    texture.shifty = 16;
    texture.angle = 45; // takes no part
    texture.scalex = 0.5;
    texture.scaley = 2;
    texture.width = 128;
    texture.height = 64;
    // Five corners with (10, 20, 30) given twice. The face keeps four vertices.
    const std::vector<Vector3D> corners{
        {10, 20, 30}, {10, 20, 94}, {74, 20, 30}, {10, 20, 30}, {74, 20, 94}};
    // Called directly, with no level, for a face whose normal is (0, -1, 0).
    const auto cut = MapReader::Face::in_angular_order(corners, texture, {0, -1, 0});
    ASSERT_NE(cut, nullptr);
    const MapReader::Face& face = *cut;
    ASSERT_EQ(face.vertices().size(), 4U);
    const auto at =
        std::find_if(face.vertices().begin(), face.vertices().end(), [](const Vertex& v) {
            return v.v.same({10, 20, 30});
        });
    ASSERT_NE(at, face.vertices().end());
    // u = 10 / 128 / 0.5 + 32 / 128 = 0.15625 + 0.25 = 0.40625, from x along the right axis. v =
    // -(-30 / 64 / 2 + 16 / 64) = -(-0.234375 + 0.25) = -0.015625, from z along the down axis (0,
    // 0, -1).
    EXPECT_EQ(at->t.x, 0.40625);
    EXPECT_EQ(at->t.y, -0.015625);
    EXPECT_EQ(at->t.z, 0.0);
    EXPECT_TRUE(at->n.same({0, -1, 0}));
    EXPECT_EQ(face.polygons().size(), 2U);
}

TEST_F(MapReaderTest, ImageSizeComesFromTheTextureFile) {
    // brick gets an image of its usual size and wide a 128 by 64 one. The face takes the file's
    // size, and the image is copied into the output folder.
    write_image("brick", 16, 16);
    write_image("wide", 128, 64);
    const MapReader reader = read_with_files("{\n{\n" + cube_planes("wide") + "}\n}\n");
    const BaseFace& face = *reader.entities.at(0)->brushes.at(0)->faces().at(0);
    EXPECT_EQ(face.texture().width, 128);
    EXPECT_EQ(face.texture().height, 64);
    EXPECT_TRUE(fs::exists(folder() / "out" / "wide.bmp"));
}

TEST_F(MapReaderTest, TextConstructorReadsLikeTheFile) {
    const std::string text = "{\n\"classname\" \"worldspawn\"\n{\n" + cube_planes() + "}\n}\n";
    // The same text is read from a file and from memory. The text constructor opens nothing, so
    // its path need not exist, while the file constructor throws FileNotFoundError for a missing
    // file.
    const MapReader from_file(write_map(text), output, test::textures_in_memory(images));
    const MapReader from_text(folder() / "elsewhere.map", output, test::textures_in_memory(images),
                              text);
    ASSERT_EQ(from_text.entities.size(), 1U);
    EXPECT_EQ(from_text.entities[0]->raw(), from_file.entities[0]->raw());
    EXPECT_THROW(MapReader(folder() / "absent.map", output, test::textures_in_memory(images)),
                 FileNotFoundError);
}

// ---- real levels --------------------------------------------------------------------------

const fs::path REAL_MAPS = test::realworld_folder("map");

// The texture names of a map's plane lines (token 15 of 31).
std::set<std::string> texture_names(const std::string& text) {
    std::set<std::string> names;
    // A lone CR line end becomes LF. A CRLF end becomes two LFs, which only adds blank lines.
    const std::string lines = replace_all(text, "\r", "\n");
    for (const std::string_view line : split(lines, '\n')) {
        const auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && tokens[0] == "(") {
            names.emplace(tokens[15]);
        }
    }
    return names;
}

std::string read_text(const fs::path& path) {
    // Reads the whole file as bytes, keeping its line ends.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every edge of the brush's triangles is met once in each direction (corners compared by
// tolerance), so the triangles close the brush's surface.
void expect_closed(const BaseBrush& brush, const std::string& where) {
    // Corners met so far. A point near one of them gets that corner's index; otherwise it is
    // appended. So corners within tolerance count as one.
    std::vector<Vector3D> corners;
    const auto id = [&](const Vector3D& p) {
        const auto found = std::find_if(corners.begin(), corners.end(),
                                        [&](const Vector3D& q) { return q.near(p); });
        if (found != corners.end()) {
            return static_cast<std::size_t>(found - corners.begin());
        }
        corners.push_back(p);
        return corners.size() - 1;
    };
    // Counts each directed edge a to b over all triangles of all faces.
    std::map<std::pair<std::size_t, std::size_t>, int> edges;
    for (const auto& face : brush.faces()) {
        for (const Polygon& polygon : face->polygons()) {
            for (std::size_t i = 0; i < 3; ++i) {
                const std::size_t a = id(polygon.vertices[i]->v);
                const std::size_t b = id(polygon.vertices[(i + 1) % 3]->v);
                ++edges[{a, b}];
            }
        }
    }
    // A closed surface uses each edge once each way, so each edge's count must equal the count of
    // its reverse.
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        ASSERT_TRUE(back != edges.end() && back->second == count)
            << where << ": edge " << corners[edge.first].text() << " - "
            << corners[edge.second].text() << " is not closed";
    }
}

// The level with every skip texture renamed to "stand_in", so that no face is dropped and
// every brush must close.
std::string without_skip_faces(const std::string& text) {
    std::string out;
    // Plane lines with a skip texture are rebuilt from their tokens with single spaces and a
    // trailing space; every other line is copied as it stands. CR becomes LF first, so the line
    // numbers of CRLF files change in the result.
    const std::string lines = replace_all(text, "\r", "\n");
    for (const std::string_view line : split(lines, '\n')) {
        auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && skip_face(tokens[15])) {
            tokens[15] = "stand_in";
            for (const std::string_view token : tokens) {
                out.append(token).append(" ");
            }
        } else {
            out.append(line);
        }
        out.append("\n");
    }
    return out;
}

// ---- faces cut along the convex hull of their corners ------------------------------------

const fs::path MAP_FIXTURES = fs::path(BRUSHCAST_TEST_DATA) / "fixtures" / "map";

// "(x, y, z)" with the shortest text of each number, as a triangulation failure lists them.
std::string triple(const Vector3D& p) {
    return "(" + float_text(p.x) + ", " + float_text(p.y) + ", " + float_text(p.z) + ")";
}

std::vector<std::string> triples(std::span<const Vector3D> points) {
    std::vector<std::string> texts;
    for (const Vector3D& p : points) {
        texts.push_back(triple(p));
    }
    return texts;
}

std::vector<std::string> warnings(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
        // Keeps only warning lines, so other log lines leave the comparisons untouched.
        if (line.starts_with("WARNING ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The lines that the reader's warnings name in the file at `path`.
std::set<std::size_t> warned_lines(const test::LogCapture& log, const fs::path& path) {
    // Takes the number between the prefix and the first ':' after it. Lines that name another file
    // are ignored.
    const std::string prefix = "WARNING " + to_native(path) + " line ";
    std::set<std::size_t> lines;
    for (const std::string& line : log.lines) {
        if (line.starts_with(prefix)) {
            const std::string_view rest = std::string_view(line).substr(prefix.size());
            lines.insert(static_cast<std::size_t>(parse_integer(rest.substr(0, rest.find(':')))));
        }
    }
    return lines;
}

std::string hull_warning(const fs::path& map, std::size_t line, const std::string& texture,
                         std::size_t corners, std::size_t kept) {
    // The exact warning the reader writes for a face cut along its hull, with the number of
    // corners the face met and how many the hull kept.
    return "WARNING " + to_native(map) + " line " + std::to_string(line) + ": the face textured " +
           texture + " (" + std::to_string(corners) +
           " corners) could not be triangulated in angular order; it was cut along the convex "
           "hull of its corners (" +
           std::to_string(kept) + " on the hull)";
}

// The plane of a plane line, as the reader builds it.
Plane plane_of(std::string_view line) {
    // Points start at tokens 1, 6 and 11, each after its "(". Only the texture name is filled in.
    const auto tokens = split_whitespace(line);
    const auto point = [&](std::size_t i) {
        return Vector3D(parse_double(tokens[i]), parse_double(tokens[i + 1]),
                        parse_double(tokens[i + 2]));
    };
    const std::array points{point(1), point(6), point(11)};
    Texture texture;
    texture.name = tokens[15];
    return Plane(points, std::move(texture));
}

// The face whose plane is written on the given line (counted from 1) of the text.
const BaseFace* face_of_line(const BaseBrush& brush, const std::string& text, std::size_t line) {
    // Lines are counted from 1, as in warnings. The face is matched with same(), unlike the near()
    // of face_with_normal, against a plane built as the reader builds it.
    const Plane plane = plane_of(split(text, '\n').at(line - 1));
    for (const auto& face : brush.faces()) {
        if (face->normal().same(plane.normal)) {
            return face.get();
        }
    }
    return nullptr;
}

// Every triangle of the face lies on the face's plane, turns counter-clockwise around its
// normal and is made of the face's own vertex records.
void expect_on_plane(const BaseFace& face) {
    const Vector3D& normal = face.normal();
    // d is the plane's offset, taken from the first corner. Every vertex must lie within 1e-9 of
    // it.
    const double d = normal.dot(face.points().at(0));
    const Vertex* first = face.vertices().data();
    for (const Polygon& polygon : face.polygons()) {
        ASSERT_EQ(polygon.vertices.size(), 3U);
        for (const Vertex* vertex : polygon.vertices) {
            EXPECT_TRUE(vertex >= first && vertex < first + face.vertices().size());
            EXPECT_NEAR(normal.dot(vertex->v), d, 1e-9) << triple(vertex->v);
        }
        const Vector3D& p = polygon.vertices[0]->v;
        const Vector3D& q = polygon.vertices[1]->v;
        const Vector3D& r = polygon.vertices[2]->v;
        // The cross product of two consecutive edges must point along the normal by more than
        // EPSILON, so a triangle with no area fails too.
        EXPECT_GT((q - p).cross(r - q).dot(normal), EPSILON);
    }
}

// The face's corners, one vertex each with its texture coordinate, and the triangles cut from
// them in order.
void expect_hull_face(const BaseFace& face, const std::vector<std::string>& points,
                      const std::vector<std::vector<std::string>>& triangles) {
    // Corners are compared as texts, in the face's order.
    EXPECT_EQ(triples(face.points()), points);
    ASSERT_EQ(face.vertices().size(), face.points().size());
    for (std::size_t i = 0; i < face.points().size(); ++i) {
        const Vertex& vertex = face.vertices()[i];
        const Vector3D& p = face.points()[i];
        EXPECT_TRUE(vertex.v.same(p));
        const Texture& t = face.texture();
        const auto w = static_cast<double>(t.width);
        const auto h = static_cast<double>(t.height);
        // Texture coordinates must match exactly: the projection onto the right or down axis,
        // divided by image size and scale, plus the shift over the size, with v negated.
        EXPECT_EQ(vertex.t.x, p.dot(t.rightaxis) / w / t.scalex + t.shiftx / w);
        EXPECT_EQ(vertex.t.y, -(p.dot(t.downaxis) / h / t.scaley + t.shifty / h));
        EXPECT_TRUE(vertex.n.same(face.normal()));
    }
    ASSERT_EQ(face.polygons().size(), triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        std::vector<std::string> corners;
        for (const Vertex* vertex : face.polygons()[i].vertices) {
            corners.push_back(triple(vertex->v));
        }
        EXPECT_EQ(corners, triangles[i]) << "triangle " << i;
    }
    expect_on_plane(face);
}

TEST_F(MapReaderTest, NearTwinCornersAreCutAlongTheirHullWithAWarning) {
    // The bottom's corners (0, 0, 0) and (-0.001, 0, 0) fold its angular order; along the
    // hull the first lies on an edge and is dropped.
    add_texture("rock", 16, 16);
    const std::string text = read_text(MAP_FIXTURES / "near_twin_corners.map");
    const test::LogCapture log{"map_reader"};
    const MapReader reader = read(text);
    // One warning, for the bottom plane on the fixture's seventh line: four corners, three on the
    // hull.
    EXPECT_EQ(warnings(log), (std::vector<std::string>{hull_warning(map_path, 7, "rock", 4, 3)}));
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    EXPECT_EQ(brush.faces().size(), 6U);
    const BaseFace* bottom = face_of_line(brush, text, 7);
    ASSERT_NE(bottom, nullptr);
    // The three hull corners make a single triangle in the order of the face's points. Signed
    // zeros appear as written.
    expect_hull_face(*bottom, {"(-0.001, -0.0, -0.0)", "(0.001, 64.0, 0.0)", "(256.0, 64.0, -0.0)"},
                     {{"(-0.001, -0.0, -0.0)", "(0.001, 64.0, 0.0)", "(256.0, 64.0, -0.0)"}});
}

TEST_F(MapReaderTest, CornerClustersNearAnApexAreCutAlongTheirHull) {
    // The sides of the cone miss its apex by up to 0.001: five faces get two or three corners
    // there, of which their hull keeps one.
    add_texture("bark", 16, 16);
    const std::string text = read_text(MAP_FIXTURES / "octagonal_cone.map");
    const test::LogCapture log{"map_reader"};
    const MapReader reader = read(text);
    // Five of the nine faces warn. The counts give how many corners each face met, of which the
    // hull kept three.
    EXPECT_EQ(warnings(log), (std::vector<std::string>{
                                 hull_warning(map_path, 8, "bark", 4, 3),
                                 hull_warning(map_path, 9, "bark", 5, 3),
                                 hull_warning(map_path, 11, "bark", 5, 3),
                                 hull_warning(map_path, 12, "bark", 4, 3),
                                 hull_warning(map_path, 15, "bark", 5, 3),
                             }));
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    ASSERT_EQ(brush.faces().size(), 9U);
    for (const auto& face : brush.faces()) {
        expect_on_plane(*face);
    }
    // Corners of the line 9 side: two at the base and a cluster of three at the apex,
    // (0.00033, -0.00026, 63.99999999892), (0.00062, 0.00081, 63.9989) and
    // (-0.00081, 0.00062, 63.9989).
    const BaseFace* side = face_of_line(brush, text, 9);
    ASSERT_NE(side, nullptr);
    const std::vector<std::string> hull{
        "(-32.0, 55.4256, 0.0)",
        "(0.00033371093298913075, -0.0002560645954254511, 63.99999999891795)",
        "(16.564400000000003, 61.8193, 0.0)"};
    // Of the apex cluster the hull keeps the corner at (0.00033, -0.00026, 63.99999999892), and
    // the side becomes one triangle.
    expect_hull_face(*side, hull, {hull});
}

TEST_F(MapReaderTest, FaceWithNoAreaEvenAlongItsHullIsLeftOut) {
    // A plane that cuts a corner 0.02 deep off the cube: its face is a triangle too small for
    // the ear test in any order.
    add_texture("chip", 16, 16);
    const test::LogCapture log{"map_reader"};
    // The chip plane is the level's ninth line and passes through (0.02, 0, 0), (0, 0.02, 0) and
    // (0, 0, 0.02).
    const MapReader reader =
        read("{\n{\n" + cube_planes() + "( 0.02 0 0 ) ( 0 0.02 0 ) ( 0 0 0.02 ) chip " + AXES +
             "\n}\n}\n");
    EXPECT_EQ(warnings(log),
              (std::vector<std::string>{"WARNING " + to_native(map_path) +
                                        " line 9: the face textured chip (3 corners) has no area "
                                        "to triangulate, even along the convex hull of its "
                                        "corners; it is left out"}));
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    // The chip face is left out, so only the six brick faces remain.
    ASSERT_EQ(brush.faces().size(), 6U);
    for (const auto& face : brush.faces()) {
        EXPECT_EQ(face->texture().name, "brick");
    }
}

TEST_F(MapReaderTest, RealBrushWithNearTwinCornersIsCutAlongItsHull) {
    // The brush of msr_islesofdread1.map whose plane on line 1821 meets (-64, 1344, -704) and
    // (-63.999, 1344, -704): two neighbouring planes are written through -106.666 and -106.667.
    const fs::path path = REAL_MAPS / "msr_islesofdread1.map";
    // The test is skipped when the real level is absent.
    if (!fs::is_regular_file(path)) {
        GTEST_SKIP() << "no real level at " << path;
    }
    constexpr std::size_t LINE = 1821;
    const std::string level = read_text(path);
    const std::vector<std::string_view> lines = split(level, '\n');
    // Walks back from the warned plane's index to the nearest line whose trimmed text starts with
    // "{", the brush's opening line.
    std::size_t open = LINE - 1; // index of the brush's opening line
    while (!trim(lines.at(open)).starts_with("{")) {
        --open;
    }
    // The brush alone, on the lines it has in the level, so that the warning names line 1821.
    std::string text(open - 1, '\n');
    text.append("{\n");
    std::size_t i = open;
    // Copies through the first line starting with "}", the brush's closing brace; the entity is
    // then closed.
    do {
        text.append(lines.at(i)).append("\n");
    } while (!trim(lines.at(i++)).starts_with("}"));
    text.append("}\n");
    // The brush's texture, added so that no texture is missing.
    add_texture("ARC_ROCKCLIFF", 16, 16);

    const test::LogCapture log{"map_reader"};
    const MapReader reader = read(text);
    EXPECT_EQ(warnings(log),
              (std::vector<std::string>{hull_warning(map_path, LINE, "ARC_ROCKCLIFF", 4, 3)}));
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    EXPECT_EQ(brush.faces().size(), 12U);
    const BaseFace* face = face_of_line(brush, text, LINE);
    ASSERT_NE(face, nullptr);
    const std::vector<std::string> hull{"(-64.00000000000047, 1344.0, -704.0)",
                                        "(15.999999999999632, 1375.9999999999993, -672.0)",
                                        "(-106.66599999999971, 1376.0000000000005, -672.0)"};
    expect_hull_face(*face, hull, {hull});
    expect_closed(brush, "line 1821 brush");
}

// One case per real level file. An empty path is skipped as meaning no levels were found.
class RealMapLevelTest : public MapReaderTest, public ::testing::WithParamInterface<fs::path> {};

// Every brush closes, but for brushes with a face cut along its hull: those lack the corners
// the cut dropped, a thousandth of a unit from the ones it kept, and their faces are checked
// one by one instead. Every warning names a plane line of the level.
TEST_P(RealMapLevelTest, ReadsIntoClosedBrushes) {
    const fs::path& level = GetParam();
    if (level.empty()) {
        GTEST_SKIP() << "no real levels at " << REAL_MAPS;
    }
    const std::string text = read_text(level);
    {
        const test::LogCapture log{"map_reader"};
        const MapReader reader(level, output, test::every_texture_in_memory());
        EXPECT_FALSE(reader.entities.empty());
        EXPECT_FALSE(reader.missing_textures);
    }
    // Second pass, on the text without skip faces, so every brush should close. The file path
    // still names the level in warnings, whose numbers count lines of this rewritten text, the
    // same text split below.
    const std::string whole_text = without_skip_faces(text);
    const test::LogCapture whole_log{"map_reader"};
    const MapReader whole(level, output, test::every_texture_in_memory(), whole_text);
    const std::vector<std::string_view> lines = split(whole_text, '\n');
    std::vector<std::string> hull_planes;
    // Each warned line must be a plane line of the rewritten text. Its text is kept so that its
    // brush can be found.
    for (const std::size_t line : warned_lines(whole_log, level)) {
        ASSERT_LE(line, lines.size());
        EXPECT_TRUE(trim(lines.at(line - 1)).starts_with("(")) << "line " << line;
        hull_planes.emplace_back(lines.at(line - 1));
    }
    std::size_t closed = 0;
    std::size_t with_hull_faces = 0;
    for (const auto& entity : whole.entities) {
        for (const auto& brush : entity->brushes) {
            EXPECT_FALSE(brush->faces().empty());
            const std::string raw = brush->raw();
            // A brush whose raw text holds a warned plane line has a face cut along its hull, so
            // it is only checked face by face.
            if (std::any_of(hull_planes.begin(), hull_planes.end(), [&](const auto& plane) {
                    return raw.find(plane) != std::string::npos;
                })) {
                for (const auto& face : brush->faces()) {
                    expect_on_plane(*face);
                }
                ++with_hull_faces;
                continue;
            }
            expect_closed(*brush, entity->classname);
            ++closed;
        }
    }
    // Brushes with hull faces must be found exactly when there are warnings, and there can be no
    // more of them than warned plane lines.
    EXPECT_EQ(with_hull_faces == 0, hull_planes.empty());
    EXPECT_LE(with_hull_faces, hull_planes.size());
}

// Cases come from the .map files of the real-level folder, named by realworld_case_name.
INSTANTIATE_TEST_SUITE_P(Realworld, RealMapLevelTest,
                         ::testing::ValuesIn(test::realworld_files("map", ".map")),
                         test::realworld_case_name);

// The planes of a level's plane lines.
std::vector<Plane> level_planes(const std::string& text) {
    // Splits at LF only. Lines of 31 tokens that start with "(" are plane lines.
    std::vector<Plane> planes;
    for (const std::string_view line : split(text, '\n')) {
        const auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && tokens[0] == "(") {
            planes.push_back(plane_of(line));
        }
    }
    return planes;
}

// The corner positions of an .smd file's triangles.
std::vector<Triangle> smd_triangles(const fs::path& smd) {
    const std::string text = read_text(smd);
    const std::vector<std::string_view> lines = split_lines(text);
    // The triangle block starts after the line "triangles". Each triangle takes four lines, a
    // material line and three corner lines, until "end" or until fewer than four lines remain.
    auto line = std::find(lines.begin(), lines.end(), "triangles");
    std::vector<Triangle> triangles;
    for (++line; lines.end() - line >= 4 && *line != "end"; line += 4) {
        Triangle triangle;
        for (std::size_t corner = 0; corner < 3; ++corner) {
            // A corner's position is the first three numbers of its second tab-separated field.
            const auto position = split_whitespace(split(line[corner + 1], '\t').at(1));
            triangle[corner] = Vector3D(parse_double(position.at(0)), parse_double(position.at(1)),
                                        parse_double(position.at(2)));
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// Index of a plane on which the triangle lies: its corners within `tolerance`. The search
// starts at `from`, since consecutive triangles mostly come from the same face.
std::optional<std::size_t> plane_of_triangle(const Triangle& triangle,
                                             std::span<const Plane> planes, std::size_t from,
                                             double tolerance) {
    // Tries each plane once, starting at `from` and wrapping round. It returns the first plane
    // whose distance to all three corners is under the tolerance, and nothing when no plane
    // matches or there are no planes.
    for (std::size_t step = 0; step < planes.size(); ++step) {
        const std::size_t i = (from + step) % planes.size();
        if (std::all_of(triangle.begin(), triangle.end(), [&](const Vector3D& corner) {
                return std::fabs(planes[i].distance_to_point(corner)) < tolerance;
            })) {
            return i;
        }
    }
    return std::nullopt;
}

TEST_F(MapReaderTest, LevelsWithFoldingFacesConvertWithStandInTextures) {
    // For each real level: the plane lines expected to warn, each with its texture, the corners it
    // met and the corners the hull kept.
    const struct {
        const char* name;
        std::vector<std::tuple<std::size_t, const char*, std::size_t, std::size_t>> hull_faces;
    } levels[] = {
        {"msr_bly2.map", {{7958, "FORREST", 10, 8}, {7959, "FORREST", 10, 8}}},
        {"msr_islesofdread1.map", {{1821, "ARC_ROCKCLIFF", 4, 3}}},
    };
    // Welding moves a corner by less than EPSILON along each axis, and the file rounds it to
    // six decimals.
    const double tolerance = 2.0 * EPSILON;
    settings.autocompile = false;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        const fs::path path = REAL_MAPS / level.name;
        if (!fs::is_regular_file(path)) {
            GTEST_SKIP() << "no real level at " << path;
        }
        const std::string text = read_text(path);
        const test::TempDir out;
        // A 16 by 16 test image for every texture name of the level, written into the output
        // folder before reading.
        for (const std::string& texture : texture_names(text)) {
            write_bmp8(out / (texture + ".bmp"), test::test_image(16, 16));
        }
        const test::LogCapture log{"map_reader"};
        MapReader reader(path, out.path(), make_level_textures(path, out.path(), settings));
        std::vector<std::string> expected;
        for (const auto& [line, texture, corners, kept] : level.hull_faces) {
            expected.push_back(hull_warning(path, line, texture, corners, kept));
        }
        EXPECT_EQ(warnings(log), expected);

        // process_models must return 0. It gets the level's file stem and writes its .smd files
        // into the output folder, which are read back below.
        ASSERT_EQ(process_models(path_stem(path), out.path(), reader, settings), 0);
        const std::vector<Plane> planes = level_planes(text);
        std::size_t triangles = 0;
        for (const auto& entry : fs::directory_iterator(out.path())) {
            if (entry.path().extension() != ".smd") {
                continue;
            }
            // from restarts for each file, and each match becomes the next search's start.
            std::size_t from = 0;
            for (const Triangle& triangle : smd_triangles(entry.path())) {
                const auto plane = plane_of_triangle(triangle, planes, from, tolerance);
                ASSERT_TRUE(plane) << triple(triangle[0]) << " " << triple(triangle[1]) << " "
                                   << triple(triangle[2]) << " lies on no plane of the level";
                from = *plane;
                ++triangles;
            }
        }
        // Prints the count of checked triangles; more than 1000 must have been checked.
        std::cout << "[          ] " << triangles << " triangles of " << level.name
                  << " lie on planes of the level\n";
        EXPECT_GT(triangles, 1000U);
    }
}

TEST_F(MapReaderTest, QuakeLevelsAreRefused) {
    // Every file in the quake_negative folder must be refused with a ParseError whose message
    // starts with its face data line. The whole test is skipped when the folder is absent.
    const fs::path folder = REAL_MAPS / "quake_negative";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no Quake levels at " << folder;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        try {
            (void)MapReader(entry.path(), output, test::every_texture_in_memory());
            ADD_FAILURE() << "read without error";
        } catch (const ParseError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Unexpected face data: (", 0), 0U)
                << error.what();
        }
    }
}

} // namespace
} // namespace brushcast
