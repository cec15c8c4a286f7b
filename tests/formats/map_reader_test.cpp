#include "app/logutil.hpp"
#include "formats/map_reader.hpp"
#include "geometry/triangulate.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

const std::string AXES = "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1";

std::string point_text(const Vector3D& p) {
    return "( " + general6(p.x) + " " + general6(p.y) + " " + general6(p.z) + " )";
}

std::string plane_line(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3,
                       const std::string& texture, const std::string& axes = AXES) {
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
        corner[static_cast<std::size_t>(axis)] =
            (i % 2 == 0 ? lo : hi)[static_cast<std::size_t>(axis)];
        Vector3D du;
        Vector3D dv;
        du[static_cast<std::size_t>(u)] = 16.0;
        dv[static_cast<std::size_t>(v)] = 16.0;
        text += plane_line(corner + du, corner, corner + dv, textures[i]);
    }
    return text;
}

std::string cube_planes(const std::string& texture = "brick") {
    return box_planes({0, 0, 0}, {64, 64, 64},
                      {texture, texture, texture, texture, texture, texture});
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return out.append(text.substr(start));
}

// Collects the reader's log lines.
class LogCapture {
public:
    LogCapture() {
        set_log_observer([this](const LogRecord& record) {
            if (record.unit == "map_reader") {
                lines.push_back(std::string(level_name(record.level)) + " " + record.message);
            }
        });
    }
    ~LogCapture() { set_log_observer(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines;
};

class MapReaderTest : public ::testing::Test {
protected:
    MapReaderTest() {
        write_texture("brick", 16, 16);
        fs::create_directory(output);
    }

    // Textures live in the map's folder; the resolver copies them to the output folder.
    void write_texture(const std::string& name, int width, int height) {
        write_bmp8(root / (name + ".bmp"), test::test_image(width, height));
    }

    fs::path write_map(const std::string& text) {
        std::ofstream(map_path, std::ios::binary) << text;
        return map_path;
    }

    MapReader read(const std::string& text) { return MapReader(write_map(text), output, settings); }

    // The text of the error that reading the map ends with.
    std::string error_of(const std::string& text) {
        try {
            (void)read(text);
        } catch (const Error& error) {
            return error.what();
        }
        return "(no error)";
    }

    test::TempDir root;
    fs::path output = root / "out";
    fs::path map_path = root / "level.map";
    Settings settings;
};

const BaseFace* face_with_normal(const BaseBrush& brush, const Vector3D& normal) {
    for (const auto& face : brush.faces()) {
        if (face->normal() == normal) {
            return face.get();
        }
    }
    return nullptr;
}

class MapLineEndsTest : public MapReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MapLineEndsTest, KeepsEntityTextsAndPassesOverLinesOutside) {
    const std::string planes = cube_planes();
    const std::string world = "\"classname\" \"worldspawn\"\n"
                              "  // brush 0, indented\n"
                              "{ // brush opening lines are kept whole\n" +
                              planes + "}\n}\n";
    const std::string player = "\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n";
    const std::string file =
        "// Game: Half-Life\njunk outside\n\n{ // entity 0\n" + world + "}\n\n   \n{\n" + player;
    const MapReader reader = read(replace_all(file, "\n", GetParam()));

