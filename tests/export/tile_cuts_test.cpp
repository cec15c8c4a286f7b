#include "export/export_test_support.hpp"
#include "export/fit/tile_cuts.hpp"
#include "geometry/records.hpp"
#include "platform/text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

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
};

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
    cut_along_tiles(triangle, store, pieces);

    ASSERT_FALSE(pieces.empty());
    double area = 0.0;
    for (const Polygon* piece : pieces) {
        EXPECT_EQ(piece->texture, "BRICK");
        const auto& v = piece->vertices;
        area += double_area(v[0]->v, v[1]->v, v[2]->v);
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
            const Written original = written_at(corner->v);
            EXPECT_NEAR(original.u - u, std::round(original.u - u), 1e-9);
            EXPECT_NEAR(original.w - w, std::round(original.w - w), 1e-9);
            // A corner on a tile line has the whole number itself.
            for (const auto& [value, at] : {std::pair{u, original.u}, std::pair{w, original.w}}) {
                if (std::fabs(at - std::round(at)) < 1e-12) {
                    EXPECT_TRUE(value == 0.0 || value == 1.0) << value;
                }
            }
            EXPECT_NEAR(corner->n.mag(), 1.0, 1e-12);
        }
    }
    EXPECT_NEAR(area, double_area(vertices[0].v, vertices[1].v, vertices[2].v), 1e-9 * area);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(vertices[i].near(before[i]) && vertices[i].t.x == before[i].t.x &&
                    vertices[i].t.y == before[i].t.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Triangles, TileCutTest,
    ::testing::Values(TileCase{"across_u", {{{0.2, 0.3}, {2.7, 0.4}, {0.5, 0.9}}}},
                      TileCase{"across_v", {{{0.1, 0.2}, {0.4, 2.5}, {0.8, 0.6}}}},
                      TileCase{"across_both", {{{0.1, 0.1}, {2.9, 0.3}, {1.2, 2.8}}}},
                      TileCase{"on_tile_lines", {{{1.0, 1.0}, {2.0, 1.0}, {1.0, 2.0}}}},
                      TileCase{"within_one_other_tile", {{{3.1, -4.9}, {3.9, -4.8}, {3.5, -4.1}}}},
                      TileCase{"negative", {{{-1.5, -0.7}, {0.3, -2.2}, {-0.2, 0.4}}}},
                      TileCase{"many_tiles", {{{0.0, 0.0}, {40.5, 1.5}, {3.3, 37.9}}}},
                      TileCase{"corner_on_a_line", {{{0.5, 0.5}, {2.0, 0.25}, {1.5, 0.9}}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TileCutsTest, ATriangleWithinTheFirstTileIsKeptAsItIs) {
    std::array<Vertex, 3> vertices{Vertex{{0, 0, 0}, {0.0, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{1, 0, 0}, {1.0, -1.0, 0}, {0, 0, 1}},
                                   Vertex{{0, 1, 0}, {0.0, 0.0, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "T", false};
    PolygonStore store;
    std::vector<Polygon*> pieces;
    cut_along_tiles(triangle, store, pieces);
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
    cut_along_tiles(triangle, store, pieces);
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
        cut_along_tiles(triangle, store, pieces);
        EXPECT_EQ(pieces, std::vector<Polygon*>{&triangle});
    }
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
    cut_model_along_tiles(model);
    EXPECT_EQ(model.polygons, std::vector<Polygon*>{&triangle});
    EXPECT_EQ(log.lines,
              std::vector<std::string>{
                  "WARNING Model sky: cutting its textures along their tiles would make up to "
                  "1200000 triangles, more than 1000000; it is written uncut, and the stock "
                  "GoldSrc compiler will smear its tiled textures"});
}

} // namespace
} // namespace brushcast
