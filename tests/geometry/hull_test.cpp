/*
 * Tests convex_hull_order, which returns the corners of coplanar points counter-clockwise around a
 * normal, starting from the lowest corner and dropping interior points, points within EPSILON of
 * an edge, and corners that are not finite numbers. The tests check that order for axis and
 * oblique normals, its independence from input order, degenerate input, and that its result feeds
 * triangulate where the plain angular order from sort_vertices fails.
 */
#include "geometry/faces.hpp"
#include "geometry/hull.hpp"
#include "geometry/triangulate.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brushcast {
namespace {

std::string list_text(const std::vector<Vector3D>& points) {
    std::string text;
    for (const auto& p : points) {
        text += p.text() + " ";
    }
    return text;
}

// Exactly the same numbers, in the same order.
void expect_same(const std::vector<Vector3D>& actual, const std::vector<Vector3D>& expected) {
    // The size check is an ASSERT so the loop below never indexes past either list.
    ASSERT_EQ(actual.size(), expected.size()) << list_text(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i].same(expected[i])) << i << ": " << list_text(actual);
    }
}

// (32, 32) lies inside and (32, 0) on an edge, so only four corners remain; flipping the normal
// reverses the direction but keeps (0, 0, 0) first.
TEST(ConvexHullOrder, CountsCounterClockwiseAroundTheNormalFromTheLowestCorner) {
    // A square listed out of order, with a point inside and one in the middle of an edge.
    const std::vector<Vector3D> points{{64, 64, 0}, {32, 32, 0}, {0, 0, 0},
                                       {64, 0, 0},  {0, 64, 0},  {32, 0, 0}};
    expect_same(convex_hull_order(points, {0, 0, 1}),
                {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}});
    expect_same(convex_hull_order(points, {0, 0, -1}),
                {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}});
}

