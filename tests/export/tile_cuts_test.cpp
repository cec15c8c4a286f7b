#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/fit/tile_cuts.hpp"
#include "export/process_models.hpp"
#include "formats/jmf_reader.hpp"
#include "formats/map_reader.hpp"
#include "formats/rmf_reader.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/memory_textures.hpp"
#include "support/real_levels.hpp"
#include "support/stock_compiler_check.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// Written texture coordinates (u, v + 1) of a corner.
struct Written {
    double u;
    double w;
};

// A triangle whose position is an affine image of its written coordinates, so that the
// coordinates of any point of it can be read back from its position.
struct TileCase {
    const char* name;
    std::array<Written, 3> corners;
    std::size_t pieces = 0; // when not 0, the pieces expected
    double lost = 0.0;      // the doubled area of pieces left out as the compiler flattens them
};

const CompilerView AS_WRITTEN(1.0, AxisOrder::Level);

bool near_whole(double x) {
    return std::fabs(x - std::round(x)) <= 1e-4;
}

Vector3D position_of(const Written& c) {
    return {2.0 * c.u + c.w, 3.0 * c.w, 0.5 * c.u};
}

Written written_at(const Vector3D& p) {
    return {2.0 * p.z, p.y / 3.0};
}

double double_area(const Vector3D& a, const Vector3D& b, const Vector3D& c) {
    return (b - a).cross(c - a).mag();
}

