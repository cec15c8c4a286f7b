/*
 * Checks the normal smoothing pass and its helpers: angle conversion and measurement, the pass
 * that averages near normals over a list of vertex entries, welding of near positions, the never
 * and always smoothing boxes, and the position lookup, which must agree with a linear scan. Scene
 * and one_model build small hand-made models in deques, so vertex and polygon pointers stay valid,
 * and wrap them in a ModelMap of one model. A plainly written reference then runs beside
 * apply_smooth on thousands of random models, and both must leave every position and normal
 * identical bit for bit, or both throw DivisionByZeroError.
 */
#include "export/model/smoothing.hpp"
#include "geometry/bounds.hpp"
#include "geometry/records.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/errors.hpp"

#include <array>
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

// A unit vector in the xy plane at the given angle in degrees; plane_angle reads it back through
// atan2, in degrees within (-180, 180].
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

    // Appends a record of position, texture coordinate, normal and flipped flag; the returned
    // reference stays valid because a deque never moves its elements on emplace_back.
    Vertex& vertex(Vector3D position, Vector3D normal, Vector3D uv = {}, bool flipped = false) {
        return vertices.emplace_back(Vertex{position, uv, normal, flipped});
    }
    // A triangle whose first corner is `corner`; the other two are fresh records.
    Polygon* triangle(Vertex& corner) {
        Polygon& polygon = polygons.emplace_back();
        // The fresh corners sit 100 units along x and along y from the corner and copy its normal,
        // so triangles built on corners at one place share these positions as well.
        polygon.vertices = {&corner, &vertex(corner.v + Vector3D(100, 0, 0), corner.n),
                            &vertex(corner.v + Vector3D(0, 100, 0), corner.n)};
        return &polygon;
    }
};

// Wraps the polygons in a ModelMap holding a single RawModel named m; smoothing is an angle in
// degrees, always and never are the boxes where smoothing is forced or left out.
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

// deg2rad reduces into [0, 2π) rather than only multiplying: 360 and 720 give 0 and -30 gives the
// radians of 330 degrees; signbit checks that no result, those of 0 and 360 included, is a
// negative zero.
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
    // The right angle, the straight angle and zero must come out exact; the 90-degree cube case
    // relies on two axis normals landing exactly on deg2rad(90).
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
    // Threshold 45 degrees. First pass: leader x at 0 takes y at 40 but neither its own second
    // entry nor z at 60; both become 20, and x's first entry and y's entry leave. Second pass: x
    // at 20 leads z at 60, 40 apart, so both become 40, while y keeps 20.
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
    // A threshold of 0.045 degrees: Y at 0.04 is within it of L at 0, W at 0.05 is not.
    average_near_normals(working, deg2rad(0.045));
    EXPECT_TRUE(working.empty());
    EXPECT_NEAR(plane_angle(l.n), 0.02, 1e-9);
    EXPECT_NEAR(plane_angle(y.n), 0.02, 1e-9);
    EXPECT_TRUE(w.n.same(in_plane(0.05)));
}

TEST(SmoothingTest, CubeCornerMergesAtNinetyDegreesOnly) {
    // Each component of the unit vector along (1, 1, 1), that is 1/√3.
    const double third = 0.5773502691896257;
    // At 90 degrees the other two axis normals lie exactly at the threshold from the leader, so
    // all three merge into the normalised diagonal; at 89 and 60 none is near another and each
    // keeps its own.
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
    // Zero and negative zero both compare equal to 0.0, so the model is skipped and nothing is
    // welded or smoothed. At 60, near lies 0.0005 from first and is moved onto it; chained lies
    // 0.0012 from first and is compared with that key, not with near, so it stays where it is.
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
    // The box spans 0 to 2 on each axis: (1, 1, 1) is strictly inside and never smoothed, while
    // (2, 1, 1) lies on its face, counts as outside, and its pair, 30 degrees apart under a
    // 60-degree threshold, averages to 15 degrees.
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
    // A threshold of only 1 degree, yet a and b, 90 degrees apart inside the box, average to (√½,
    // √½, 0); the flipped record goes to a map of its own and averages only with itself.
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
    // Opposite normals averaged inside the box sum to zero, and normalising that sum throws.
    EXPECT_THROW(apply_smooth(models), DivisionByZeroError);
    // Under a threshold of PI or more, opposite normals meet outside a box too.
    auto everything = one_model({&p}, 200.0);
    // deg2rad(200) is about 3.49, no less than π, so the 180-degree angle between the two normals
    // counts as near under the angle rule too.
    EXPECT_THROW(apply_smooth(everything), DivisionByZeroError);
}

