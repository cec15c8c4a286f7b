/*
 * Checks how a brush's planes turn into faces, which points count as outside them, and how corners
 * are ordered around a normal. cube_planes builds a 64-unit cube from axis_plane calls, and
 * faces_from_planes returns one face per plane in the same order, so faces[i] belongs to planes[i]
 * in every test. The tests cover corner counts, each face's texture pointer and normal, redundant
 * and merely touching planes, the EPSILON rule for being outside, and the order and failures of
 * sort_vertices.
 */
#include "geometry/faces.hpp"
#include "geometry/geometry_test_support.hpp"
#include "geometry/planes.hpp"
#include "geometry/vector_lists.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::identical;
using test::named;

std::string list_text(const std::vector<Vector3D>& points) {
    std::string text;
    for (const auto& p : points) {
        text += p.text() + " ";
    }
    return text;
}

// A plane through `point` facing along the axis-aligned `normal`, its three points listed
// the way map editors write them (the reversed cross product points along the normal).
Plane axis_plane(const Vector3D& normal, const Vector3D& point, const std::string& name) {
    // The helper must not be parallel to the normal, or the cross product vanishes. For normal (0,
    // 0, 1): helper (1, 0, 0), u = (0, 1, 0), v = (-1, 0, 0), and u x v = (0, 0, 1) again.
    const Vector3D helper = std::fabs(normal.x) > 0.5 ? Vector3D{0, 1, 0} : Vector3D{1, 0, 0};
    const Vector3D u = normal.cross(helper);
    const Vector3D v = normal.cross(u);
    const std::array points{point + u * 64.0, point, point + v * 64.0};
    return Plane(points, named(name));
}

// The cube from (0, 0, 0) to (64, 64, 64).
std::vector<Plane> cube_planes() {
    return {axis_plane({0, 0, 1}, {0, 0, 64}, "top"),   axis_plane({0, 0, -1}, {0, 0, 0}, "bottom"),
            axis_plane({1, 0, 0}, {64, 0, 0}, "east"),  axis_plane({-1, 0, 0}, {0, 0, 0}, "west"),
            axis_plane({0, 1, 0}, {0, 64, 0}, "north"), axis_plane({0, -1, 0}, {0, 0, 0}, "south")};
}

// Counts by near(), so one corner found from different plane triples still matches despite
// rounding.
std::size_t count_equal(const std::vector<Vector3D>& points, const Vector3D& p) {
    std::size_t n = 0;
    for (const auto& q : points) {
        n += q.near(p) ? 1 : 0;
    }
    return n;
}

// The cube centre must not be in front of any plane, but a point 64 along the normal from it must
// be, so every normal points outward.
TEST(Faces, AxisPlaneHelperFacesOutward) {
    for (const auto& plane : cube_planes()) {
        SCOPED_TRACE(plane.texture.name);
        EXPECT_EQ(plane.point_relation({32, 32, 32}), 0);
        EXPECT_EQ(plane.point_relation(Vector3D{32, 32, 32} + plane.normal * 64.0), 1);
    }
}

TEST(Faces, CubeGivesFourCornersPerFace) {
    const auto planes = cube_planes();
    const auto faces = faces_from_planes(planes);
    ASSERT_EQ(faces.size(), 6u);
    std::vector<Vector3D> all;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(planes[i].texture.name);
        EXPECT_EQ(faces[i].vertices.size(), 4u);
        EXPECT_EQ(unique_vectors(faces[i].vertices).size(), 4u);
        // Faces point at the texture stored inside planes, so planes must outlive faces and must
        // not reallocate while they are used.
        EXPECT_EQ(faces[i].texture, &planes[i].texture);
        ASSERT_TRUE(faces[i].normal.has_value());
        EXPECT_TRUE(identical(*faces[i].normal, planes[i].normal));
        for (const auto& corner : faces[i].vertices) {
            EXPECT_EQ(planes[i].distance_to_point(corner), 0.0);
        }
        all.insert(all.end(), faces[i].vertices.begin(), faces[i].vertices.end());
    }
    const auto corners = unique_vectors(all);
    EXPECT_EQ(corners.size(), 8u);
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.text());
        // Each cube corner is shared by three faces, so it appears three times among the 24
        // collected corners.
        EXPECT_EQ(count_equal(all, corner), 3u);
    }
}

TEST(Faces, RedundantAndTouchingPlanes) {
    auto planes = cube_planes();
    planes.push_back(axis_plane({0, 0, 1}, {0, 0, 100}, "redundant"));
    // Through the top east edge at 45 degrees: touches the cube along that edge only.
    const std::array edge_points{Vector3D{64, 0, 64}, Vector3D{64, 64, 64}, Vector3D{128, 64, 0}};
    planes.emplace_back(edge_points, named("edge"));
    // Guards the order of edge_points: a reversed normal would put the cube in front of the plane
    // instead of behind it.
    ASSERT_EQ(planes.back().point_relation({32, 32, 32}), 0);

    const auto faces = faces_from_planes(planes);
    ASSERT_EQ(faces.size(), 8u);
    // Face 6 is the redundant plane: it gets no corners, and so neither a texture nor a normal.
    EXPECT_TRUE(faces[6].vertices.empty());
    EXPECT_EQ(faces[6].texture, nullptr);
    EXPECT_FALSE(faces[6].normal.has_value());

    const auto& edge = faces[7].vertices;
    ASSERT_EQ(edge.size(), 4u) << list_text(edge);
    // Touching along an edge gives only the edge's two ends, each reported twice and not merged.
    EXPECT_EQ(count_equal(edge, {64, 0, 64}), 2u);
    EXPECT_EQ(count_equal(edge, {64, 64, 64}), 2u);
    EXPECT_EQ(faces[7].texture, &planes[7].texture);
}