    ASSERT_EQ(reader.entities.size(), 2U);
    EXPECT_EQ(reader.entities[0]->raw(), "{\n" + world);
    EXPECT_EQ(reader.entities[1]->raw(), "{\n" + player);
    ASSERT_EQ(reader.entities[0]->brushes.size(), 1U);
    const BaseBrush& brush = *reader.entities[0]->brushes[0];
    EXPECT_EQ(brush.raw(), "{\n" + planes + "}\n");
    EXPECT_EQ(brush.faces().size(), 6U);
    EXPECT_EQ(brush.all_polygons().size(), 12U);
    EXPECT_EQ(reader.kind(), ReaderKind::Map);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, MapLineEndsTest, ::testing::Values("\n", "\r\n", "\r"));

TEST_F(MapReaderTest, FileEndingInsideAnEntityKeepsWhatWasRead) {
    const std::string planes = cube_planes();
    const std::string body =
        "\"classname\" \"worldspawn\"\n{\n" + planes.substr(0, planes.size() - 1);
    const MapReader reader = read("{\n" + body);
    ASSERT_EQ(reader.entities.size(), 1U);
    EXPECT_EQ(reader.entities[0]->raw(), "{\n" + body);
    ASSERT_EQ(reader.entities[0]->brushes.size(), 1U);
    EXPECT_EQ(reader.entities[0]->brushes[0]->faces().size(), 6U);

    const MapReader cut = read("{\n\"classname\" \"func_wall\"");
    ASSERT_EQ(cut.entities.size(), 1U);
    EXPECT_EQ(cut.entities[0]->raw(), "{\n\"classname\" \"func_wall\"");
    EXPECT_EQ(cut.entities[0]->classname, "func_wall");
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
    EXPECT_EQ(entity.classname, "worldspawn");
    const std::vector<std::pair<std::string, std::string>> expected{{"classname", "Worldspawn"},
                                                                    {"message", "hello world"},
                                                                    {"target", "door1"},
                                                                    {"a", "3"},
                                                                    {"b", "2"},
                                                                    {"three quotes", "the rest"},
                                                                    {"", ""}};
    EXPECT_EQ(entity.properties.items(), expected);
}

TEST_F(MapReaderTest, WorldspawnWadListIsHandedOnOnlyAfterTheClassName) {
    // Packages outside the map's folder, so only the map's list can name them.
    fs::create_directory(root / "wads");
    const fs::path wad = root / "wads" / "a.wad";
    std::ofstream(wad) << "not opened";
    const std::string pair =
        "\"wad\" \"" + to_native(wad) + ";;" + to_native(root / "wads" / "missing.wad") + ";\"\n";
    const std::vector<fs::path> kept{wad};

    MapReader after = read("{\n\"classname\" \"worldspawn\"\n" + pair + "}\n");
    EXPECT_EQ(after.wadhandler.get_wad_list(), kept);
    MapReader before = read("{\n" + pair + "\"classname\" \"worldspawn\"\n}\n");
    EXPECT_TRUE(before.wadhandler.get_wad_list().empty());
    EXPECT_EQ(*before.entities[0]->properties.get("wad"),
              *after.entities[0]->properties.get("wad"));
    MapReader other = read("{\n\"classname\" \"func_wall\"\n" + pair + "}\n");
    EXPECT_TRUE(other.wadhandler.get_wad_list().empty());
}

TEST_F(MapReaderTest, MalformedLinesEndTheRunWithTheirMessages) {
    const std::string good = "( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) brick " + AXES;
    struct Case {
        std::string name;
        std::string file;
        std::string message;
    };
    const std::string quake = "( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 ) brick 0 0 0 1 1";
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
    const std::string file = to_native(map_path);
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> parts;
    };
    std::string many_planes;
    for (int i = 0; i < 513; ++i) {
        many_planes += plane_line({0, 0, 64}, {0, 64, 64}, {64, 64, 64}, "brick");
    }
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
        {"unsafe texture name",
         "{\n{\n" + cube_planes("../brick") + "}\n}\n",
         {file + " line 3: ", "'../brick'"}},
        {"points on one line",
         "{\n{\n" + plane_line({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, "brick") + "}\n}\n",
         {file + " line 3: ", "one line"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = error_of(c.text);
        for (const std::string& part : c.parts) {
            EXPECT_NE(message.find(part), std::string::npos) << message;
        }
    }
}

#ifndef _WIN32
TEST_F(MapReaderTest, TextureNameTheFileSystemRefusesNamesTheLine) {
    const std::string message = error_of("{\n{\n" + cube_planes(std::string(300, 't')) + "}\n}\n");
    EXPECT_EQ(message.rfind(to_native(map_path) + " line 3: ", 0), 0U) << message;
}
#endif

TEST_F(MapReaderTest, MissingTextureEndsTheRunAsMissing) {
    try {
        (void)read("{\n{\n" + cube_planes("stone") + "}\n}\n");
        FAIL() << "expected MissingTextureException";
    } catch (const MissingTextureException& error) {
        EXPECT_STREQ(error.what(), "Could not find texture stone");
    }
}

TEST_F(MapReaderTest, NullPlanesShapeTheBrushAndClipFacesStayOutOfItsPolygons) {
    const std::string planes =
        box_planes({0, 0, 0}, {64, 64, 64}, {"brick", "brick", "brick", "brick", "CLIP", "NULL"});
    const MapReader reader = read("{\n\"classname\" \"worldspawn\"\n{\n" + planes + "}\n}\n");
    const BaseBrush& brush = *reader.entities.at(0)->brushes.at(0);
    ASSERT_EQ(brush.faces().size(), 5U);
    const BaseFace* clip = face_with_normal(brush, {0, 0, -1});
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->texture().name, "CLIP");
    EXPECT_EQ(clip->texture().width, 16);
    EXPECT_EQ(clip->texture().height, 16);
    EXPECT_EQ(clip->polygons().size(), 2U);
    EXPECT_EQ(face_with_normal(brush, {0, 0, 1}), nullptr);
    EXPECT_EQ(brush.all_points().size(), 5U * 4U);
    EXPECT_EQ(brush.all_polygons().size(), 4U * 2U);
    EXPECT_TRUE(brush.bounds().max.same({64, 64, 64}));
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
    const LogCapture log;
    const MapReader reader = read("{\n{\n" + planes + "}\n}\n");
    EXPECT_EQ(reader.entities.at(0)->brushes.at(0)->faces().size(), 6U);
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
    const std::vector<Vector3D> corners{
        {10, 20, 30}, {10, 20, 94}, {74, 20, 30}, {10, 20, 30}, {74, 20, 94}};
    const MapReader::Face face(corners, texture, {0, -1, 0});
    ASSERT_EQ(face.vertices().size(), 4U);
    const auto at =
        std::find_if(face.vertices().begin(), face.vertices().end(), [](const Vertex& v) {
            return v.v.same({10, 20, 30});
        });
    ASSERT_NE(at, face.vertices().end());
    EXPECT_EQ(at->t.x, 0.40625);
    EXPECT_EQ(at->t.y, -0.015625);
    EXPECT_EQ(at->t.z, 0.0);
    EXPECT_TRUE(at->n.same({0, -1, 0}));
    EXPECT_EQ(face.polygons().size(), 2U);
}

TEST_F(MapReaderTest, ImageSizeComesFromTheTextureFile) {
    write_texture("wide", 128, 64);
    const MapReader reader = read("{\n{\n" + cube_planes("wide") + "}\n}\n");
    const BaseFace& face = *reader.entities.at(0)->brushes.at(0)->faces().at(0);
    EXPECT_EQ(face.texture().width, 128);
    EXPECT_EQ(face.texture().height, 64);
    EXPECT_TRUE(fs::exists(output / "wide.bmp"));
}

TEST_F(MapReaderTest, TextConstructorReadsLikeTheFile) {
    const std::string text = "{\n\"classname\" \"worldspawn\"\n{\n" + cube_planes() + "}\n}\n";
    const MapReader from_file = read(text);
    const MapReader from_text(root / "elsewhere.map", output, settings, text);
    ASSERT_EQ(from_text.entities.size(), 1U);
    EXPECT_EQ(from_text.entities[0]->raw(), from_file.entities[0]->raw());
    EXPECT_THROW(MapReader(root / "absent.map", output, settings), FileNotFoundError);
}

// ---- real levels --------------------------------------------------------------------------

const fs::path REAL_MAPS = fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "map";

// The texture names of a map's plane lines (token 15 of 31).
std::set<std::string> texture_names(const std::string& text) {
    std::set<std::string> names;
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
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every edge of the brush's triangles is met once in each direction (corners compared by
// tolerance), so the triangles close the brush's surface.
void expect_closed(const BaseBrush& brush, const std::string& where) {
    std::vector<Vector3D> corners;
    const auto id = [&](const Vector3D& p) {
        const auto found = std::find(corners.begin(), corners.end(), p);
        if (found != corners.end()) {
            return static_cast<std::size_t>(found - corners.begin());
        }
        corners.push_back(p);
        return corners.size() - 1;
    };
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
    const std::string lines = replace_all(text, "\r", "\n");
    for (const std::string_view line : split(lines, '\n')) {
        auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && WadHandler::skip_face(tokens[15])) {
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

TEST_F(MapReaderTest, RealValve220LevelsReadIntoClosedBrushes) {
    if (!fs::is_directory(REAL_MAPS)) {
        GTEST_SKIP() << "no real levels at " << REAL_MAPS;
    }
    std::size_t closed = 0;
    for (const auto& entry : fs::directory_iterator(REAL_MAPS)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".map") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = read_text(entry.path());
        const test::TempDir out;
        std::set<std::string> textures = texture_names(text);
        textures.insert("stand_in");
        for (const std::string& texture : textures) {
            write_bmp8(out / (texture + ".bmp"), test::test_image(16, 16));
        }
        const MapReader reader(entry.path(), out.path(), settings);
        EXPECT_FALSE(reader.entities.empty());
        EXPECT_FALSE(reader.missing_textures);

        const MapReader whole(entry.path(), out.path(), settings, without_skip_faces(text));
        for (const auto& entity : whole.entities) {
            for (const auto& brush : entity->brushes) {
                EXPECT_FALSE(brush->faces().empty());
                expect_closed(*brush, entity->classname);
                ++closed;
            }
        }
    }
    std::cout << "[          ] " << closed << " brushes checked for a closed surface\n";
    EXPECT_GT(closed, 0U);
}

// Each brush of a level as a level of its own ("{\n{\n" planes "}\n}\n").
std::vector<std::string> single_brush_levels(const std::string& text) {
    std::vector<std::string> levels;
    int depth = 0;
    for (const std::string_view line : split(text, '\n')) {
        const std::string_view trimmed = trim(line);
        if (trimmed.starts_with("{") && ++depth == 2) {
            levels.emplace_back("{\n{\n");
        } else if (trimmed.starts_with("}") && depth-- == 2) {
            levels.back().append("}\n}\n");
        } else if (depth == 2 && trimmed.starts_with("(")) {
            levels.back().append(trimmed).append("\n");
        }
    }
    return levels;
}

// Reads the levels together, one entity each; a group that cannot be read is read level by
// level. Checks every brush read for a closed surface and gives the number of levels that
// failed to triangulate.
std::size_t read_closed(const Settings& settings, const fs::path& map, const fs::path& output,
                        std::span<const std::string> levels, std::size_t& closed) {
    std::string text;
    for (const std::string& level : levels) {
        text.append(level);
    }
    try {
        const MapReader reader(map, output, settings, text);
        for (const auto& entity : reader.entities) {
            const BaseBrush& brush = *entity->brushes.at(0);
            EXPECT_FALSE(brush.faces().empty());
            expect_closed(brush, "brush " + std::to_string(closed));
            ++closed;
        }
        return 0;
    } catch (const InvalidSolidException&) {
        if (levels.size() == 1) {
            return 1;
        }
    }
    std::size_t failures = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        failures += read_closed(settings, map, output, levels.subspan(i, 1), closed);
    }
    return failures;
}

TEST_F(MapReaderTest, LargeRealLevelsCloseBrushByBrush) {
    // These levels each hold one brush that cannot be triangulated; every other brush must
    // convert and close.
    constexpr std::size_t GROUP = 64;
    for (const char* name : {"msr_islesofdread1.map", "msr_bly2.map"}) {
        SCOPED_TRACE(name);
        const fs::path path = REAL_MAPS / name;
        if (!fs::is_regular_file(path)) {
            GTEST_SKIP() << "no real level at " << path;
        }
        const std::string text = without_skip_faces(read_text(path));
        for (const std::string& texture : texture_names(text)) {
            write_bmp8(output / (texture + ".bmp"), test::test_image(16, 16));
        }
        const std::vector<std::string> levels = single_brush_levels(text);
        const std::span<const std::string> all(levels);
        std::size_t failures = 0;
        std::size_t closed = 0;
        for (std::size_t at = 0; at < levels.size(); at += GROUP) {
            failures += read_closed(settings, map_path, output,
                                    all.subspan(at, std::min(GROUP, levels.size() - at)), closed);
        }
        EXPECT_LE(failures, 1U);
        EXPECT_EQ(closed + failures, levels.size());
        EXPECT_GT(closed, 1000U);
    }
}

TEST_F(MapReaderTest, QuakeLevelsAreRefused) {
    const fs::path folder = REAL_MAPS / "quake_negative";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no Quake levels at " << folder;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        try {
            (void)MapReader(entry.path(), output, settings);
            ADD_FAILURE() << "read without error";
        } catch (const ParseError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Unexpected face data: (", 0), 0U)
                << error.what();
        }
    }
}

} // namespace
} // namespace brushcast