// The reference the grid must agree with: the first key, in insertion order, within
// tolerance.
std::optional<std::size_t> scan(const std::vector<Vector3D>& keys, const Vector3D& p) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].near(p)) {
            return i;
        }
    }
    return std::nullopt;
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN matches a NaN with the same bits, unlike
// ==.
bool identical(const Vector3D& a, const Vector3D& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

TEST(SmoothingTest, PositionLookupAgreesWithALinearScan) {
    std::mt19937_64 random(7);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Clusters around awkward places: cell borders, the editor grid, signed zeros, the end of
    // the quick cell test (2^29 quarter units) and of the grid (2^30), huge values.
    const std::vector<double> centres{0.0,
                                      -0.0,
                                      0.125,
                                      0.25 - 0.3819660112501051 / 4.0,
                                      -0.5,
                                      1e6,
                                      134217727.9,
                                      -134217728.0,
                                      268435456.0,
                                      4503599627370496.0, // 2^52
                                      1e300};
    std::uniform_int_distribution<std::size_t> pick(0, centres.size() - 1);
    std::uniform_int_distribution<int> steps(-6, 6);
    const auto coordinate = [&] {
        const double centre = centres[pick(random)];
        const int step = steps(random);
        // Steps of a third of EPSILON, up to six either way, put a coordinate up to twice EPSILON
        // off its centre, so points fall both close to and beyond one another around EPSILON.
        return step == 0 ? centre : centre + step * (EPSILON / 3.0);
    };
    std::deque<Vertex> vertices;
    std::vector<std::size_t> expected_keys;
    PositionMap map;
    std::vector<Vector3D> keys;
    for (int i = 0; i < 6000; ++i) {
        Vector3D p{coordinate(), coordinate(), coordinate()};
        // Every 997th point gets a non-finite y: NaN at even i (0, 1994, 3988, 5982), minus
        // infinity at odd i (997, 2991, 4985).
        if (i % 997 == 0) {
            p.y = (i % 2 == 0) ? nan : -inf;
        }
        // The scan runs over the keys before this point is added, so find is asked about the same
        // state.
        const auto expected = scan(keys, p);
        ASSERT_EQ(map.find(p), expected) << p.text();
        Vertex& v = vertices.emplace_back(Vertex{p, {}, {0, 0, 1}});
        map.add(v);
        if (expected) {
            // A point that finds a key must be moved onto that key bit for bit.
            ASSERT_TRUE(identical(v.v, keys[*expected])) << p.text();
            expected_keys.push_back(*expected);
        } else {
            keys.push_back(p);
            expected_keys.push_back(keys.size() - 1);
        }
        // A key is added only when no key is near, so the map must hold exactly as many keys as
        // the scan list.
        ASSERT_EQ(map.size(), keys.size());
    }
    // Every entry sits in the group of its key, in order of arrival.
    std::vector<std::vector<Vertex*>> by_key(keys.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        by_key[expected_keys[i]].push_back(&vertices[i]);
    }
    std::vector<Vertex*> group;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // group fills the given vector with the key's entries in order of arrival, and the same
        // vector is reused for every key.
        map.group(k, group);
        ASSERT_EQ(group, by_key[k]);
    }
}