class TileCutTest : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileCutTest, PiecesLieInOneTileAndCoverTheTriangle) {
    std::array<Vertex, 3> vertices{};
    for (std::size_t i = 0; i < 3; ++i) {
        const Written& c = GetParam().corners[i];
        vertices[i] = Vertex{position_of(c), {c.u, c.w - 1.0, 0.0}, {0.0, 0.6, 0.8}};
    }
    const std::array<Vertex, 3> before = vertices;
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "BRICK", false};
    PolygonStore store;
    std::vector<Polygon*> pieces;
    cut_along_tiles(triangle, store, pieces, AS_WRITTEN);

    ASSERT_FALSE(pieces.empty());
    if (GetParam().pieces != 0) {
        EXPECT_EQ(pieces.size(), GetParam().pieces);
    }
    double area = 0.0;
    for (const Polygon* piece : pieces) {
        EXPECT_EQ(piece->texture, "BRICK");
        const auto& v = piece->vertices;
        area += double_area(v[0]->v, v[1]->v, v[2]->v);
        EXPECT_TRUE(AS_WRITTEN.has_area(v[0]->v, v[1]->v, v[2]->v));
        // The same winding as the triangle: the normal of the piece points the same way.
        EXPECT_GT((v[1]->v - v[0]->v)
                      .cross(v[2]->v - v[0]->v)
                      .dot((vertices[1].v - vertices[0].v).cross(vertices[2].v - vertices[0].v)),
                  0.0);
        for (const Vertex* corner : v) {
            EXPECT_TRUE(corner < &vertices[0] || corner > &vertices[2])
                << "a vertex of the triangle";
            const double u = corner->t.x;
            const double w = corner->t.y + 1.0; // as the writer prints it
            EXPECT_TRUE(u >= 0.0 && u <= 1.0 && w >= 0.0 && w <= 1.0) << u << " " << w;
            EXPECT_FALSE(fixed6(u).starts_with("-") || fixed6(w).starts_with("-"));
            // Moved by whole tiles; a corner a hair beyond a tile line is kept on it.
            const Written original = written_at(corner->v);
            EXPECT_NEAR(original.u - u, std::round(original.u - u), near_whole(u) ? 1e-4 : 1e-9);
            EXPECT_NEAR(original.w - w, std::round(original.w - w), near_whole(w) ? 1e-4 : 1e-9);
            // A corner on a tile line has the whole number itself.
            for (const auto& [value, at] : {std::pair{u, original.u}, std::pair{w, original.w}}) {
                if (std::fabs(at - std::round(at)) < 1e-12) {
                    EXPECT_TRUE(value == 0.0 || value == 1.0) << value;
                }
            }
            EXPECT_NEAR(corner->n.mag(), 1.0, 1e-12);
        }
    }
    const double whole = double_area(vertices[0].v, vertices[1].v, vertices[2].v);
    EXPECT_NEAR(area, whole - GetParam().lost, 1e-9 * whole);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(vertices[i].near(before[i]) && vertices[i].t.x == before[i].t.x &&
                    vertices[i].t.y == before[i].t.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Triangles, TileCutTest,
    ::testing::Values(
        TileCase{"across_u", {{{0.2, 0.3}, {2.7, 0.4}, {0.5, 0.9}}}},
        TileCase{"across_v", {{{0.1, 0.2}, {0.4, 2.5}, {0.8, 0.6}}}},
        TileCase{"across_both", {{{0.1, 0.1}, {2.9, 0.3}, {1.2, 2.8}}}},
        TileCase{"on_tile_lines", {{{1.0, 1.0}, {2.0, 1.0}, {1.0, 2.0}}}},
        TileCase{"within_one_other_tile", {{{3.1, -4.9}, {3.9, -4.8}, {3.5, -4.1}}}},
        TileCase{"negative", {{{-1.5, -0.7}, {0.3, -2.2}, {-0.2, 0.4}}}},
        TileCase{"many_tiles", {{{0.0, 0.0}, {40.5, 1.5}, {3.3, 37.9}}}},
        TileCase{"corner_on_a_line", {{{0.5, 0.5}, {2.0, 0.25}, {1.5, 0.9}}}},
        // Edges a hair off tile lines, as the editors leave them: not cut there.
        TileCase{"a_hair_beyond_lines",
                 {{{-69.0000031, 1.0}, {-68.25, 1.0}, {-69.0000031, 2.000015}}},
                 1},
        TileCase{"a_hair_inside_lines",
                 {{{-68.9999969, 1.0}, {-68.25, 1.0}, {-68.9999969, 1.99999}}},
                 1},
        TileCase{"a_hair_off_a_crossed_line", {{{0.5, 0.99999}, {1.5, 1.00002}, {1.2, 0.2}}}, 3},
        // Past the tolerance: the cut makes a piece 2e-4 tiles wide, which the
        // compiler truncates to a point, as it does the fan triangle beside it.
        TileCase{"a_piece_the_compiler_flattens",
                 {{{2.0002, 0.0}, {1.5, 0.0}, {1.5, 1.0}}},
                 1,
                 0.001240967364599}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TileCutsTest, ATriangleWithinTheFirstTileIsKeptAsItIs) {
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {0.0, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{1, 0, 0}, {1.0, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{0, 1, 0}, {0.0, 0.0, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "T", false};
    PolygonStore store;
    std::vector<Polygon*> pieces;
    cut_along_tiles(triangle, store, pieces, AS_WRITTEN);
    EXPECT_EQ(pieces, std::vector<Polygon*>{&triangle});
    EXPECT_TRUE(store.vertices.empty());
}

TEST(TileCutsTest, ATextureSeenEdgeOnIsCutAlongItsOneVaryingCoordinate) {
    // u is the same at every corner: the texture's u axis is across the face.
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {1.5, -0.8, 0}, {0, 0, 1}},
                                   Vertex{{4, 0, 0}, {1.5, 2.7, 0}, {0, 0, 1}},
                                   Vertex{{0, 4, 0}, {1.5, 0.0, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "T", false};
    PolygonStore store;
    std::vector<Polygon*> pieces;
    cut_along_tiles(triangle, store, pieces, AS_WRITTEN);
    double area = 0.0;
    for (const Polygon* piece : pieces) {
        area += double_area(piece->vertices[0]->v, piece->vertices[1]->v, piece->vertices[2]->v);
        for (const Vertex* corner : piece->vertices) {
            EXPECT_EQ(corner->t.x, 0.5);
            EXPECT_TRUE(corner->t.y + 1.0 >= 0.0 && corner->t.y + 1.0 <= 1.0);
        }
    }
    EXPECT_NEAR(area, 16.0, 1e-9);
    EXPECT_GE(pieces.size(), 4U);
}

TEST(TileCutsTest, EstimateCountsTheTilesOfEachTrianglesBox) {
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {0.5, -1.5, 0}, {0, 0, 1}},
                                   Vertex{{1, 0, 0}, {3.5, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{0, 1, 0}, {1.0, -0.5, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "T", false};
    Polygon again = triangle;
    std::vector<Polygon*> polygons{&triangle, &again};
    // u from 0.5 to 3.5 touches 4 tiles, the written v from -0.5 to 0.5 two.
    EXPECT_EQ(estimate_tile_pieces(polygons), 16U);
    vertices[1].t.x = 1e6;
    EXPECT_GT(estimate_tile_pieces(polygons), MAX_TILE_PIECES);
    // Coordinates that are not finite, or beyond any texture's repeats, are never cut.
    for (const double absurd : {1e300, std::nan(""), HUGE_VAL}) {
        vertices[1].t.x = absurd;
        EXPECT_EQ(estimate_tile_pieces(polygons), 2U);
        PolygonStore store;
        std::vector<Polygon*> pieces;
        cut_along_tiles(triangle, store, pieces, AS_WRITTEN);
        EXPECT_EQ(pieces, std::vector<Polygon*>{&triangle});
    }
}

TEST(TileCutsTest, ChromeIsNeverCut) {
    // The compiler and the engine give chrome coordinates of their own.
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {0.5, -1.5, 0}, {0, 0, 1}},
                                   Vertex{{1, 0, 0}, {3.5, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{0, 1, 0}, {1.0, -0.5, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "Metal_ChRoMe2", false};
    std::vector<Polygon*> polygons{&triangle};
    EXPECT_EQ(estimate_tile_pieces(polygons), 1U);
    PolygonStore store;
    std::vector<Polygon*> pieces;
    cut_along_tiles(triangle, store, pieces, AS_WRITTEN);
    EXPECT_EQ(pieces, std::vector<Polygon*>{&triangle});
}

TEST(TileCutsTest, AModelOfTooManyPiecesIsLeftUncutWithAWarning) {
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {0.0, 0.0, 0}, {0, 0, 1}},
                                   Vertex{{1, 0, 0}, {2000.0, 0.0, 0}, {0, 0, 1}},
                                   Vertex{{0, 1, 0}, {0.0, 600.0, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "T", false};
    RawModel model;
    model.outname = "sky";
    model.polygons = {&triangle};
    const test::LogCapture log{"export"};
    cut_model_along_tiles(model, AxisOrder::Level);
    EXPECT_EQ(model.polygons, std::vector<Polygon*>{&triangle});
    EXPECT_EQ(log.lines,
              std::vector<std::string>{
                  "WARNING Model sky: cutting its textures along their tiles would make up to "
                  "1200000 triangles, more than 1000000; it is written uncut, and the stock "
                  "GoldSrc compiler will smear its tiled textures"});
}

// ---- whole levels, as the compiler sees what they write --------------------------------

std::unique_ptr<BaseReader> read_level(const fs::path& level, const fs::path& out, ImageInfo size) {
    LevelTextures textures = test::every_texture_in_memory(size);
    const std::string extension = ascii_lower(level.extension().string());
    if (extension == ".rmf") {
        return std::make_unique<RmfReader>(level, out, std::move(textures));
    }
    if (extension == ".jmf") {
        return std::make_unique<JmfReader>(level, out, std::move(textures));
    }
    return std::make_unique<MapReader>(level, out, std::move(textures));
}

// What a conversion wrote: its triangles, and those without area once the compiler has
// placed their corners, each as its texture and vertex lines without texture coordinates
// (moving by whole tiles changes only those), sorted.
struct Output {
    std::size_t triangles = 0;
    std::vector<std::string> flat;
};

std::string placed_text(const test::SmdTriangle& triangle) {
    std::string text = triangle.texture;
    for (const std::string& line : triangle.vertices) {
        text.append("\n").append(line.substr(0, line.rfind('\t')));
    }
    return text;
}

Output convert_level(const fs::path& level, const fs::path& out, bool fit, ImageInfo size) {
    fs::create_directories(out);
    const std::unique_ptr<BaseReader> reader = read_level(level, out, size);
    Settings settings;
    settings.autocompile = false;
    settings.fit_limits = fit;
    const test::LogCapture log{"export"};
    EXPECT_EQ(process_models(path_stem(level), out, *reader, settings), 0);
    Output written;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() != ".qc") {
            continue;
        }
        for (const test::StockBodyPart& part : test::count_for_stock_compiler(entry.path()).parts) {
            written.triangles += part.triangles;
            for (const std::size_t flat : part.without_area) {
                written.flat.push_back(placed_text(part.triangle_list[flat]));
            }
        }
    }
    std::sort(written.flat.begin(), written.flat.end());
    return written;
}

// Faces whose cuts made slivers, and chrome, which is never cut. The telepad's edges lie
// some 3e-6 tiles off tile lines on both axes; the cube's 16 x 16 texture makes tiles whose
// lines its single-precision coordinates miss by a hair.
struct SliverCase {
    const char* name;
    std::string map;    // the level, or
    const char* rmf;    // a shared real level
    ImageInfo size;     // of every texture
    std::size_t plain;  // triangles written without --fit-limits
    std::size_t fitted; // and with it
};

std::string null_box(const std::string& top) {
    return "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n{\n"
           "( -3320 3272 16 ) ( -3320 3272 0 ) ( -3320 3288 0 ) NULL [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 "
           "1\n"
           "( -3272 3288 0 ) ( -3272 3272 0 ) ( -3272 3272 16 ) NULL [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 "
           "1\n"
           "( -3304 3272 0 ) ( -3320 3272 0 ) ( -3320 3272 16 ) NULL [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 "
           "1\n"
           "( -3320 3320 16 ) ( -3320 3320 0 ) ( -3304 3320 0 ) NULL [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 "
           "1\n"
           "( -3320 3288 0 ) ( -3320 3272 0 ) ( -3304 3272 0 ) NULL [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 "
           "1\n"
           "( -3304 3272 16 ) ( -3320 3272 16 ) ( -3320 3288 16 ) " +
           top + "\n}\n}\n";
}

const std::string CHROME_BOX =
    "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n{\n"
    "( 0 0 16 ) ( 0 0 0 ) ( 0 16 0 ) chrome1 [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( 200 16 0 ) ( 200 0 0 ) ( 200 0 16 ) chrome1 [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( 16 0 0 ) ( 0 0 0 ) ( 0 0 16 ) chrome1 [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( 0 64 16 ) ( 0 64 0 ) ( 16 64 0 ) chrome1 [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( 0 16 0 ) ( 0 0 0 ) ( 16 0 0 ) chrome1 [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 16 0 64 ) ( 0 0 64 ) ( 0 16 64 ) chrome1 [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n}\n}\n";

TEST(TileCutsTest, SliversAreNotCutAndChromeIsNot) {
    const std::vector<SliverCase> cases{
        {"telepad",
         null_box("C3A2_TELEPAD [ 1 0 0 10.6665 ] [ 0 -1 0 10.6665 ] 0 0.75 0.75"),
         nullptr,
         {64, 64},
         2,
         2},
        {"cube", "", "sledge_test-cube-2.2.rmf", {64, 64}, 12, 16},
        {"chrome box", CHROME_BOX, nullptr, {64, 64}, 12, 12},
    };
    for (const SliverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        fs::path level = root / "level.map";
        if (c.rmf != nullptr) {
            level = test::realworld_folder("rmf") / c.rmf;
            if (!fs::exists(level)) {
                std::cout << "[          ] no real level at " << level.string() << "\n";
                continue;
            }
        } else {
            std::ofstream(level, std::ios::binary) << c.map;
        }
        const Output plain = convert_level(level, root / "plain", false, c.size);
        const Output fitted = convert_level(level, root / "fitted", true, c.size);
        EXPECT_EQ(plain.triangles, c.plain);
        EXPECT_EQ(fitted.triangles, c.fitted);
        EXPECT_TRUE(plain.flat.empty());
        EXPECT_TRUE(fitted.flat.empty());
    }
}

// The real levels of every format, each one case; none if the shared fixtures are absent.
std::vector<fs::path> real_levels() {
    std::vector<fs::path> levels;
    for (const auto& [kind, extension] :
         {std::pair{"map", ".map"}, std::pair{"rmf", ".rmf"}, std::pair{"jmf", ".jmf"}}) {
        for (fs::path& level : test::realworld_files(kind, extension)) {
            if (!level.empty()) {
                levels.push_back(std::move(level));
            }
        }
    }
    if (levels.empty()) {
        levels.emplace_back();
    }
    return levels;
}

class RealLevelSliversTest : public ::testing::TestWithParam<fs::path> {};

// With --fit-limits a level writes a triangle that the compiler flattens only where the
// plain conversion wrote it too (every texture a 64 x 64 stand-in).
TEST_P(RealLevelSliversTest, FittingFlattensNoTriangle) {
    const fs::path& level = GetParam();
    if (level.empty()) {
        GTEST_SKIP() << "no real levels at " << test::realworld_folder("");
    }
    const test::TempDir root;
    Output plain;
    try {
        plain = convert_level(level, root / "plain", false, {64, 64});
    } catch (const Error& error) {
        GTEST_SKIP() << "the level is not converted: " << error.what();
    }
    const Output fitted = convert_level(level, root / "fitted", true, {64, 64});
    std::cout << "[          ] " << plain.triangles << " triangles, " << plain.flat.size()
              << " flat; fitted " << fitted.triangles << ", " << fitted.flat.size() << " flat\n";
    EXPECT_TRUE(std::includes(plain.flat.begin(), plain.flat.end(), fitted.flat.begin(),
                              fitted.flat.end()));
}

INSTANTIATE_TEST_SUITE_P(Realworld, RealLevelSliversTest, ::testing::ValuesIn(real_levels()),
                         test::realworld_case_name);

} // namespace
} // namespace brushcast
