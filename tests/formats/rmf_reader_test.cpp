/*
 * Checks the RMF reader against level bytes built by the test helpers, so nearly every case reads
 * from memory with only BRICK's image available. The fixture's read overloads build a fresh
 * RmfReader per call, and the reader does all its parsing while it is built, so any fault surfaces
 * as an exception from read or the constructor. The cases cover how stored corners and plane
 * points are reversed, texture projection, skip and tool faces, the flattening of groups, entity
 * property rules, and error messages for bad bytes, truncation, hostile counts and old versions.
 * Further cases cover faces that only triangulate along their hull, a golden conversion with
 * images in WAD packages, and real levels when the fixture folder holds any.
 */
#include "app/settings.hpp"
#include "formats/level_writer.hpp"
#include "formats/reader_golden.hpp"
#include "formats/rmf_reader.hpp"
#include "geometry/records.hpp"
#include "geometry/triangulate.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/errors.hpp"
#include "support/log_capture.hpp"
#include "support/memory_textures.hpp"
#include "support/real_levels.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RmfEntity;
using test::RmfFace;
using test::RmfFile;
using test::Vec;
using test::vec;

// Returns the properties as key and value pairs in their stored order, which is what the property
// tests compare.
std::vector<std::pair<std::string, std::string>> items(const BaseEntity& entity) {
    return entity.properties.items();
}

// Levels read from their bytes, with BRICK's 64 x 64 image held in memory: reading touches
// no file.
class RmfReaderTest : public ::testing::Test {
protected:
    // Each call hands the reader a new in-memory texture set built from images, so names checked
    // by one reader never carry over to the next.
    std::unique_ptr<RmfReader> read(const Bytes& bytes) {
        return std::make_unique<RmfReader>(path, output, test::textures_in_memory(images), bytes);
    }
    std::unique_ptr<RmfReader> read(const RmfFile& file) { return read(test::rmf_file(file)); }

    // Never opened: they name the level and its output folder.
    fs::path path = fs::path("in") / "level.rmf";
    fs::path output = "out";
    // Only BRICK has an image. Any other name is missing unless it is a skip or tool texture,
    // which gets a 16 x 16 size without an image.
    test::ImageTable images{.sizes = {{"BRICK", {64, 64}}}};
};

TEST_F(RmfReaderTest, FacePointsAndPlanePointsAreReversed) {
    RmfFace face;
    face.vertices = {{0, 64, 64}, {64, 64, 64}, {64, 0, 64}, {0, 0, 64}};
    // Plane points other than the first corners; read in this order they would give a
    // downward normal, reversed they give the upward one that the corners need.
    face.plane = {{{64, 0, 64}, {0, 0, 64}, {0, 64, 64}}};
    const auto reader = read(RmfFile{.objects = {test::rmf_solid({face})}});

    // The reader keeps the corners in reverse order. Stored (0,64) (64,64) (64,0) (0,0) become
    // (0,0) (64,0) (64,64) (0,64), which run counter-clockwise seen from above and match the +z
    // normal.
    const auto& f = *reader->worldspawn->brushes.at(0)->faces().at(0);
    const std::vector<Vec> expected{{0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64}};
    ASSERT_EQ(f.points().size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vec(f.points()[i]), expected[i]);
        EXPECT_EQ(vec(f.vertices()[i].v), expected[i]);
    }
    EXPECT_EQ(vec(f.normal()), (Vec{0, 0, 1}));
    const auto& rmf_face = dynamic_cast<const RmfReader::Face&>(f);
    // The plane points are reversed as well: the stored last point (0,64,64) comes first, and the
    // stored first point (64,0,64) comes last.
    EXPECT_EQ(vec(rmf_face.plane_points()[0]), (Vec{0, 64, 64}));
    EXPECT_EQ(vec(rmf_face.plane_points()[2]), (Vec{64, 0, 64}));
    for (const Vertex& vertex : f.vertices()) {
        EXPECT_EQ(vec(vertex.n), (Vec{0, 0, 1}));
    }
    // A four-corner face is cut into two triangles.
    EXPECT_EQ(f.polygons().size(), 2U);
}