// The rules written out plainly, as the reference for the smoothing pass: keys found by a
// scan in insertion order, the working list erased from, every angle through the arc cosine.
namespace reference {

// Both vectors are normalised first; the cosine is clipped into [-1, 1] so that rounding just past
// 1 cannot make acos return NaN.
double angle(const Vector3D& a, const Vector3D& b) {
    const Vector3D ua = a.normalized();
    const Vector3D ub = b.normalized();
    return std::acos(clip((ua.dot(ub) / ua.mag()) * ub.mag(), -1.0, 1.0));
}

// Normals that are the same by value count once, in order of first appearance, so a record listed
// twice or two records sharing a normal do not weigh the average twice.
Vector3D average_of_distinct(const std::vector<Vertex*>& entries) {
    std::vector<Vector3D> normals;
    for (const Vertex* entry : entries) {
        bool seen = false;
        for (const Vector3D& n : normals) {
            seen = seen || n.same(entry->n);
        }
        if (!seen) {
            normals.push_back(entry->n);
        }
    }
    return average_vectors(normals);
}

// Takes the list by value, leaving the caller's group untouched. Each pass takes the front entry
// as leader, gathers every other entry within the threshold of the leader's current normal, gives
// them all the average and erases one entry per member; the leader's own entry is always at the
// front and goes, so the loop ends.
void average_near_normals(std::vector<Vertex*> working, double threshold) {
    while (!working.empty()) {
        Vertex* leader = working.front();
        std::vector<Vertex*> near{leader};
        for (Vertex* entry : working) {
            if (entry != leader && angle(leader->n, entry->n) <= threshold) {
                near.push_back(entry);
            }
        }
        const Vector3D average = average_of_distinct(near);
        for (Vertex* member : near) {
            member->n = average;
            for (auto it = working.begin(); it != working.end(); ++it) {
                // An entry equal by value to a member is erased in its place when it comes first,
                // even when it is a different record.
                if (*it == member || (*it)->near(*member)) {
                    working.erase(it);
                    break;
                }
            }
        }
    }
}

// Keys in insertion order, each with the group of entries welded onto it; a record used by several
// polygons is added, and listed, once per use.
struct Map {
    std::vector<Vector3D> keys;
    std::vector<std::vector<Vertex*>> groups;

    void add(Vertex& vertex) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].near(vertex.v)) {
                // The vertex's own position is overwritten with the key: this is the weld.
                vertex.v = keys[i];
                groups[i].push_back(&vertex);
                return;
            }
        }
        keys.push_back(vertex.v);
        groups.push_back({&vertex});
    }
};

bool in_any(const Vector3D& p, const std::vector<Bounds>& boxes) {
    for (const Bounds& box : boxes) {
        if (point_in_bounds(p, box)) {
            return true;
        }
    }
    return false;
}

void apply_smooth(ModelMap& models) {
    for (RawModel& model : models) {
        // -0.0 == 0.0 holds as well, so a negative zero also skips the model.
        if (model.smoothing == 0.0) {
            continue;
        }
        Map maps[4]; // vertices, flipped_vertices, always_smooth, flipped_always_smooth
        for (Polygon* polygon : model.polygons) {
            for (Vertex* vertex : polygon->vertices) {
                if (in_any(vertex->v, model.neversmooth)) {
                    continue;
                }
                const bool always = in_any(vertex->v, model.alwaysmooth);
                // Boxes are tested on the position before welding; a vertex in a never box is
                // neither welded nor smoothed. For example, a flipped vertex in an always box goes
                // to map 2 + 1 = 3.
                maps[(always ? 2 : 0) + (vertex->flipped ? 1 : 0)].add(*vertex);
            }
        }
        // deg2rad reduces the angle, so -30 acts as 330 degrees and 360 as 0.
        const double threshold = deg2rad(model.smoothing);
        for (int m = 0; m < 2; ++m) {
            for (const auto& group : maps[m].groups) {
                average_near_normals(group, threshold);
            }
        }
        // Groups in always boxes take the average of their distinct normals whatever the angles
        // between them.
        for (int m = 2; m < 4; ++m) {
            for (const auto& group : maps[m].groups) {
                const Vector3D average = average_of_distinct(group);
                for (Vertex* entry : group) {
                    entry->n = average;
                }
            }
        }
    }
}

} // namespace reference

