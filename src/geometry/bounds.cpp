/*
 * Builds axis-aligned boxes from points, tests whether a point lies strictly inside one, and finds
 * a box's middle from its two corners.
 */
#include "geometry/bounds.hpp"

#include "geometry/vector_lists.hpp"

#include <array>

namespace brushcast {

Bounds bounds_from_points(std::span<const Vector3D> points) {
    if (points.empty()) {
        throw Error("bounds_from_points needs at least one vector");
    }
    // Seeded with the first point, so a NaN coordinate never enters the box because it compares
    // neither less nor greater; (1,5,0) and (3,2,-1) give min (1,2,-1), max (3,5,0).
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

bool point_in_bounds(const Vector3D& point, const Bounds& bounds) noexcept {
    const Vector3D& lo = bounds.min;
    const Vector3D& hi = bounds.max;
    // Strict on every axis: a point on a face, or any point of a flat box, counts as outside.
    return lo.x < point.x && point.x < hi.x && lo.y < point.y && point.y < hi.y && lo.z < point.z &&
           point.z < hi.z;
}

Vector3D bounds_center(const Bounds& bounds) {
    const std::array<Vector3D, 2> corners{bounds.min, bounds.max};
    return geometric_center(corners);
}

} // namespace brushcast