TEST_F(RmfReaderTest, TextureCoordinatesFollowTheProjection) {
    struct Case {
        double shiftx, shifty, scalex, scaley;
        Vec expected;
    };
    for (const Case& c :
         {Case{0, 0, 1, 1, {0.5, 0.25, 0}}, Case{8, 4, 0.5, 2, {1.125, 0.0625, 0}}}) {
        SCOPED_TRACE(c.scalex);
        RmfFace face;
        face.shiftx = c.shiftx;
        face.shifty = c.shifty;
        face.scalex = c.scalex;
        face.scaley = c.scaley;
        face.vertices = {{32, 64, 64}, {64, 64, 64}, {64, 16, 64}, {32, 16, 64}};
        const auto reader = read(RmfFile{.objects = {test::rmf_solid({face})}});
        const auto& f = *reader->worldspawn->brushes.at(0)->faces().at(0);
        const Vertex& corner = f.vertices().at(0);
        // After reversal, the stored last corner (32,16,64) is the first vertex.
        ASSERT_EQ(vec(corner.v), (Vec{32, 16, 64}));
        EXPECT_EQ(vec(corner.t), c.expected);
        EXPECT_EQ(f.texture().width, 64);
        EXPECT_EQ(f.texture().scalex, c.scalex);
        // Two triangles over the face's own vertex records.
        ASSERT_EQ(f.polygons().size(), 2U);
        // The triangle points at the face's own vertex record, not at a copy.
        EXPECT_EQ(f.polygons()[0].vertices[0], &f.vertices()[0]);
        EXPECT_EQ(f.polygons()[0].texture, "BRICK");
    }
}

TEST_F(RmfReaderTest, SkipFacesAreBuiltThenDroppedAndToolFacesNeedNoImage) {
    auto faces = test::rmf_box({0, 0, 0}, {64, 64, 64});
    faces[0].texture = "NULL";
    faces[1].texture = "origin"; // no origin.bmp exists
    // The box has six faces: face 0 is NULL, face 1 is origin, and the other four are BRICK.
    const auto reader = read(RmfFile{.objects = {test::rmf_solid(faces)}});
    const auto& brush = *reader->worldspawn->brushes.at(0);
    // The NULL face is dropped, so five faces remain and the origin face moves to index 0. Without
    // an image it still gets width 16.
    ASSERT_EQ(brush.faces().size(), 5U);
    EXPECT_EQ(brush.faces()[0]->texture().name, "origin");
    EXPECT_EQ(brush.faces()[0]->texture().width, 16);
    // Each distinct name is checked once, in the order it is met, so the four BRICK faces add a
    // single entry.
    EXPECT_EQ(reader->checked, (std::vector<std::string>{"NULL", "origin", "BRICK"}));
    EXPECT_FALSE(reader->missing_textures);

    // The dropped face is built all the same, so its faults still count.
    faces[0].plane = {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}};
    EXPECT_THROW(read(RmfFile{.objects = {test::rmf_solid(faces)}}), DivisionByZeroError);
}

// The objects nest as world box, group[a, group[box, b], box], c, and an empty group. The file
// also carries visgroups and a path.
TEST_F(RmfReaderTest, GroupsDissolveDepthFirst) {
    const auto box = [](double x) {
        return test::rmf_solid(test::rmf_box({x, 0, 0}, {x + 8, 8, 8}));
    };
    const auto point = [](const std::string& name) {
        return test::rmf_entity(RmfEntity{.classname = name});
    };
    RmfFile file;
    file.visgroups = 2;
    file.paths = 1;
    file.objects = {box(0),
                    test::rmf_group({point("a"), test::rmf_group({box(16), point("b")}), box(32)}),
                    point("c"), test::rmf_group({})};
    const auto reader = read(file);

    // Point entities follow worldspawn in depth-first order, and the empty group adds nothing.
    ASSERT_EQ(reader->entities.size(), 4U);
    EXPECT_EQ(reader->entities[0].get(), reader->worldspawn);
    EXPECT_EQ(reader->worldspawn->classname, "worldspawn");
    std::vector<std::string> names;
    for (const auto& entity : reader->entities) {
        names.push_back(entity->classname);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"worldspawn", "a", "b", "c"}));
    const auto& world = reader->worldspawn->brushes;
    // Every solid, however deeply grouped, ends up in the world in file order, so the boxes at x
    // 16 and 32 follow the box at x 0.
    ASSERT_EQ(world.size(), 3U);
    EXPECT_EQ(world[0]->bounds().min.x, 0.0);
    EXPECT_EQ(world[1]->bounds().min.x, 16.0);
    EXPECT_EQ(world[2]->bounds().min.x, 32.0);
    // A box has six faces of two triangles each, 12 in all.
    EXPECT_EQ(world[0]->all_polygons().size(), 12U);
}