// One random model: triangles over a few shared places, vertex records shared between
// triangles, positions jittered around and across the tolerance, normals at and near the
// angle threshold, within tolerance of each other, identical, with signed zeros and with
// lengths just off 1; texture coordinates from a small set, so that records equal by value.
struct RandomModel {
    // Records are copied for each build; triangles index into them, and at most one box is placed,
    // in always or in never.
    std::vector<Vertex> records;
    std::vector<std::array<std::size_t, 3>> triangles;
    std::vector<Bounds> always;
    std::vector<Bounds> never;
    double smoothing = 60.0;
};

RandomModel random_model(std::mt19937_64& random) {
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    RandomModel model;
    // Edge thresholds beside one random angle: 0.045, 360 (reduced to 0), -30 (reduced to 330
    // degrees) and 200 (beyond π); uniform is drawn on every call, so the generator always
    // advances by it.
    const double angles[] = {1, 45, 60, 89.9, 90, 179, 180, 200, -30, 360, 0.045, uniform(0, 180)};
    model.smoothing = angles[pick(std::size(angles))];
    const double threshold = model.smoothing;

    std::vector<Vector3D> places;
    for (std::size_t i = 0, n = 1 + pick(6); i < n; ++i) {
        // Places on the x axis at 0, 1 or 2, with z a zero of either sign.
        places.push_back({static_cast<double>(pick(3)), 0.0, pick(2) == 0 ? -0.0 : 0.0});
    }
    // Zero is listed twice, so a third of the axes stay where they are; the rest move a fraction
    // of, exactly, or just beyond EPSILON either way.
    const double jitters[] = {0.0, 0.0, EPSILON / 3, EPSILON * 0.6, EPSILON, 1.2 * EPSILON};
    const auto position = [&] {
        Vector3D p = places[pick(places.size())];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double jitter = jitters[pick(std::size(jitters))];
            p[axis] += pick(2) == 0 ? jitter : -jitter;
        }
        return p;
    };
    // Directions around a base direction: at the threshold, a hair either side of it, near
    // the base, and far off.
    const double base = uniform(0, 360);
    // Half the models keep their normals in the xy plane; the rest tilt them all by one elevation
    // up to 60 degrees either way.
    const double lift = pick(2) == 0 ? 0.0 : uniform(-60, 60);
    const auto direction = [&] {
        // Offsets are in degrees and use the unreduced smoothing value.
        const double offsets[] = {0.0,
                                  threshold,
                                  threshold * (1 + 1e-9),
                                  threshold * (1 - 1e-9),
                                  threshold + 1e-6,
                                  threshold - 1e-6,
                                  threshold + 5e-7,
                                  threshold - 5e-7,
                                  threshold / 2,
                                  0.02,
                                  90.0,
                                  180.0,
                                  uniform(0, 360)};
        const double a = (base + offsets[pick(std::size(offsets))]) * DEG2RAD;
        const double b = lift * DEG2RAD;
        Vector3D n{std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
        // Three tenths of the normals keep unit length; the rest are just off 1 or scaled to 2 or
        // 0.5, so the normalising inside the angle test is exercised.
        const double scales[] = {1.0,      1.0,        1.0,      1 + 1e-9, 1 - 1.2e-9,
                                 1 + 3e-9, 1 + 1.5e-8, 1 - 1e-8, 2.0,      0.5};
        n = n * scales[pick(std::size(scales))];
        if (pick(8) == 0) {
            n.x += uniform(-EPSILON, EPSILON); // within tolerance of its neighbours, or not
        }
        return n;
    };
    std::vector<Vector3D> normals;
    for (std::size_t i = 0, n = 2 + pick(8); i < n; ++i) {
        normals.push_back(direction());
    }
    // Two normals equal by value to (1, 0, 0) whose zeros differ in sign.
    normals.push_back({1.0, -0.0, 0.0});
    normals.push_back({1.0, 0.0, -0.0});
    // The third texture coordinate differs from the second by 0.0005 in v only.
    const Vector3D uvs[] = {{0, 0, 0}, {0.5, 0.25, 0}, {0.5, 0.2505, 0}};
    for (std::size_t i = 0, n = 4 + pick(40); i < n; ++i) {
        // About one record in six is flipped and so goes to the flipped maps.
        model.records.push_back(Vertex{position(), uvs[pick(std::size(uvs))],
                                       normals[pick(normals.size())], pick(6) == 0});
    }
    for (std::size_t i = 0, n = 1 + pick(30); i < n; ++i) {
        // Corners are drawn independently, so a triangle may use one record more than once.
        model.triangles.push_back(
            {pick(model.records.size()), pick(model.records.size()), pick(model.records.size())});
    }
    // One model in four gets a box around a place, reaching up to 2 EPSILON from it on each axis,
    // as an always or a never box with even odds.
    if (pick(4) == 0) {
        const Vector3D corner = places[pick(places.size())];
        (pick(2) == 0 ? model.always : model.never)
            .push_back(Bounds{corner - Vector3D(1, 1, 1) * uniform(0, 2 * EPSILON),
                              corner + Vector3D(1, 1, 1) * uniform(0, 2 * EPSILON)});
    }
    return model;
}

