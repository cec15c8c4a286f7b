#pragma once
// Axis-aligned boxes.
#include "geometry/vector3d.hpp"

#include <span>

namespace brushcast {

struct Bounds {
    Vector3D min;
    Vector3D max;
};

// No box: the unset Bounds{}, or one within EPSILON of it, as a brush without points gives.
[[nodiscard]] constexpr bool is_no_box(const Bounds& bounds) noexcept {
    return bounds.min.near(Vector3D::zero()) && bounds.max.near(Vector3D::zero());
}

[[nodiscard]] Bounds bounds_from_points(std::span<const Vector3D> points);
[[nodiscard]] bool point_in_bounds(const Vector3D& point, const Bounds& bounds) noexcept;
// The middle of the box: geometric_center of its two corners.
[[nodiscard]] Vector3D bounds_center(const Bounds& bounds);

} // namespace brushcast