// Four side planes meet at the apex, so several plane triples find it, and the faces keep these
// copies rather than merging them.
TEST(Faces, ApexOfFourPlanesIsFoundThreeTimesPerPlane) {
    // Square pyramid: base (0, 0, 0)-(64, 64, 0), apex (32, 32, 32).
    const Vector3D apex{32, 32, 32};
    std::vector<Plane> planes{axis_plane({0, 0, -1}, {0, 0, 0}, "base")};
    const std::array<std::array<Vector3D, 2>, 4> base_edges{{{{{0, 0, 0}, {64, 0, 0}}},
                                                             {{{64, 0, 0}, {64, 64, 0}}},
                                                             {{{64, 64, 0}, {0, 64, 0}}},
                                                             {{{0, 64, 0}, {0, 0, 0}}}}};
    for (const auto& [a, b] : base_edges) {
        // Listing apex, b, a makes the normal point out of the pyramid: for the first edge, (apex
        // - b) x (a - b) is (0, -2048, 2048).
        const std::array points{apex, b, a};
        planes.emplace_back(points, named("side"));
    }
    const auto faces = faces_from_planes(planes);
    for (std::size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(count_equal(faces[i].vertices, apex), 3u);
        EXPECT_EQ(unique_vectors(faces[i].vertices).size(), 3u);
    }
    EXPECT_EQ(faces[0].vertices.size(), 4u);
}

// Outside means at least EPSILON in front of some plane: a point 0.0009 above the top is still
// inside, one exactly EPSILON above is not, and a corner lying on three planes is inside.
TEST(Faces, OutsideMeansAFullEpsilonInFrontOfAPlane) {
    const auto planes = cube_planes();
    struct Case {
        Vector3D point;
        bool outside;
    };
    const Case cases[] = {
        {{32, 32, 32}, false},           {{64, 64, 64}, false},         {{32, 32, 64.0009}, false},
        {{32, 32, 64.0009765625}, true}, {{-0.0009765625, 0, 0}, true}, {{100, 100, 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.text());
        EXPECT_EQ(is_vertex_outside_planes(c.point, planes), c.outside);
    }
    EXPECT_FALSE(is_vertex_outside_planes({1000, 0, 0}, {}));
}

// sort_vertices keeps the first input point first and goes counter-clockwise around the normal, so
// the same square runs opposite ways for up and down. The last two cases fix which point wins when
// the choice falls back or meets a tie, so any change to that rule shows here.
TEST(Faces, SortVerticesAroundTheNormal) {
    struct Case {
        const char* name;
        std::vector<Vector3D> input;
        Vector3D normal;
        std::vector<Vector3D> sorted;
    };
    const Vector3D up{0, 0, 1};
    const Vector3D down{0, 0, -1};
    const Case cases[] = {
        {"square up",
         {{0, 0, 0}, {64, 64, 0}, {64, 0, 0}, {0, 64, 0}},
         up,
         {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}},
        {"square down",
         {{0, 0, 0}, {64, 64, 0}, {64, 0, 0}, {0, 64, 0}},
         down,
         {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}}},
        {"triangle up",
         {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}},
         up,
         {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}},
        {"triangle down",
         {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}},
         down,
         {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}},
        {"fallback to the last candidate",
         {{64, 0, 0}, {32, 64, 0}, {32, 32, 0}, {32, 48, 0}, {0, 0, 0}},
         up,
         {{64, 0, 0}, {32, 64, 0}, {0, 0, 0}, {32, 48, 0}, {32, 32, 0}}},
        {"tie goes to the earlier candidate",
         {{32, -32, 0}, {-16, 16, 0}, {16, -32, 0}, {0, 16, 0}, {-32, 32, 0}},
         up,
         {{32, -32, 0}, {0, 16, 0}, {-16, 16, 0}, {16, -32, 0}, {-32, 32, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sorted = sort_vertices(c.input, c.normal);
        ASSERT_EQ(sorted.size(), c.sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_TRUE(identical(sorted[i], c.sorted[i])) << list_text(sorted);
        }
    }
}

TEST(Faces, SortVerticesFailures) {
    const std::vector<Vector3D> collinear{{0, 0, 0}, {64, 0, 0}, {128, 0, 0}, {64, 64, 0}};
    EXPECT_THROW((void)sort_vertices(collinear, {0, 0, 1}), DivisionByZeroError);
    const std::vector<Vector3D> with_centre{
        {-64, 0, 0}, {0, 64, 0}, {64, 0, 0}, {0, -64, 0}, {0, 0, 0}};
    // The centre of these five points is (0, 0, 0), itself one of the points, so its direction
    // from the centre has zero length.
    EXPECT_THROW((void)sort_vertices(with_centre, {0, 0, 1}), DivisionByZeroError);
    const std::vector<Vector3D> two{{0, 0, 0}, {64, 0, 0}};
    // Zero, one or two points must fail with an Error that mentions three, not with
    // DivisionByZeroError.
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        try {
            (void)sort_vertices(std::span(two.data(), n), {0, 0, 1});
            ADD_FAILURE() << "no error";
        } catch (const DivisionByZeroError&) {
            ADD_FAILURE() << "not a clear error";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("three"), std::string::npos);
        }
    }
}

} // namespace
} // namespace brushcast