// The model built over its own copy of the records.
struct BuiltModel {
    // Each BuiltModel owns its own copy of the records in a deque, so the reference and
    // apply_smooth run on identical, independent data.
    std::deque<Vertex> records;
    std::deque<Polygon> polygons;
    ModelMap models;

    explicit BuiltModel(const RandomModel& model)
        : records(model.records.begin(), model.records.end()) {
        RawModel raw;
        raw.outname = "m";
        raw.smoothing = model.smoothing;
        raw.alwaysmooth = model.always;
        raw.neversmooth = model.never;
        for (const auto& corners : model.triangles) {
            Polygon& polygon = polygons.emplace_back();
            polygon.vertices = {&records[corners[0]], &records[corners[1]], &records[corners[2]]};
            raw.polygons.push_back(&polygon);
        }
        models.add(std::move(raw));
    }
};

TEST(SmoothingTest, AgreesBitForBitWithThePlainRulesOnRandomModels) {
    std::mt19937_64 random(20240611);
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        const RandomModel model = random_model(random);
        BuiltModel expected(model);
        BuiltModel actual(model);
        bool expected_error = false;
        // The reference decides the outcome: if it throws, apply_smooth must throw the same error;
        // otherwise every record must match it.
        try {
            reference::apply_smooth(expected.models);
        } catch (const DivisionByZeroError&) {
            expected_error = true;
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", smoothing " +
                     std::to_string(model.smoothing));
        if (expected_error) {
            EXPECT_THROW(apply_smooth(actual.models), DivisionByZeroError);
            ++failures;
            continue;
        }
        ASSERT_NO_THROW(apply_smooth(actual.models));
        for (std::size_t i = 0; i < model.records.size(); ++i) {
            ASSERT_TRUE(identical(actual.records[i].v, expected.records[i].v)) << i;
            ASSERT_TRUE(identical(actual.records[i].n, expected.records[i].n)) << i;
        }
    }
    // Most rounds smooth; some end in the division by zero of opposite normals.
    EXPECT_LT(failures, 1500);
}

} // namespace
} // namespace brushcast
