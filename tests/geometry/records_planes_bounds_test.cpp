/*
 * Tests the plane and vector helpers a brush is built from: HessianPlane's relation and distance,
 * Plane made from editor-ordered points, the cross-product helpers, compensated summation, centres
 * and averages, three-plane intersection, bounds, unique_vectors, point_in_bounds, flip_faces and
 * Vertex::near. Many cases compare with identical, which tells -0 from +0, so they fix the exact
 * order of floating-point operations and not just the values.
 */
#include "geometry/bounds.hpp"
#include "geometry/geometry_test_support.hpp"
#include "geometry/planes.hpp"
#include "geometry/records.hpp"
#include "geometry/vector_lists.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::identical;
using test::named;

Plane plane_from(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3) {
    const std::array points{p1, p2, p3};
    return Plane(points, named("tex"));
}

// Points on the plane, behind it, or less than EPSILON in front give 0; only at least EPSILON in
// front gives 1, and a NaN coordinate gives 0.
TEST(HessianPlane, PointRelationNeedsAFullEpsilonInFront) {
    const HessianPlane plane{{0, 0, 1}, 64};
    struct Case {
        Vector3D point;
        int relation;
    };
    const Case cases[] = {
        {{0, 0, 65}, 1},
        {{0, 0, 64.0009765625}, 1}, // exactly EPSILON in front
        {{0, 0, 64.0009}, 0},
        {{0, 0, 64}, 0},
        {{0, 0, 0}, 0},
        {{0, 0, 63}, 0},
        {{0, 0, std::numeric_limits<double>::quiet_NaN()}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.text());
        EXPECT_EQ(plane.point_relation(c.point), c.relation);
    }
}

TEST(HessianPlane, DistanceIsMeasuredFromThePlanePoint) {
    // normal . (p - normal * d); normal . p - d would give 0.64000000000000001.
    const HessianPlane plane{{0.6, 0.8, 0}, 0.1};
    EXPECT_EQ(plane.distance_to_point({0.3, 0.7, 0.2}), 0.6399999999999999);
}

TEST(Plane, NormalFromReversedPoints) {
    // (p1 - p2) x (p3 - p2): the x component is -0 * ... - 0 * ..., a negative zero.
    const Plane top = plane_from({0, 0, 64}, {0, 64, 64}, {64, 64, 64});
    EXPECT_TRUE(identical(top.normal, {-0.0, 0, 1}));
    EXPECT_EQ(top.d, 64.0);
    EXPECT_EQ(top.texture.name, "tex");

    // Reversing the points reverses the normal, and d is signed along it, so the same plane z = 64
    // now has d = -64.
    const Plane bottom = plane_from({64, 64, 64}, {0, 64, 64}, {0, 0, 64});
    EXPECT_TRUE(identical(bottom.normal, {0, 0, -1}));
    EXPECT_EQ(bottom.d, -64.0);

    const std::array four{Vector3D{0, 0, 64}, Vector3D{0, 64, 64}, Vector3D{64, 64, 64},
                          Vector3D{1, 2, 3}};
    EXPECT_TRUE(identical(Plane(four, named("tex")).normal, {-0.0, 0, 1}));
}

