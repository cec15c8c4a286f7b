/*
 * Tests the ear-clipping triangulation of ordered polygons. Fixed cases pin down triangulate's
 * exact triangles, try_triangulate's agreement with it, the failure message listing the points
 * still left, and point_in_triangle counting its boundary as inside. A property test then runs the
 * whole path on random convex brushes: faces_from_planes, unique_vectors, sort_vertices and
 * triangulate per face, with each face checked for flatness, winding and area and the union
 * checked for being closed.
 */
#include "geometry/faces.hpp"
#include "geometry/geometry_test_support.hpp"
#include "geometry/planes.hpp"
#include "geometry/triangulate.hpp"
#include "geometry/vector_lists.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::identical;
using test::named;

std::string triangles_text(const std::vector<Triangle>& triangles) {
    std::string text;
    for (const auto& t : triangles) {
        text += t[0].text() + "-" + t[1].text() + "-" + t[2].text() + "\n";
    }
    return text;
}

const Vector3D UP{0, 0, 1};

// From the start, the first three consecutive points forming a counter-clockwise ear that holds no
// other point are cut, so a square and the L-shape are fanned from (0, 0, 0). A zero-area ear
// along an edge is passed over, as is the ear holding (32, 8, 0). Half of 0.03125 x 0.03125 is too
// small an area, so an ear must be strictly larger, and fewer than three points give an empty list
// rather than an error.
TEST(Triangulate, CutsTheFirstEarFromTheStart) {
    struct Case {
        const char* name;
        std::vector<Vector3D> polygon;
        std::vector<Triangle> triangles;
    };
    const Case cases[] = {
        {"square",
         {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}},
         {{{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}}, {{{0, 0, 0}, {64, 64, 0}, {0, 64, 0}}}}},
        {"L-shape fan",
         {{0, 0, 0}, {64, 0, 0}, {64, 32, 0}, {32, 32, 0}, {32, 64, 0}, {0, 64, 0}},
         {{{{0, 0, 0}, {64, 0, 0}, {64, 32, 0}}},
          {{{0, 0, 0}, {64, 32, 0}, {32, 32, 0}}},
          {{{0, 0, 0}, {32, 32, 0}, {32, 64, 0}}},
          {{{0, 0, 0}, {32, 64, 0}, {0, 64, 0}}}}},
        {"near-duplicate middle point dropped",
         {{0, 0, 0}, {64, 0, 0}, {64, 0.0001, 0}, {64, 64, 0}},
         {{{{0, 0, 0}, {64, 0.0001, 0}, {64, 64, 0}}}}},
        {"point in the middle of an edge",
         {{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {32, 64, 0}},
         {{{{32, 0, 0}, {64, 0, 0}, {32, 64, 0}}}, {{{0, 0, 0}, {32, 0, 0}, {32, 64, 0}}}}},
        {"ear blocked by a reflex point", // (0, 0, 0)-(64, 0, 0)-(64, 64, 0) holds (32, 8, 0)
         {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {32, 8, 0}, {0, 64, 0}},
         {{{{64, 0, 0}, {64, 64, 0}, {32, 8, 0}}},
          {{{0, 0, 0}, {64, 0, 0}, {32, 8, 0}}},
          {{{0, 0, 0}, {32, 8, 0}, {0, 64, 0}}}}},
        {"triangle",
         {{0, 0, 0}, {0.05, 0, 0}, {0, 0.05, 0}},
         {{{{0, 0, 0}, {0.05, 0, 0}, {0, 0.05, 0}}}}},
        {"just above the area threshold",
         {{0, 0, 0}, {0.03125, 0, 0}, {0, 0.0313, 0}},
         {{{{0, 0, 0}, {0.03125, 0, 0}, {0, 0.0313, 0}}}}},
        {"collapses to two points", {{0, 0, 0}, {0.0001, 0, 0}, {64, 0, 0}}, {}},
        {"two points", {{0, 0, 0}, {64, 0, 0}}, {}},
        {"one point", {{0, 0, 0}}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto triangles = triangulate(c.polygon, UP);
        ASSERT_EQ(triangles.size(), c.triangles.size()) << triangles_text(triangles);
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_TRUE(identical(triangles[t][k], c.triangles[t][k]))
                    << triangles_text(triangles);
            }
        }
        // The same cut without the exception path.
        const auto tried = try_triangulate(c.polygon, UP);
        ASSERT_TRUE(tried.has_value());
        ASSERT_EQ(tried->size(), triangles.size());
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_TRUE(identical((*tried)[t][k], triangles[t][k]));
            }
        }
    }
}

