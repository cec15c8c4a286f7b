// Texture coordinates that keep their tiles: whole skins, corners at u * width and
// (1 - v) * height, each triangle moved by whole skins toward the first tile.

#include "studio/limits.hpp"
#include "studio/stages/tiles.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

SkinImage image(int width, int height) {
    SkinImage skin;
    skin.width = width;
    skin.height = height;
    const int stride = (width + 3) & ~3;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < stride; ++column) {
            skin.pixels.push_back(static_cast<std::uint8_t>(column < width ? column : 255));
        }
    }
    return skin;
}

WeldedMesh mesh_of(const std::vector<std::array<float, 2>>& uv) {
    WeldedMesh mesh;
    MeshTriangle triangle{};
    for (std::size_t c = 0; c < 3; ++c) {
        triangle[c].u = uv[c][0];
        triangle[c].v = uv[c][1];
    }
    mesh.triangles.push_back(triangle);
    return mesh;
}

struct TileCase {
    const char* name;
    int width;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<int, 2>> st;
};

class StudioTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(StudioTiles, CornersKeepTheirPlaceOnTheRepeatedSkin) {
    const TileCase& c = GetParam();
    const WeldedMesh welded = mesh_of(c.uv);
    EXPECT_TRUE(leaves_first_tile(welded));
    const WeldedMesh mesh = tiled_mesh(welded, image(c.width, 16), "T.bmp");
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mesh.triangles[0][k].s, c.st[k][0]);
        EXPECT_EQ(mesh.triangles[0][k].t, c.st[k][1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StudioTiles,
    ::testing::Values(
        // s = u * 64 and t = (1 - v) * 16 (16, 16, -32), moved by whole skins until the
        // smallest t lies in [0, 16): 7 tiles across, 3 down.
        TileCase{"many_tiles",
                 64,
                 {{0.25F, 0.0F}, {7.5F, 0.0F}, {0.25F, 3.0F}},
                 {{{16, 48}, {480, 48}, {16, 0}}}},
        // Moved up by 4 skins in s and down by 1 in t.
        TileCase{"negative",
                 64,
                 {{-3.5F, -0.25F}, {-2.0F, -0.25F}, {-3.5F, -1.0F}},
                 {{{32, 4}, {128, 4}, {32, 16}}}},
        // A smallest coordinate on a tile line starts the skin: 1.0 is s = 0, not 64.
        TileCase{"on_a_tile_line",
                 64,
                 {{1.0F, 1.0F}, {2.0F, 1.0F}, {1.0F, 2.0F}},
                 {{{0, 16}, {64, 16}, {0, 0}}}},
        // A skin 30 pixels wide is 32 wide in the model: one tile is 32 pixels.
        TileCase{"thirty_wide",
                 30,
                 {{0.5F, 0.5F}, {1.5F, 0.5F}, {0.5F, -0.5F}},
                 {{{16, 8}, {48, 8}, {16, 24}}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(StudioTilesLimits, CoordinatesWithinOneTileAreNotTiled) {
    EXPECT_FALSE(leaves_first_tile(mesh_of({{0.0F, 0.0F}, {1.0F, 1.0F}, {0.5F, 0.0F}})));
    EXPECT_TRUE(leaves_first_tile(mesh_of({{0.0F, 0.0F}, {1.0F, 1.0001F}, {0.5F, 0.0F}})));
}

TEST(StudioTilesLimits, ATriangleBeyondSixteenBitsIsRefused) {
    const WeldedMesh mesh = mesh_of({{0.0F, 0.0F}, {1100.0F, 0.0F}, {0.0F, 1.0F}});
    try {
        (void)tiled_mesh(mesh, image(32, 16), "WIDE.bmp");
        FAIL() << "placed";
    } catch (const StudioLimitError& error) {
        EXPECT_EQ(error.remedy(), StudioRemedy::CutTiles);
        EXPECT_NE(std::string(error.what())
                      .find("texture WIDE.bmp has a triangle that spans "
                            "35200 pixels"),
                  std::string::npos)
            << error.what();
    }
}

// The whole image, every row; a width of 30 becomes 32 by the nearest column to the left.
TEST(StudioTilesSkin, ResamplesToAMultipleOfFourByNearestColumn) {
    const StudioTexture skin = tiled_skin("T.bmp", 0, image(30, 3), 1.8F);
    EXPECT_EQ(skin.width, 32);
    EXPECT_EQ(skin.height, 3);
    ASSERT_EQ(skin.pixels.size(), 96U);
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(skin.pixels[static_cast<std::size_t>(64 + c)], c * 30 / 32) << c;
    }
    const StudioTexture even = tiled_skin("T.bmp", 0, image(64, 2), 1.8F);
    EXPECT_EQ(even.width, 64);
    EXPECT_EQ(even.pixels[63], 63);
}

} // namespace
} // namespace brushcast