// An extra point is kept only when it is at least EPSILON outside the edge from (0, 0, 0) to (64,
// 0, 0); one 0.0009 outside, or anywhere inside, is dropped.
TEST(ConvexHullOrder, CornersCloserThanEpsilonToAnEdgeAreDropped) {
    const struct {
        const char* name;
        Vector3D extra;
        bool kept;
    } cases[] = {
        {"just outside the edge", {32, -0.0009, 0}, false},
        {"a full epsilon outside", {32, -EPSILON, 0}, true},
        {"clearly outside", {32, -0.002, 0}, true},
        {"just inside the edge", {32, 0.0005, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vector3D> points{{0, 0, 0}, c.extra, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
        const auto hull = convex_hull_order(points, {0, 0, 1});
        const bool kept = std::any_of(hull.begin(), hull.end(),
                                      [&](const Vector3D& p) { return p.same(c.extra); });
        EXPECT_EQ(kept, c.kept) << list_text(hull);
        EXPECT_EQ(hull.size(), c.kept ? 5U : 4U) << list_text(hull);
    }
}

// Each consecutive triple turns counter-clockwise around the normal.
void expect_counter_clockwise(const std::vector<Vector3D>& polygon, const Vector3D& normal) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3D& p = polygon[i];
        const Vector3D& q = polygon[(i + 1) % n];
        const Vector3D& r = polygon[(i + 2) % n];
        // A collinear triple gives zero here and fails too, so the check also rules out leftover
        // edge points.
        EXPECT_GT((q - p).cross(r - q).dot(normal), 0.0) << i << ": " << list_text(polygon);
    }
}

TEST(ConvexHullOrder, FollowsTheNormalWhicheverAxisDominates) {
    const std::vector<Vector3D> normals{{1, 0, 0},     {-1, 0, 0},        {0, 1, 0},
                                        {0, -1, 0},    {0, 0, 1},         {0, 0, -1},
                                        {0.6, 0.8, 0}, {-0.2, 0.3, -0.9}, {0.5, -0.5, 0.5}};
    for (const Vector3D& direction : normals) {
        const Vector3D normal = direction.normalized();
        SCOPED_TRACE(normal.text());
        // A regular hexagon in the plane through (100, -40, 7), listed in a scrambled order.
        const Vector3D helper = std::fabs(normal.x) < 0.6 ? Vector3D{1, 0, 0} : Vector3D{0, 1, 0};
        const Vector3D u = normal.cross(helper).normalized();
        const Vector3D v = normal.cross(u);
        std::vector<Vector3D> hexagon;
        // k steps 60 degrees, and the order 3, 0, 4, 1, 5, 2 scrambles the corners before the hull
        // sorts them.
        for (const int k : {3, 0, 4, 1, 5, 2}) {
            const double angle = k * (std::acos(-1.0) / 3.0);
            hexagon.push_back(Vector3D{100, -40, 7} + u * (48 * std::cos(angle)) +
                              v * (48 * std::sin(angle)));
        }
        const auto hull = convex_hull_order(hexagon, normal);
        ASSERT_EQ(hull.size(), 6U);
        expect_counter_clockwise(hull, normal);
        const auto triangles = triangulate(hull, normal);
        EXPECT_EQ(triangles.size(), 4U);
    }
}

TEST(ConvexHullOrder, SameResultForEveryInputOrder) {
    std::vector<Vector3D> points{
        {0, 0, 0}, {0.0004, 0.0003, 0}, {40, -8, 0}, {56, 30, 0}, {9, 50, 0}};
    // next_permutation walks upward from the lexicographically least order, so sorting first makes
    // the loop cover all 120 orders of the five points.
    std::sort(points.begin(), points.end(), [](const Vector3D& a, const Vector3D& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    // (0.0004, 0.0003, 0) is within EPSILON of (0, 0, 0), so the hull keeps four points, and which
    // twin survives must not depend on input order.
    const auto first = convex_hull_order(points, {0, 0, 1});
    ASSERT_EQ(first.size(), 4U) << list_text(first);
    do {
        expect_same(convex_hull_order(points, {0, 0, 1}), first);
    } while (std::next_permutation(points.begin(), points.end(),
                                   [](const Vector3D& a, const Vector3D& b) {
                                       return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
                                   }));
}

TEST(ConvexHullOrder, NearTwinCornersThatFoldTheAngularOrder) {
    // The bottom of a brush whose two side planes meet it 0.001 apart: the angular order puts
    // the twins on the wrong sides of each other and no ear is found.
    const Vector3D normal{0, 0, -1};
    const std::vector<Vector3D> corners{{256, 64, 0}, {0.001, 64, 0}, {0, 0, 0}, {-0.001, 0, 0}};
    const auto angular = sort_vertices(corners, normal);
    EXPECT_THROW((void)triangulate(angular, normal), InvalidSolidException);

    // (0, 0, 0) lies about 0.00024 from the edge from (-0.001, 0, 0) to (256, 64, 0), under
    // EPSILON, so the hull drops it and three corners are left.
    const auto hull = convex_hull_order(corners, normal);
    expect_same(hull, {{-0.001, 0, 0}, {0.001, 64, 0}, {256, 64, 0}});
    const auto triangles = triangulate(hull, normal);
    ASSERT_EQ(triangles.size(), 1U);
    // The single triangle is the hull itself, in the same order.
    expect_same({triangles[0].begin(), triangles[0].end()}, hull);
}

TEST(ConvexHullOrder, DegenerateInput) {
    const Vector3D up{0, 0, 1};
    // Fewer than three points come back unchanged; collinear and nearly collinear points keep only
    // the two ends, and NaN or infinite corners are left out.
    expect_same(convex_hull_order(std::vector<Vector3D>{}, up), {});
    expect_same(convex_hull_order(std::vector<Vector3D>{{1, 2, 3}, {4, 5, 6}}, up),
                {{1, 2, 3}, {4, 5, 6}});
    // On one line: only the two ends are left, and nothing can be cut.
    expect_same(convex_hull_order(std::vector<Vector3D>{{32, 0, 0}, {0, 0, 0}, {64, 0, 0}}, up),
                {{0, 0, 0}, {64, 0, 0}});
    expect_same(
        convex_hull_order(std::vector<Vector3D>{{0, 0, 0}, {64, 0.0004, 0}, {128, 0, 0}}, up),
        {{0, 0, 0}, {128, 0, 0}});
    // A corner that is not a number bounds nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    expect_same(
        convex_hull_order(
            std::vector<Vector3D>{{0, 0, 0}, {nan, 1, 0}, {64, 0, 0}, {inf, 5, 0}, {0, 64, 0}}, up),
        {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}});
}

} // namespace
} // namespace brushcast