TEST_F(RmfReaderTest, FileWithoutObjectsHoldsOnlyTheWorld) {
    // With no objects, the file-level properties become worldspawn's, and the file's spawnflags
    // field is appended after them.
    const auto reader = read(RmfFile{.spawnflags = 0, .properties = {{"wad", "a.wad"}}});
    ASSERT_EQ(reader->entities.size(), 1U);
    EXPECT_TRUE(reader->worldspawn->brushes.empty());
    EXPECT_EQ(items(*reader->worldspawn), (test::Props{{"wad", "a.wad"}, {"spawnflags", "0"}}));
    // The version is compared as a float because 2.2 has no exact binary value.
    EXPECT_FLOAT_EQ(static_cast<float>(reader->version), 2.2F);
    EXPECT_EQ(reader->kind(), ReaderKind::Rmf);
}

// The player start sets angle twice and also carries an origin property. The wall has a spawnflags
// property as well as a spawnflags field, plus an origin but no origin output. The light has an
// origin in exponent notation.
TEST_F(RmfReaderTest, EntityPropertyRules) {
    auto skip_only = test::rmf_box({0, 0, 0}, {8, 8, 8}, "SKIP");
    RmfFile file;
    file.objects = {
        test::rmf_entity({.classname = "Info_Player_Start",
                          .spawnflags = 5,
                          .properties = {{"angle", "90"}, {"origin", "1 2 3"}, {"angle", "180"}},
                          .origin = {0, 0, 128.5}}),
        test::rmf_entity({.classname = "func_wall",
                          .spawnflags = 7,
                          .properties = {{"spawnflags", "2"}, {"rendermode", "4"}},
                          .brushes = {skip_only},
                          .origin = {5, 5, 5}}),
        test::rmf_entity({.classname = "light", .origin = {16, -8.5, 1.234e-06}}),
    };
    file.spawnflags = 3;
    file.properties = {{"spawnflags", "9"}};
    const auto reader = read(file);
    ASSERT_EQ(reader->entities.size(), 4U);
    // When the world already has a "spawnflags" property, its value 9 stands and the field value 3
    // is not written.
    EXPECT_EQ(items(*reader->entities[0]), (test::Props{{"spawnflags", "9"}}));
    const auto& point = *reader->entities[1];
    EXPECT_EQ(point.classname, "Info_Player_Start");
    // The second angle replaces the first but keeps its place. The object's origin overrides the
    // "origin" property, and spawnflags 5 from the field comes last.
    EXPECT_EQ(items(point),
              (test::Props{{"angle", "180"}, {"origin", "0 0 128.5"}, {"spawnflags", "5"}}));
    const auto& wall = *reader->entities[2];
    // On the wall, the property value 2 wins over the field value 7, and its origin {5,5,5} yields
    // no "origin" key.
    EXPECT_EQ(items(wall), (test::Props{{"spawnflags", "2"}, {"rendermode", "4"}}));
    ASSERT_EQ(wall.brushes.size(), 1U);
    // A brush whose faces are all SKIP stays in the entity but has no faces left.
    EXPECT_TRUE(wall.brushes[0]->faces().empty());
    // The origin keeps the exponent form, for example 1.234e-06.
    EXPECT_EQ(*reader->entities[3]->properties.get("origin"), "16 -8.5 1.234e-06");
}

