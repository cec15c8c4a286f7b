#pragma once
// Planes of brush faces and the math that makes faces from them.
#include "geometry/texture.hpp"
#include "geometry/vector3d.hpp"

#include <optional>
#include <span>
#include <utility>

namespace brushcast {

struct HessianPlane {
    Vector3D normal;
    double d = 0.0;

    HessianPlane() = default;
    HessianPlane(const Vector3D& normal_, double distance) : normal(normal_), d(distance) {}

    // normal . (point - normal * d), not normal . point - d.
    [[nodiscard]] double distance_to_point(const Vector3D& point) const noexcept;
    // 1 when the point lies in front of the plane by at least EPSILON, else 0.
    [[nodiscard]] int point_relation(const Vector3D& point) const noexcept;
};

// A brush plane from the three points of a face line, with the face's texture.
struct Plane : HessianPlane {
    Texture texture;

    // Uses the first three points, reversed: points_to_plane(p3, p2, p1).
    Plane(std::span<const Vector3D> plane_points, Texture texture_);
};

[[nodiscard]] Vector3D segments_cross(const Vector3D& a, const Vector3D& b, const Vector3D& c);
[[nodiscard]] Vector3D plane_normal(const Vector3D& p0, const Vector3D& p1, const Vector3D& p2);
[[nodiscard]] std::pair<Vector3D, double> points_to_plane(const Vector3D& a, const Vector3D& b,
                                                          const Vector3D& c);
[[nodiscard]] std::optional<Vector3D>
intersection_3planes(const HessianPlane& p1, const HessianPlane& p2, const HessianPlane& p3);

} // namespace brushcast