// The message lists the points left when no ear can be cut, not the input: in the last case one
// ear and one near-duplicate point are gone, and the remaining (0, 0, 0), (64, 64, 0), (128, 64,
// 0) turn clockwise. A clockwise square fails at once, and try_triangulate returns nullopt for the
// same inputs.
TEST(Triangulate, FailureListsTheRemainingPoints) {
    struct Case {
        const char* name;
        std::vector<Vector3D> polygon;
        const char* text;
    };
    const Case cases[] = {
        {"clockwise square",
         {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}},
         "Triangulation failed\nVertices:\n"
         "[(0.0, 0.0, 0.0), (0.0, 64.0, 0.0), (64.0, 64.0, 0.0), (64.0, 0.0, 0.0)]"},
        {"area below the threshold",
         {{0, 0, 0}, {0.03, 0, 0}, {0, 0.03, 0}},
         "Triangulation failed\nVertices:\n[(0.0, 0.0, 0.0), (0.03, 0.0, 0.0), (0.0, 0.03, 0.0)]"},
        {"area exactly at the threshold",
         {{0, 0, 0}, {0.03125, 0, 0}, {0, 0.03125, 0}},
         "Triangulation failed\nVertices:\n"
         "[(0.0, 0.0, 0.0), (0.03125, 0.0, 0.0), (0.0, 0.03125, 0.0)]"},
        {"number forms",
         {{-0.0, 0, 1e-05}, {0, 64, 0}, {64.5, 0, 0}},
         "Triangulation failed\nVertices:\n[(-0.0, 0.0, 1e-05), (0.0, 64.0, 0.0), (64.5, 0.0, "
         "0.0)]"},
        {"after an ear and a dropped point",
         {{0, 0, 0}, {64, 0, 0}, {64, 0.0001, 0}, {64, 64, 0}, {128, 64, 0}},
         "Triangulation failed\nVertices:\n[(0.0, 0.0, 0.0), (64.0, 64.0, 0.0), (128.0, 64.0, "
         "0.0)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_FALSE(try_triangulate(c.polygon, UP).has_value());
            (void)triangulate(c.polygon, UP);
            ADD_FAILURE() << "no error";
        } catch (const InvalidSolidException& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
            EXPECT_EQ(error.kind(), "InvalidSolidException");
            EXPECT_FALSE(error.vertices().empty());
        }
    }
}