TEST_F(RmfReaderTest, ErrorsNameTheirCause) {
    const Bytes good = test::rmf_file(
        RmfFile{.objects = {test::rmf_solid(test::rmf_box({0, 0, 0}, {64, 64, 64}))}});
    Bytes bad_magic = good;
    // The file starts with a 4-byte version, so byte 5 lies inside the "RMF" magic.
    bad_magic[5] = 'X';
    EXPECT_THROW(
        {
            try {
                read(bad_magic);
            } catch (const InvalidFormatException& error) {
                EXPECT_EQ(std::string(error.what()), path.string() + " is not a valid RMF file.");
                throw;
            }
        },
        InvalidFormatException);

    try {
        // Object type names are matched exactly, so "CMapsolid" is refused as a plain Error.
        read(RmfFile{.objects = {test::rmf_solid({}, "CMapsolid")}});
        FAIL() << "accepted a type name in the wrong case";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), "Error");
        EXPECT_EQ(std::string(error.what()), "Invalid object type: CMapsolid");
    }

    auto zero_scale = test::rmf_box({0, 0, 0}, {64, 64, 64});
    // A zero scale divides by zero when texture coordinates are computed.
    zero_scale[2].scaley = 0;
    EXPECT_THROW(read(RmfFile{.objects = {test::rmf_solid(zero_scale)}}), DivisionByZeroError);

    // NOWHERE has no image in the fixture's table.
    auto missing = test::rmf_box({0, 0, 0}, {64, 64, 64}, "NOWHERE");
    EXPECT_THROW(read(RmfFile{.objects = {test::rmf_solid(missing)}}), MissingTextureException);

#ifndef _WIN32
    // A name longer than a file name may be: the real search's refusal names file and face.
    const test::TempDir root;
    const fs::path file = root / "level.rmf";
    const auto too_long = test::rmf_box({0, 0, 0}, {64, 64, 64}, std::string(259, 'x'));
    test::write_file(file, test::rmf_file(RmfFile{.objects = {test::rmf_solid(too_long)}}));
    try {
        // Unlike the fixture, this reads the level from disk and looks textures up through
        // make_level_textures with a default TextureSearch.
        RmfReader(file, root.path(), make_level_textures(file, root.path(), TextureSearch{}));
        FAIL() << "accepted a 259-character texture name";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(file.string() + ": texture xxx"),
                  std::string::npos)
            << error.what();
    }
#endif
}

TEST_F(RmfReaderTest, EveryTruncationIsAParseErrorNamingFileAndOffset) {
    RmfFile file;
    file.visgroups = 1;
    file.paths = 1;
    file.properties = {{"message", "hi"}};
    file.objects = {test::rmf_group({test::rmf_solid(test::rmf_box({0, 0, 0}, {64, 64, 64}))}),
                    test::rmf_entity({.classname = "info_null", .properties = {{"a", "b"}}})};
    // The full file must read first, so that every failure below comes from the cut alone.
    const Bytes bytes = test::rmf_file(file);
    EXPECT_NO_THROW(read(bytes));
    // The prefixes are 4, 11, 18 and so on bytes long. Each must fail as a ParseError whose text
    // starts with the level path and names an offset.
    for (std::size_t size = 4; size < bytes.size(); size += 7) {
        SCOPED_TRACE(size);
        try {
            read(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
            FAIL() << "a truncated file was accepted";
        } catch (const ParseError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind(path.string() + ": ", 0), 0U) << text;
            EXPECT_NE(text.find(" at offset "), std::string::npos) << text;
        } catch (const InvalidFormatException&) {
            // Only a prefix shorter than the 4-byte version plus the 3-byte magic, here only size
            // 4, may fail as an invalid format instead.
            EXPECT_LT(size, 7U); // the magic itself is cut
        }
    }
}

