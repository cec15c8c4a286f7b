/*
 * Computes brush plane geometry. Plane builds a Hessian plane from three face points through
 * points_to_plane, point_relation classifies points against it, and intersection_3planes finds
 * where three planes meet. Together these give the corners that faces_from_planes keeps.
 */
#include "geometry/planes.hpp"

#include "geometry/texture.hpp"

#include <cmath>
#include <string>

namespace brushcast {

double HessianPlane::distance_to_point(const Vector3D& point) const noexcept {
    const Vector3D q = normal * d;
    return normal.dot(point - q);
}

int HessianPlane::point_relation(const Vector3D& point) const noexcept {
    const double s = distance_to_point(point);
    // Points behind the plane and points within EPSILON of it both give 0, so only points clearly
    // in front give 1.
    if (std::fabs(s) < EPSILON) {
        return 0;
    }
    return s > 0.0 ? 1 : 0;
}

Plane::Plane(std::span<const Vector3D> plane_points, Texture texture_)
    : texture(std::move(texture_)) {
    // Only the first three points are used; fewer throw.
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
    const Vector3D normal = segments_cross(a, b, c).normalized();
    // d is normal·a, which puts a on the plane; with a unit normal this is the plane's signed
    // distance from the origin.
    return {normal, normal.dot(a)};
}

std::optional<Vector3D> intersection_3planes(const HessianPlane& p1, const HessianPlane& p2,
                                             const HessianPlane& p3) {
    const Vector3D& n1 = p1.normal;
    const Vector3D& n2 = p2.normal;
    const Vector3D& n3 = p3.normal;
    const Vector3D n2xn3 = n2.cross(n3);
    const double den = n1.dot(n2xn3);
    // A near-zero triple product means there is no single meeting point; three axis planes at d of
    // 2, 3 and 4 give (2,3,4).
    if (std::fabs(den) < EPSILON) {
        return std::nullopt;
    }
    // This order of terms decides the sign of zero components of the result.
    const Vector3D t1 = n2xn3 * -p1.d;
    const Vector3D t2 = n3.cross(n1) * p2.d;
    const Vector3D t3 = n1.cross(n2) * p3.d;
    const Vector3D s = (t1 - t2) - t3;
    return -s / den;
}

} // namespace brushcast