// Edges and corners count as inside, but with no tolerance: 1e-9 below the bottom edge is outside.
// points_in_triangle is true when any listed point is inside, and false for an empty list.
TEST(Triangulate, ContainmentCountsTheBoundaryAsInside) {
    const Triangle triangle{{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}};
    struct Case {
        Vector3D point;
        bool inside;
    };
    const Case cases[] = {
        {{16, 16, 0}, true},     {{32, 0, 0}, true},   {{0, 0, 0}, true},    {{32, 32, 0}, true},
        {{32, -1e-9, 0}, false}, {{33, 32, 0}, false}, {{-1, 10, 0}, false}, {{100, 100, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.text());
        EXPECT_EQ(point_in_triangle(c.point, triangle), c.inside);
    }
    const std::vector<Vector3D> outside{{-1, -1, 0}, {70, 70, 0}};
    EXPECT_FALSE(points_in_triangle(outside, triangle));
    const std::vector<Vector3D> one_inside{{-1, -1, 0}, {1, 1, 0}};
    EXPECT_TRUE(points_in_triangle(one_inside, triangle));
    EXPECT_FALSE(points_in_triangle({}, triangle));
}

// Random convex brushes: the box around a centre cut by planes tangent to a sphere inside
// it, in shuffled order, each written the way a map editor lists its three points. Brushes
// with corners less than a unit apart or with nearly parallel planes are drawn again: their
// slivers can legitimately fall below the ear test's area threshold, and the corners of
// nearly parallel planes below the intersection's threshold.
class RandomBrushes {
public:
    // A fixed seed makes every run draw the same brushes.
    explicit RandomBrushes(unsigned seed) : rng_(seed) {}

    std::vector<Plane> next() {
        while (true) {
            auto planes = draw();
            if (well_separated(planes)) {
                return planes;
            }
        }
    }

private:
    static bool well_separated(std::span<const Plane> planes) {
        for (std::size_t i = 0; i < planes.size(); ++i) {
            for (std::size_t j = i + 1; j < planes.size(); ++j) {
                // A dot above 0.99 means the two normals are within about 8 degrees of each other.
                if (planes[i].normal.dot(planes[j].normal) > 0.99) {
                    return false;
                }
            }
        }
        std::vector<Vector3D> all;
        for (const auto& face : faces_from_planes(planes)) {
            all.insert(all.end(), face.vertices.begin(), face.vertices.end());
        }
        // The same corner found from other triples of planes differs by rounding only.
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const double distance = (all[i] - all[j]).mag();
                // Distances up to 1e-6 are one corner found twice and pass; from there up to a
                // unit they are two distinct corners too close together, and the brush is drawn
                // again.
                if (distance > 1e-6 && distance < 1.0) {
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<Plane> draw() {
        const Vector3D centre{coordinate(-512, 512), coordinate(-512, 512), coordinate(-512, 512)};
        std::vector<Plane> planes;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            for (const double sign : {1.0, -1.0}) {
                Vector3D normal;
                normal[axis] = sign;
                // Axis planes 48 to 96 from the centre give a box holding the ball of radius 48,
                // so each cut tangent to the radius-40 sphere passes through the box, though later
                // cuts may make it redundant.
                planes.push_back(plane(centre, normal, coordinate(48, 96)));
            }
        }
        const int cuts = std::uniform_int_distribution<int>(0, 8)(rng_);
        for (int i = 0; i < cuts; ++i) {
            planes.push_back(plane(centre, direction(), 40));
        }
        // Shuffling keeps the axis planes from always coming first, so face order varies too.
        std::shuffle(planes.begin(), planes.end(), rng_);
        return planes;
    }

    double coordinate(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    Vector3D direction() {
        while (true) {
            const Vector3D v{coordinate(-1, 1), coordinate(-1, 1), coordinate(-1, 1)};
            // Rejection sampling in the unit ball; lengths of 0.1 or less are refused so
            // normalizing never divides by a tiny length.
            if (v.mag() > 0.1 && v.mag() <= 1) {
                return v.normalized();
            }
        }
    }

    // (p1 - p2) x (p3 - p2) = u x v points along the normal.
    Plane plane(const Vector3D& centre, const Vector3D& normal, double distance) {
        // For a unit normal with |x| < 0.6 the cross with the x axis has length above 0.8;
        // otherwise |y| <= 0.8 and the cross with the y axis has length at least 0.6.
        const Vector3D helper = std::fabs(normal.x) < 0.6 ? Vector3D{1, 0, 0} : Vector3D{0, 1, 0};
        const Vector3D u = normal.cross(helper).normalized();
        const Vector3D v = normal.cross(u);
        const Vector3D p = centre + normal * distance;
        const std::array points{p + u * 32.0, p, p + v * 32.0};
        return Plane(points, named("random"));
    }

    std::mt19937 rng_;
};

// Fan from polygon[0]: the summed cross products are twice the vector area, and the dot with the
// normal gives a signed area, positive for counter-clockwise order.
double polygon_area(const std::vector<Vector3D>& polygon, const Vector3D& normal) {
    Vector3D twice;
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        twice += (polygon[i] - polygon[0]).cross(polygon[i + 1] - polygon[0]);
    }
    return 0.5 * twice.dot(normal);
}

double triangle_area(const Triangle& t, const Vector3D& normal) {
    return 0.5 * (t[1] - t[0]).cross(t[2] - t[0]).dot(normal);
}

// Each corner must lie within 1e-9 of the plane and each triangle must turn along the normal, so
// every triangle adds positive area; a total off from the polygon's area by more than a relative
// 1e-9 then shows a missing or doubled triangle.
void check_face(const Plane& plane, const std::vector<Triangle>& triangles,
                const std::vector<Vector3D>& sorted) {
    double area = 0;
    for (const auto& t : triangles) {
        for (const auto& corner : t) {
            EXPECT_LT(std::fabs(plane.distance_to_point(corner)), 1e-9);
        }
        const Vector3D turn = (t[1] - t[0]).cross(t[2] - t[1]);
        EXPECT_GT(turn.normalized().dot(plane.normal), 0.999999);
        area += triangle_area(t, plane.normal);
    }
    const double expected = polygon_area(sorted, plane.normal);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(area, expected, 1e-9 * expected);
}

// Every directed edge must have its reverse somewhere in the surface.
void check_closed(const std::vector<Triangle>& surface) {
    // Adjacent outward-facing triangles run a shared edge in opposite directions, so an edge
    // without its reverse is a hole or a face wound the wrong way. Corners are compared with near
    // because neighbouring faces compute them separately.
    for (const auto& t : surface) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Vector3D& a = t[k];
            const Vector3D& b = t[(k + 1) % 3];
            bool reversed = false;
            for (const auto& other : surface) {
                for (std::size_t m = 0; m < 3 && !reversed; ++m) {
                    reversed = other[m].near(b) && other[(m + 1) % 3].near(a);
                }
            }
            EXPECT_TRUE(reversed) << "open edge " << a.text() << " -> " << b.text();
        }
    }
}

TEST(Triangulate, RandomConvexBrushesGiveClosedSurfaces) {
    RandomBrushes brushes(20240611u);
    for (int brush = 0; brush < 150; ++brush) {
        SCOPED_TRACE("brush " + std::to_string(brush));
        const auto planes = brushes.next();
        const auto faces = faces_from_planes(planes);
        std::vector<Triangle> surface;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const auto corners = unique_vectors(faces[f].vertices);
            if (corners.size() < 3) {
                continue; // a redundant plane, or one touching an edge or a corner
            }
            // Only reached with three or more corners; a redundant plane's face carries no normal,
            // so dereferencing it before the skip above would be invalid.
            const auto sorted = sort_vertices(corners, *faces[f].normal);
            const auto triangles = triangulate(sorted, *faces[f].normal);
            // A well-separated convex face has no collinear or twin corners, so ear clipping must
            // give corners minus two triangles.
            EXPECT_EQ(triangles.size(), sorted.size() - 2);
            check_face(planes[f], triangles, sorted);
            surface.insert(surface.end(), triangles.begin(), triangles.end());
        }
        // A closed convex solid has at least four faces, hence at least four triangles.
        EXPECT_GE(surface.size(), 4u);
        check_closed(surface);
        // Stops at the first failing brush so its trace is not buried under later ones.
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
} // namespace brushcast