TEST(Plane, BadPointsFail) {
    // Collinear points and a repeated point leave a zero cross product and fail with
    // DivisionByZeroError; two points fail with a plain Error.
    EXPECT_THROW(plane_from({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), DivisionByZeroError);
    EXPECT_THROW(plane_from({5, 5, 5}, {5, 5, 5}, {0, 1, 0}), DivisionByZeroError);
    const std::array two{Vector3D{0, 0, 0}, Vector3D{1, 0, 0}};
    EXPECT_THROW(Plane(two, named("tex")), Error);
}

TEST(PlaneMath, CrossNormalAndPlaneFromPoints) {
    // (c - b) x (a - b)
    EXPECT_TRUE(identical(segments_cross({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, 1}));
    EXPECT_TRUE(identical(plane_normal({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), {0, 0, 1}));
    const auto [normal, distance] = points_to_plane({0, 0, 5}, {3, 0, 5}, {0, 7, 5});
    EXPECT_TRUE(identical(normal, {0, 0, 1}));
    EXPECT_EQ(distance, 5.0);
}

// Each value v goes in as (v, -v, 0), so x checks the sum, y its mirror and z a sum of zeros.
// Plain left-to-right addition loses the 1.0 in both large cases and gives 0.9999999999999999 for
// ten tenths; the compensated sum gets 1.0. Negative zeros still sum to +0.
TEST(PlaneMath, SumVectorsIsCompensated) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double sum;
        bool negative_zero;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"large first", {1e100, 1.0, -1e100}, 1.0, false},
        {"large second", {1.0, 1e100, -1e100}, 1.0, false},
        {"tenths", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1.0, false},
        {"negative zeros", {-0.0, -0.0}, 0.0, false},
        {"single negative zero", {-0.0}, 0.0, false},
        {"overflow", {1e308, 1e308}, inf, false},
        {"infinity", {inf, 1.0}, inf, false},
        {"plain", {1.5, -2.0, 4.0}, 3.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector3D> vectors;
        for (const double v : c.values) {
            vectors.emplace_back(v, -v, 0.0);
        }
        const Vector3D sum = sum_vectors(vectors);
        EXPECT_EQ(sum.x, c.sum);
        EXPECT_FALSE(std::signbit(sum.x));
        EXPECT_EQ(sum.y, -c.sum);
        EXPECT_FALSE(std::signbit(sum.z));
    }
}

TEST(PlaneMath, CentreAndAverageDivideByTheCount) {
    const std::vector<Vector3D> points{{5, 3, 0}, {0, 0, 7}, {0, 0, 0}};
    // 5 / 3, not 5 * (1 / 3) = 1.6666666666666665.
    EXPECT_TRUE(identical(geometric_center(points), {1.6666666666666667, 1, 2.3333333333333335}));

    const std::vector<Vector3D> normals{{1, 0, 0}, {0, 1, 0}};
    // average_vectors returns the normalized mean: (0.5, 0.5, 0) divided by its length sqrt(0.5),
    // written this way to match bit for bit.
    const double half = 0.5 / std::sqrt(0.5);
    EXPECT_TRUE(identical(average_vectors(normals), {half, half, 0}));

    const std::vector<Vector3D> cancelling{{0, 0, 1}, {0, 0, -1}};
    // Opposite normals average to zero length, which cannot be normalized.
    EXPECT_THROW((void)average_vectors(cancelling), DivisionByZeroError);
    EXPECT_THROW((void)geometric_center({}), Error);
}

TEST(PlaneMath, IntersectionOfThreePlanes) {
    const HessianPlane x1{{1, 0, 0}, 1};
    const HessianPlane y2{{0, 1, 0}, 2};
    const HessianPlane z3{{0, 0, 1}, 3};
    const auto point = intersection_3planes(x1, y2, z3);
    ASSERT_TRUE(point.has_value());
    EXPECT_TRUE(identical(*point, {1, 2, 3}));

    // Two of these planes are parallel, x = 0 and x = 1, so no single point exists.
    EXPECT_FALSE(intersection_3planes({{1, 0, 0}, 0}, x1, {{0, 0, 1}, 0}).has_value());
    // Nearly dependent normals count as parallel.
    const Vector3D tilted = Vector3D(1, 0.0009, 0).normalized();
    EXPECT_FALSE(intersection_3planes(x1, {tilted, 0}, z3).has_value());

    // The order of the terms leaves a negative zero in y.
    const auto corner = intersection_3planes({{1, 0, 0}, -64}, {{0, 1, 0}, 0}, {{0, 0, 1}, 32});
    ASSERT_TRUE(corner.has_value());
    EXPECT_TRUE(identical(*corner, {-64, -0.0, 32}));
}

TEST(PlaneMath, BoundsFromPoints) {
    const std::vector<Vector3D> points{{1, 5, 3}, {4, 2, 6}};
    const Bounds bounds = bounds_from_points(points);
    EXPECT_TRUE(identical(bounds.min, {1, 2, 3}));
    EXPECT_TRUE(identical(bounds.max, {4, 5, 6}));

    const std::vector<Vector3D> single{{-0.0, 7, 8}};
    const Bounds one = bounds_from_points(single);
    EXPECT_TRUE(identical(one.min, single[0]));
    EXPECT_TRUE(identical(one.max, single[0]));
}

TEST(PlaneMath, NoBoxIsTheZeroBoxWithinTolerance) {
    // The default Bounds is the zero box; a box counts as none while every component stays within
    // EPSILON of zero, -0.0 included.
    EXPECT_TRUE(is_no_box(Bounds{}));
    EXPECT_TRUE(is_no_box(Bounds{{0.0009, -0.0009, -0.0}, {0, 0.0005, 0}}));
    EXPECT_FALSE(is_no_box(Bounds{{0, 0, 0}, {0, 0, 0.0009765625}})); // exactly EPSILON off
    EXPECT_FALSE(is_no_box(Bounds{{-1, -1, -1}, {1, 1, 1}}));
}

TEST(PlaneMath, UniqueVectorsKeepsTheFirstOfACluster) {
    const std::vector<Vector3D> points{{0, 0, 0}, {0.0005, 0, 0}, {0.001, 0, 0}, {-0.0, 0, 0}};
    // Each point is compared with those already kept: 0.0005 and -0.0 are within tolerance of (0,
    // 0, 0) and go, while 0.001 is more than EPSILON from it and stays, although it is near the
    // dropped 0.0005.
    const auto kept = unique_vectors(points);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(identical(kept[0], {0, 0, 0}));
    EXPECT_TRUE(identical(kept[1], {0.001, 0, 0}));
    EXPECT_TRUE(unique_vectors({}).empty());
}

TEST(PlaneMath, PointInBoundsIsStrict) {
    // Strict on every face: a point on the boundary is outside, and there is no tolerance, so
    // 0.001 inside still counts.
    const Bounds box{{0, 0, 0}, {10, 10, 10}};
    struct Case {
        Vector3D point;
        bool inside;
    };
    const Case cases[] = {
        {{5, 5, 5}, true},     {{0, 5, 5}, false},  {{5, 10, 5}, false},
        {{10, 10, 10}, false}, {{5, 5, 11}, false}, {{0.001, 9.999, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.text());
        EXPECT_EQ(point_in_bounds(c.point, box), c.inside);
    }
}

TEST(PlaneMath, FlipFacesMakesReversedCopies) {
    std::vector<Vertex> vertices{{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
                                 {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                 {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}}};
    Polygon triangle{{&vertices[0], &vertices[1], &vertices[2]}, "water"};
    const std::array<Polygon*, 1> input{&triangle};
    PolygonStore store;
    // flip_faces builds new polygons and vertices in store, in reverse vertex order, with the
    // normal negated and both flipped flags set, leaving the input untouched. Negating (0, 0, 1)
    // gives (-0, -0, -1), which identical tells apart from (0, 0, -1).
    const auto flipped = flip_faces(input, store);

    ASSERT_EQ(flipped.size(), 1u);
    const Polygon& copy = *flipped[0];
    EXPECT_EQ(copy.texture, "water");
    EXPECT_TRUE(copy.flipped);
    ASSERT_EQ(copy.vertices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Vertex& original = vertices[2 - i];
        const Vertex& made = *copy.vertices[i];
        EXPECT_NE(&made, &original);
        EXPECT_TRUE(identical(made.v, original.v));
        EXPECT_TRUE(identical(made.t, original.t));
        EXPECT_TRUE(identical(made.n, {-0.0, -0.0, -1}));
        EXPECT_TRUE(made.flipped);
    }
    EXPECT_FALSE(triangle.flipped);
    EXPECT_FALSE(vertices[0].flipped);
    EXPECT_TRUE(identical(vertices[0].n, {0, 0, 1}));
    EXPECT_EQ(store.polygons.size(), 1u);
    EXPECT_EQ(store.vertices.size(), 3u);
}

// near allows small differences in position and texture coordinate, but a different flipped flag
// makes vertices unequal.
TEST(Vertex, EqualityByToleranceAndFlag) {
    const Vertex a{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    Vertex b{{0.0005, 0, 0}, {1, 1.0005, 0}, {0, 0, 1}};
    EXPECT_TRUE(a.near(b));
    b.flipped = true;
    EXPECT_FALSE(a.near(b));
}

} // namespace
} // namespace brushcast