TEST_F(RmfReaderTest, HostileCountsAndDeepNestingEndCleanly) {
    Bytes head;
    // Every case starts from the 2.2 version and the magic.
    test::put_f32(head, 2.2);
    test::put_raw(head, "RMF");
    {
        SCOPED_TRACE("huge visgroup count");
        Bytes bytes = head;
        // The visgroup count claims 0x7fffffff entries that the file does not hold.
        test::put_i32(bytes, 0x7fffffff);
        EXPECT_THROW(read(bytes), ParseError);
    }
    {
        SCOPED_TRACE("negative object count");
        Bytes bytes = head;
        test::put_i32(bytes, 0);
        // Zero visgroups, then the world's type name and seven zero bytes come before the world's
        // object count, which is set to -1.
        test::put_lp1(bytes, "CMapWorld");
        test::put_zeros(bytes, 7);
        test::put_i32(bytes, -1);
        EXPECT_THROW(read(bytes), ParseError);
    }
    {
        SCOPED_TRACE("huge vertex count");
        RmfFace face;
        face.vertices = {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}};
        Bytes bytes = test::rmf_file(RmfFile{.objects = {test::rmf_solid({face})}});
        // From the end: the world's 40 bytes, the plane points, the corners, the count.
        const std::size_t count_at = bytes.size() - 40 - 3 * 12 - 3 * 12 - 4;
        test::put_u32(bytes, count_at, 0x40000000U);
        EXPECT_THROW(read(bytes), ParseError);
    }
    {
        SCOPED_TRACE("a hundred thousand nested groups");
        Bytes group;
        test::put_lp1(group, "CMapGroup");
        test::put_i32(group, 0);
        test::put_zeros(group, 3);
        // Each group record is a type name, an i32, three zero bytes and an object count of 1, so
        // each group holds the next one.
        test::put_i32(group, 1);
        Bytes bytes = head;
        test::put_i32(bytes, 0);
        test::put_lp1(bytes, "CMapWorld");
        test::put_zeros(bytes, 7);
        test::put_i32(bytes, 1);
        for (int i = 0; i < 100000; ++i) {
            test::put_bytes(bytes, group);
        }
        // The innermost group claims one more object, which the file lacks.
        EXPECT_THROW(read(bytes), ParseError);
    }
}

TEST_F(RmfReaderTest, TooManyCornersOnOneFaceIsRefused) {
    RmfFace face;
    // Corners along the x axis, 2000 of them. The reader must refuse them by count, and the
    // message must give that count.
    for (int i = 0; i < 2000; ++i) {
        face.vertices.push_back({static_cast<double>(i), 0, 0});
    }
    face.plane = {{{0, 0, 0}, {0, 64, 0}, {64, 64, 0}}};
    try {
        read(RmfFile{.objects = {test::rmf_solid({face})}});
        FAIL() << "accepted a face with 2000 corners";
    } catch (const ParseError& error) {
        EXPECT_NE(std::string(error.what()).find("2000 corners"), std::string::npos);
    }
}

// "{file}: RMF version {v} is not supported ...", the refusal of an older editor's file.
std::string old_version_text(const fs::path& file, const std::string& version) {
    // This is the exact refusal text that the version tests compare against.
    return file.string() + ": RMF version " + version +
           " is not supported (this reader takes 2.2); open and save the level in a current "
           "editor";
}

TEST_F(RmfReaderTest, VersionsBefore22AreRefusedAndLaterOnesRead) {
    // Both 1.8 and 0.8 are older than 2.2 and get the same message with their version text. The
    // later version 3.0 reads.
    for (const auto& [version, text] : {std::pair{1.8, "1.8"}, std::pair{0.8, "0.8"}}) {
        SCOPED_TRACE(text);
        try {
            read(RmfFile{.version = version});
            FAIL() << "an older version was read";
        } catch (const InvalidFormatException& error) {
            EXPECT_EQ(std::string(error.what()), old_version_text(path, text));
        }
    }
    EXPECT_NO_THROW(read(RmfFile{.version = 3.0}));
}

// ---- Faces whose stored order cannot be cut ------------------------------------------------

// The hexagon's corners as the editor stores a face's corners (clockwise seen from outside),
// but turned the other way round the plane that its three plane points give; the plane points
// are stored as the editor writes them, so the normal points up.
RmfFace face_stored_the_other_way(const std::vector<Vec>& corners) {
    const std::vector<Vec> hexagon = test::hexagon(64);
    RmfFace face;
    face.vertices = corners;
    // The plane comes from the first three hexagon corners taken in reverse, whatever the corners
    // passed in.
    face.plane = {{hexagon[2], hexagon[1], hexagon[0]}};
    return face;
}

// The offset of the last face of the last object: only the world's 40 bytes follow it.
std::size_t last_face_offset(const Bytes& bytes, const RmfFace& face) {
    // Subtracting the encoded face and the world's trailing 40 bytes from the file size gives the
    // face's start. This holds only for the last face of the last object.
    return bytes.size() - 40 - test::rmf_face(face).size();
}

