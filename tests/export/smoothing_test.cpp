#include "export/smoothing.hpp"
#include "platform/errors.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brushcast {
namespace {

Vector3D in_plane(double degrees) {
    const double r = degrees * DEG2RAD;
    return {std::cos(r), std::sin(r), 0.0};
}

double plane_angle(const Vector3D& n) {
    return std::atan2(n.y, n.x) / DEG2RAD;
}

// Vertex records and triangles over them, owned in stable containers.
struct Scene {
    std::deque<Vertex> vertices;
    std::deque<Polygon> polygons;

    Vertex& vertex(Vector3D position, Vector3D normal, Vector3D uv = {}, bool flipped = false) {
        return vertices.emplace_back(Vertex{position, uv, normal, flipped});
    }
    // A triangle whose first corner is `corner`; the other two are fresh records.
    Polygon* triangle(Vertex& corner) {
        Polygon& polygon = polygons.emplace_back();
        polygon.vertices = {&corner, &vertex(corner.v + Vector3D(100, 0, 0), corner.n),
                            &vertex(corner.v + Vector3D(0, 100, 0), corner.n)};
        return &polygon;
    }
};

ModelMap one_model(const std::vector<Polygon*>& polygons, double smoothing,
                   std::vector<Bounds> always = {}, std::vector<Bounds> never = {}) {
    RawModel model;
    model.outname = "m";
    model.polygons = polygons;
    model.smoothing = smoothing;
    model.alwaysmooth = std::move(always);
    model.neversmooth = std::move(never);
    ModelMap models;
    models.add(std::move(model));
    return models;
}

TEST(SmoothingTest, Deg2radReducesIntoOneTurn) {
    const struct {
        double degrees;
        double radians;
    } cases[] = {{60, 1.0471975511965976},
                 {90, 1.5707963267948966},
                 {180, PI},
                 {360, 0.0},
                 {720, 0.0},
                 {-30, 5.759586531581287},
                 {0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const double r = deg2rad(c.degrees);
        EXPECT_EQ(r, c.radians);
        EXPECT_FALSE(std::signbit(r));
    }
}

TEST(SmoothingTest, VectorsAngleAndClip) {
    EXPECT_EQ(vectors_angle({1, 0, 0}, {0, 3, 0}), PI / 2);
    EXPECT_EQ(vectors_angle({2, 0, 0}, {-1, 0, 0}), PI);
    EXPECT_EQ(vectors_angle({0, 0, 3}, {0, 0, 1}), 0.0);
    EXPECT_GT(vectors_angle({1, 1, 0}, {2, 2, 0}), 0.0); // rounding: not exactly 0
    EXPECT_EQ(clip(1.0000000000000002, -1, 1), 1.0);
    EXPECT_EQ(clip(-7, -1, 1), -1.0);
    EXPECT_EQ(clip(0.5, -1, 1), 0.5);
    EXPECT_THROW((void)vectors_angle({0, 0, 0}, {1, 0, 0}), DivisionByZeroError);
}

// X is a record shared by two triangles: its second entry, left behind by the first pass,
// leads the second pass with the normal that pass gave it.
TEST(SmoothingTest, AverageNearNormalsConsumesEntriesInOrder) {
    Scene scene;
    Vertex& x = scene.vertex({0, 0, 0}, in_plane(0), {0.1, 0, 0});
    Vertex& y = scene.vertex({0, 0, 0}, in_plane(40), {0.2, 0, 0});
    Vertex& z = scene.vertex({0, 0, 0}, in_plane(60), {0.3, 0, 0});
    std::vector<Vertex*> working{&x, &y, &x, &z};
    average_near_normals(working, deg2rad(45));
    EXPECT_TRUE(working.empty());
    EXPECT_NEAR(plane_angle(x.n), 40.0, 1e-9);
    EXPECT_NEAR(plane_angle(z.n), 40.0, 1e-9);
    EXPECT_NEAR(plane_angle(y.n), 20.0, 1e-9);
    EXPECT_TRUE(x.n.same(z.n));
}

// W is not near the leader L, but once Y takes the average of L and Y, W equals Y by value
// (same place and texture coordinate, normal within tolerance) and stands before it: W's
// entry is the one removed, so Y leads the next pass alone and W is never smoothed.
TEST(SmoothingTest, AverageNearNormalsRemovesTheFirstEntryEqualByValue) {
    Scene scene;
    Vertex& l = scene.vertex({0, 0, 0}, in_plane(0));
    Vertex& w = scene.vertex({0, 0, 0}, in_plane(0.05));
    Vertex& y = scene.vertex({0, 0, 0}, in_plane(0.04));
    std::vector<Vertex*> working{&l, &w, &y};
    average_near_normals(working, deg2rad(0.045));
    EXPECT_TRUE(working.empty());
    EXPECT_NEAR(plane_angle(l.n), 0.02, 1e-9);
    EXPECT_NEAR(plane_angle(y.n), 0.02, 1e-9);
    EXPECT_TRUE(w.n.same(in_plane(0.05)));
}

TEST(SmoothingTest, CubeCornerMergesAtNinetyDegreesOnly) {
    const double third = 0.5773502691896257;
    for (const double smoothing : {90.0, 89.0, 60.0}) {
        SCOPED_TRACE(smoothing);
        Scene scene;
        Vertex& a = scene.vertex({0, 0, 0}, {1, 0, 0});
        Vertex& b = scene.vertex({0, 0, 0}, {0, 1, 0});
        Vertex& c = scene.vertex({0, 0, 0}, {0, 0, 1});
        auto models =
            one_model({scene.triangle(a), scene.triangle(b), scene.triangle(c)}, smoothing);
        apply_smooth(models);
        if (smoothing == 90.0) {
            for (const Vertex* v : {&a, &b, &c}) {
                EXPECT_TRUE(v->n.same({third, third, third})) << v->n.text();
            }
        } else {
            EXPECT_TRUE(a.n.same({1, 0, 0}));
            EXPECT_TRUE(b.n.same({0, 1, 0}));
            EXPECT_TRUE(c.n.same({0, 0, 1}));
        }
    }
}

TEST(SmoothingTest, WeldMovesNearPositionsOntoTheFirstKey) {
    for (const double smoothing : {0.0, -0.0, 60.0}) {
        SCOPED_TRACE(smoothing);
        Scene scene;
        Vertex& first = scene.vertex({0, 0, 0}, {0, 0, 1});
        Vertex& near = scene.vertex({0.0005, 0, 0}, {0, 1, 0});
        Vertex& chained = scene.vertex({0.0012, 0, 0}, {0, 1, 0}); // near `near`, not `first`
        auto models = one_model(
            {scene.triangle(first), scene.triangle(near), scene.triangle(chained)}, smoothing);
        apply_smooth(models);
        if (smoothing == 0.0) {
            EXPECT_EQ(near.v.x, 0.0005);
            EXPECT_TRUE(near.n.same({0, 1, 0}));
        } else {
            EXPECT_TRUE(near.v.same({0, 0, 0}));
            EXPECT_EQ(chained.v.x, 0.0012);
        }
    }
}

TEST(SmoothingTest, NeverSmoothBoxKeepsStrictlyInsideVerticesOnly) {
    Scene scene;
    // Two positions, each with normals 30 degrees apart; the box holds only the first.
    Vertex& inside_a = scene.vertex({1, 1, 1}, in_plane(0));
    Vertex& inside_b = scene.vertex({1, 1, 1}, in_plane(30));
    Vertex& surface_a = scene.vertex({2, 1, 1}, in_plane(0));
    Vertex& surface_b = scene.vertex({2, 1, 1}, in_plane(30));
    const Bounds box{{0, 0, 0}, {2, 2, 2}};
    std::vector<Polygon*> polygons;
    for (Vertex* v : {&inside_a, &inside_b, &surface_a, &surface_b}) {
        polygons.push_back(scene.triangle(*v));
    }
    auto models = one_model(polygons, 60.0, {}, {box});
    apply_smooth(models);
    EXPECT_TRUE(inside_a.n.same(in_plane(0)));
    EXPECT_TRUE(inside_b.n.same(in_plane(30)));
    EXPECT_NEAR(plane_angle(surface_a.n), 15.0, 1e-9);
    EXPECT_TRUE(surface_b.n.same(surface_a.n));
}

TEST(SmoothingTest, AlwaysSmoothBoxAveragesWhateverTheAngle) {
    Scene scene;
    Vertex& a = scene.vertex({1, 1, 1}, {1, 0, 0});
    Vertex& b = scene.vertex({1, 1, 1}, {0, 1, 0});
    Vertex& back = scene.vertex({1, 1, 1}, {0, 0, 1}, {}, true); // flipped: a group of its own
    std::vector<Polygon*> polygons;
    for (Vertex* v : {&a, &b, &back}) {
        polygons.push_back(scene.triangle(*v));
    }
    auto models = one_model(polygons, 1.0, {Bounds{{0, 0, 0}, {2, 2, 2}}});
    apply_smooth(models);
    const double half = 0.7071067811865475;
    EXPECT_TRUE(a.n.same({half, half, 0})) << a.n.text();
    EXPECT_TRUE(b.n.same(a.n));
    EXPECT_TRUE(back.n.same({0, 0, 1}));
}

TEST(SmoothingTest, OppositeNormalsInAnAlwaysSmoothBoxFail) {
    Scene scene;
    Vertex& a = scene.vertex({1, 1, 1}, {1, 0, 0});
    Vertex& b = scene.vertex({1, 1, 1}, {-1, 0, 0});
    Polygon& p = scene.polygons.emplace_back();
    p.vertices = {&a, &b, &scene.vertex({5, 5, 5}, {0, 0, 1})};
    auto models = one_model({&p}, 60.0, {Bounds{{0, 0, 0}, {2, 2, 2}}});
    EXPECT_THROW(apply_smooth(models), DivisionByZeroError);
    // Under a threshold of PI or more, opposite normals meet outside a box too.
    auto everything = one_model({&p}, 200.0);
    EXPECT_THROW(apply_smooth(everything), DivisionByZeroError);
}

// The reference the grid must agree with: the first key, in insertion order, within
// tolerance.
std::optional<std::size_t> scan(const std::vector<Vector3D>& keys, const Vector3D& p) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == p) {
            return i;
        }
    }
    return std::nullopt;
}

