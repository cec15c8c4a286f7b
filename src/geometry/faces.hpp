#pragma once
// Corner points of a convex brush's faces from its bounding planes, and the order of a
// face's corners around its normal.

#include "geometry/planes.hpp"
#include "geometry/texture.hpp"

#include <optional>
#include <span>
#include <vector>

namespace brushcast {

// The corners one plane received, in the order found (repeats included, unordered).
// texture and normal are set once the plane has received a corner; texture points at the
// Plane's texture in the span given to faces_from_planes.
struct FaceCorners {
    std::vector<Vector3D> vertices;
    const Texture* texture = nullptr;
    std::optional<Vector3D> normal;
};

// One record per plane, in plane order: every point where three planes meet and that lies
// on or behind all planes.
[[nodiscard]] std::vector<FaceCorners> faces_from_planes(std::span<const Plane> planes);

// True when the point lies in front of at least one plane by EPSILON or more.
[[nodiscard]] bool is_vertex_outside_planes(const Vector3D& vertex, std::span<const Plane> planes);

// The points ordered counter-clockwise around normal, seen from its tip. Needs at least three
// points; throws DivisionByZeroError when the first three results are collinear or a point
// is the centre.
[[nodiscard]] std::vector<Vector3D> sort_vertices(std::span<const Vector3D> vertices,
                                                  const Vector3D& normal);

} // namespace brushcast