TEST_F(RmfReaderTest, FaceStoredTheOtherWayRoundItsPlaneIsCutAlongItsHull) {
    const RmfFace face = face_stored_the_other_way(test::hexagon(64));
    const Bytes bytes =
        test::rmf_file(RmfFile{.objects = {test::rmf_solid(test::rmf_box({0, 0, 0}, {64, 64, 64})),
                                           test::rmf_solid({face})}});
    const test::LogCapture log{"rmf_reader"};
    const auto reader = read(bytes);
    // Exactly one warning is logged, naming the path, the face's offset, its texture and the
    // counts 6 and 6.
    EXPECT_EQ(log.lines, (std::vector<std::string>{test::hull_cut_warning(
                             path, last_face_offset(bytes, face), "BRICK", 6, 6)}));

    const BaseFace& f = *reader->worldspawn->brushes.at(1)->faces().at(0);
    EXPECT_EQ(vec(f.normal()), (Vec{0, 0, 1}));
    // From the lowest corner, counter-clockwise seen from above; every vertex keeps the
    // texture coordinate of its corner (x / 64, y / 64 with these axes).
    const std::vector<Vec> hull{{0, 16, 64},  {32, 0, 64},  {64, 16, 64},
                                {64, 48, 64}, {32, 64, 64}, {0, 48, 64}};
    test::expect_corners(f, hull, [](const Vec& c) { return Vec{c[0] / 64, c[1] / 64, 0}; });
    // Six hull corners fan into 6 − 2 = 4 triangles.
    ASSERT_EQ(f.polygons().size(), 4U);
    EXPECT_TRUE(test::polygons_turn_with_normal(f));
}

TEST_F(RmfReaderTest, FaceWithNoAreaEvenAlongItsHullIsLeftOut) {
    // A corner cut 0.02 units deep: too small for the ear test in any order. A skip face of
    // the same shape goes without a warning, as it is dropped anyway.
    const RmfFace chip = face_stored_the_other_way({{0, 0, 64}, {0.02, 0, 64}, {0, 0.02, 64}});
    RmfFace null_chip = chip;
    null_chip.texture = "NULL";
    auto faces = test::rmf_box({0, 0, 0}, {64, 64, 64});
    faces.push_back(null_chip);
    faces.push_back(chip);
    // The box's six faces come first, then the NULL chip, then the BRICK chip last, so its offset
    // is the one the warning gives.
    const Bytes bytes = test::rmf_file(RmfFile{.objects = {test::rmf_solid(faces)}});
    const test::LogCapture log{"rmf_reader"};
    const auto reader = read(bytes);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARNING " + path.string() + " offset " +
                  std::to_string(last_face_offset(bytes, chip)) +
                  ": the face textured BRICK (3 corners) has no area to triangulate, even "
                  "along the convex hull of its corners; it is left out"}));
    // The box keeps its six faces: the NULL chip is dropped as a skip face and the BRICK chip is
    // left out as having no area.
    EXPECT_EQ(reader->worldspawn->brushes.at(0)->faces().size(), 6U);
}

// ---- Golden conversion ------------------------------------------------------------------

// A world box (its top "NULL", one side shifted and scaled), then a group holding an
// own-model func_brushcast with an ORIGIN brush and, in a nested group, a player start.
Bytes golden_level() {
    // Face 0 is textured NULL, so it is dropped from the output. Face 2 is shifted by 8 with
    // scales 0.5 and 2.
    auto world = test::rmf_box({0, 0, 0}, {64, 64, 64});
    world[0].texture = "NULL";
    world[2].shiftx = 8;
    world[2].scalex = 0.5;
    world[2].scaley = 2;
    RmfFile file;
    file.visgroups = 1;
    file.paths = 1;
    file.properties = {{"message", "golden"}, {"spawnflags", "0"}};
    file.objects = {
        test::rmf_solid(world),
        test::rmf_group(
            {test::rmf_entity({.classname = "func_brushcast",
                               .properties = {{"own_model", "1"}},
                               .brushes = {test::rmf_box({96, 0, 0}, {160, 32, 32}, "STONE"),
                                           test::rmf_box({96, 0, 0}, {112, 16, 16}, "ORIGIN")}}),
             test::rmf_group({test::rmf_entity(
                 {.classname = "info_player_start", .origin = {32, 32, 72.5}})})}),
    };
    return test::rmf_file(file);
}