bool identical(const Vector3D& a, const Vector3D& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

TEST(SmoothingTest, PositionLookupAgreesWithALinearScan) {
    std::mt19937_64 random(7);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Clusters around awkward places: cell borders, the editor grid, signed zeros, huge
    // values.
    const std::vector<double> centres{
        0.0,  -0.0, 0.125, 0.25 - 0.3819660112501051 / 4.0, -0.5, 1e6, 4503599627370496.0, // 2^52
        1e300};
    std::uniform_int_distribution<std::size_t> pick(0, centres.size() - 1);
    std::uniform_int_distribution<int> steps(-6, 6);
    const auto coordinate = [&] {
        const double centre = centres[pick(random)];
        const int step = steps(random);
        return step == 0 ? centre : centre + step * (EPSILON / 3.0);
    };
    std::deque<Vertex> vertices;
    std::vector<std::size_t> expected_keys;
    PositionMap map;
    std::vector<Vector3D> keys;
    for (int i = 0; i < 6000; ++i) {
        Vector3D p{coordinate(), coordinate(), coordinate()};
        if (i % 997 == 0) {
            p.y = (i % 2 == 0) ? nan : -inf;
        }
        const auto expected = scan(keys, p);
        ASSERT_EQ(map.find(p), expected) << p.text();
        Vertex& v = vertices.emplace_back(Vertex{p, {}, {0, 0, 1}});
        map.add(v);
        if (expected) {
            ASSERT_TRUE(identical(v.v, keys[*expected])) << p.text();
            expected_keys.push_back(*expected);
        } else {
            keys.push_back(p);
            expected_keys.push_back(keys.size() - 1);
        }
        ASSERT_EQ(map.size(), keys.size());
    }
    // Every entry sits in the group of its key, in order of arrival.
    std::vector<std::vector<Vertex*>> by_key(keys.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        by_key[expected_keys[i]].push_back(&vertices[i]);
    }
    std::vector<Vertex*> group;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        map.group(k, group);
        ASSERT_EQ(group, by_key[k]);
    }
}

} // namespace
} // namespace brushcast
