/*
 * Implements the shared plane math, vector sums and record helpers. Planes come from three points
 * through segments_cross and points_to_plane, and intersection_3planes and point_relation place
 * corners against them. sum_vectors, geometric_center and average_vectors share one compensated
 * sum behind a non-empty check. flip_faces adds reversed copies to a PolygonStore, whose blocks
 * keep the new records at fixed addresses.
 */
#include "geometry/geoutil.hpp"

#include <cmath>

namespace brushcast {

namespace {

// Neumaier's compensated sum of one component, in list order. The running sum starts at
// the first value plus 0.0 so that a leading -0 counts as +0.
double compensated_sum(std::span<const Vector3D> vectors, std::size_t axis) {
    // Each step keeps the rounding lost in e: for 1e16, 1, -1e16 the sum s ends at 0 while e holds
    // 1, so the result is 1. The span must not be empty.
    double s = vectors.front()[axis] + 0.0;
    double e = 0.0;
    for (std::size_t i = 1; i < vectors.size(); ++i) {
        const double x = vectors[i][axis];
        const double t = s + x;
        if (std::fabs(s) >= std::fabs(x)) {
            e = e + ((s - t) + x);
        } else {
            e = e + ((x - t) + s);
        }
        s = t;
    }
    // e is added only when finite and nonzero, so a -0 sum stays -0 and an infinite error term
    // never replaces s.
    return (std::isfinite(e) && e != 0.0) ? s + e : s;
}

void require_points(std::span<const Vector3D> vectors, const char* what) {
    if (vectors.empty()) {
        throw Error(std::string(what) + " needs at least one vector");
    }
}

// Sum divided by the count, each component divided (not multiplied by a reciprocal).
Vector3D mean(std::span<const Vector3D> vectors) {
    return sum_vectors(vectors) / static_cast<double>(vectors.size());
}

} // namespace

double HessianPlane::distance_to_point(const Vector3D& point) const noexcept {
    // With a unit normal this is the signed distance from the plane normal·x = d; normal*d is the
    // plane's point nearest the origin.
    const Vector3D q = normal * d;
    return normal.dot(point - q);
}

int HessianPlane::point_relation(const Vector3D& point) const noexcept {
    const double s = distance_to_point(point);
    // Points behind the plane and points within EPSILON of it both give 0.
    if (std::fabs(s) < EPSILON) {
        return 0;
    }
    return s > 0.0 ? 1 : 0;
}

Plane::Plane(std::span<const Vector3D> plane_points, Texture texture_)
    : texture(std::move(texture_)) {
    if (plane_points.size() < 3) {
        throw Error("a plane needs three points, got " + std::to_string(plane_points.size()));
    }
    // Reversed so that points listed the way map editors write them give an outward normal.
    const auto [n, distance] = points_to_plane(plane_points[2], plane_points[1], plane_points[0]);
    normal = n;
    d = distance;
}

Vector3D segments_cross(const Vector3D& a, const Vector3D& b, const Vector3D& c) {
    return (c - b).cross(a - b);
}

Vector3D plane_normal(const Vector3D& p0, const Vector3D& p1, const Vector3D& p2) {
    return segments_cross(p0, p1, p2).normalized();
}

std::pair<Vector3D, double> points_to_plane(const Vector3D& a, const Vector3D& b,
                                            const Vector3D& c) {
    // The normal follows the right-hand rule around b: a=(1,0,0), b=(0,0,0), c=(0,1,0) give
    // (0,0,-1) and distance 0.
    const Vector3D normal = segments_cross(a, b, c).normalized();
    return {normal, normal.dot(a)};
}

Vector3D sum_vectors(std::span<const Vector3D> vectors) {
    require_points(vectors, "sum_vectors");
    return {compensated_sum(vectors, 0), compensated_sum(vectors, 1), compensated_sum(vectors, 2)};
}

Vector3D average_vectors(std::span<const Vector3D> vectors) {
    require_points(vectors, "average_vectors");
    return mean(vectors).normalized();
}

Vector3D geometric_center(std::span<const Vector3D> vectors) {
    require_points(vectors, "geometric_center");
    return mean(vectors);
}

std::optional<Vector3D> intersection_3planes(const HessianPlane& p1, const HessianPlane& p2,
                                             const HessianPlane& p3) {
    const Vector3D& n1 = p1.normal;
    const Vector3D& n2 = p2.normal;
    const Vector3D& n3 = p3.normal;
    const Vector3D n2xn3 = n2.cross(n3);
    const double den = n1.dot(n2xn3);
    // den is the triple product n1·(n2×n3); near zero, two normals are parallel or all three share
    // a line, so there is no single point.
    if (std::fabs(den) < EPSILON) {
        return std::nullopt;
    }
    // This order of terms decides the sign of zero components of the result.
    const Vector3D t1 = n2xn3 * -p1.d;
    const Vector3D t2 = n3.cross(n1) * p2.d;
    const Vector3D t3 = n1.cross(n2) * p3.d;
    const Vector3D s = (t1 - t2) - t3;
    // Gives (d1(n2×n3) + d2(n3×n1) + d3(n1×n2)) / den: axis normals with d of 2, 3 and 4 give den
    // 1 and the point (2,3,4).
    return -s / den;
}

Bounds bounds_from_points(std::span<const Vector3D> points) {
    require_points(points, "bounds_from_points");
    Bounds bounds{points.front(), points.front()};
    for (const Vector3D& p : points) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (p[axis] < bounds.min[axis]) {
                bounds.min[axis] = p[axis];
            }
            if (p[axis] > bounds.max[axis]) {
                bounds.max[axis] = p[axis];
            }
        }
    }
    return bounds;
}

std::vector<Vector3D> unique_vectors(std::span<const Vector3D> vectors) {
    std::vector<Vector3D> kept;
    kept.reserve(vectors.size());
    for (const Vector3D& v : vectors) {
        bool seen = false;
        // A quadratic scan under tolerance equality: the first of several near-equal vectors is
        // the one kept, so the result depends on input order.
        for (const Vector3D& k : kept) {
            if (k == v) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            kept.push_back(v);
        }
    }
    return kept;
}

bool point_in_bounds(const Vector3D& point, const Bounds& bounds) noexcept {
    const Vector3D& lo = bounds.min;
    const Vector3D& hi = bounds.max;
    return lo.x < point.x && point.x < hi.x && lo.y < point.y && point.y < hi.y && lo.z < point.z &&
           point.z < hi.z;
}

std::vector<Polygon*> flip_faces(std::span<Polygon* const> polygons, PolygonStore& store) {
    std::vector<Polygon*> flipped;
    flipped.reserve(polygons.size());
    for (const Polygon* polygon : polygons) {
        Polygon& copy = store.polygons.emplace_back();
        copy.texture = polygon->texture;
        copy.flipped = true;
        // Source vertices are read in reverse so the copy winds the other way; each gets a new
        // Vertex with its normal negated, and the source records are only read.
        for (std::size_t i = 0; i < copy.vertices.size(); ++i) {
            const Vertex& vertex = *polygon->vertices[copy.vertices.size() - 1 - i];
            copy.vertices[i] =
                &store.vertices.emplace_back(Vertex{vertex.v, vertex.t, -vertex.n, true});
        }
        flipped.push_back(&copy);
    }
    return flipped;
}

} // namespace brushcast