TEST(RmfGoldenTest, ConvertsToTheExpectedFilesWithTexturesFromPackages) {
    // The expected files live in the "rmf_level" golden folder, and the level bytes are written
    // there as its input.
    const fs::path folder = test::golden_folder("rmf_level");
    test::golden_input(folder / "level.rmf", golden_level());
    test::run_golden(
        folder, "level.rmf",
        [](test::GoldenRun& run) {
            // BRICK is met first, so its package leads the worldspawn's "wad".
            test::write_file(run.input_dir / "b.wad", test::make_wad_of({"STONE"}, 64));
            test::write_file(run.input_dir / "a.wad", test::make_wad_of({"BRICK"}, 64));
        },
        [](const fs::path& input, const test::GoldenRun& run) {
            // The real texture lookup is used, with the run's settings, so the images come from
            // the WAD files written above.
            return std::make_unique<RmfReader>(
                input, run.output_dir, make_level_textures(input, run.output_dir, run.settings));
        });
}

// ---- Real levels --------------------------------------------------------------------------

const fs::path REAL_RMF = test::realworld_folder("rmf");

// Every face of a convex brush faces away from the centre of the brush's kept points (with
// a single face that centre lies on it).
void expect_outward_faces(const BaseBrush& brush) {
    // Brushes with fewer than two faces or no kept points have no centre to test against.
    if (brush.faces().size() < 2 || brush.all_points().empty()) {
        return;
    }
    const Vector3D centre = brush.center();
    for (const auto& face : brush.faces()) {
        if (!face->points().empty()) {
            const Vector3D middle = geometric_center(face->points());
            // A positive dot product of the normal with the centre-to-face vector means the face
            // points away from the centre.
            EXPECT_GT(face->normal().dot(middle - centre), 0.0) << middle.text();
        }
    }
}

// The levels of version 2.2 with textures; the two others have tests of their own below.
std::vector<fs::path> readable_rmf_levels() {
    std::vector<fs::path> levels = test::realworld_files("rmf", ".rmf");
    // These two levels are excluded here because the tests below expect them to fail.
    std::erase_if(levels, [](const fs::path& level) {
        return level.filename() == "sledge_22.rmf" || level.filename() == "sledge_08.rmf";
    });
    return levels;
}

class RealRmfLevelTest : public RmfReaderTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(RealRmfLevelTest, ReadsThrough) {
    const fs::path& level = GetParam();
    // An empty parameter means no real levels were found, and the message says so.
    if (level.empty()) {
        GTEST_SKIP() << "no real levels at " << REAL_RMF;
    }
    // Every texture is held in memory here, so no name is missing.
    const auto reader = std::make_unique<RmfReader>(level, output, test::every_texture_in_memory());
    ASSERT_FALSE(reader->entities.empty());
    EXPECT_EQ(reader->entities[0]->classname, "worldspawn");
    std::size_t polygons = 0;
    for (const auto& entity : reader->entities) {
        for (const auto& brush : entity->brushes) {
            polygons += brush->all_polygons().size();
            expect_outward_faces(*brush);
        }
    }
    EXPECT_GT(polygons, 0U);
}

// Each real RMF level becomes its own case, named by test::realworld_case_name.
INSTANTIATE_TEST_SUITE_P(Realworld, RealRmfLevelTest, ::testing::ValuesIn(readable_rmf_levels()),
                         test::realworld_case_name);

// Every face of this level has an empty texture name: its image ".bmp" is missing, which
// ends the run as any missing texture does.
TEST_F(RmfReaderTest, EmptyTextureNamesAreMissingTextures) {
    const fs::path level = REAL_RMF / "sledge_22.rmf";
    if (!fs::exists(level)) {
        GTEST_SKIP() << "no real-world fixtures";
    }
    // With the fixture's table only BRICK exists, so the first empty name is missing.
    EXPECT_THROW(RmfReader(level, output, test::textures_in_memory(images)),
                 MissingTextureException);
}

TEST_F(RmfReaderTest, RealLevelOfAnOlderVersionIsRefused) {
    const fs::path old = REAL_RMF / "sledge_08.rmf";
    if (!fs::exists(old)) {
        GTEST_SKIP() << "no real-world fixtures";
    }
    try {
        RmfReader(old, output, test::textures_in_memory(images));
        FAIL() << "the 0.8 layout was accepted";
    } catch (const InvalidFormatException& error) {
        // The message must name the real file and its version, 0.8.
        EXPECT_EQ(std::string(error.what()), old_version_text(old, "0.8"));
    }
}

} // namespace
} // namespace brushcast
