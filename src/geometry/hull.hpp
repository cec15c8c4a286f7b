#pragma once
// Corner order of a convex face as the convex hull of its corners in the face plane. Brush
// faces are convex by construction, so their hull is the face itself; the angular order
// around the centre can fold a face back on itself when corners lie a hair apart, the hull
// order cannot.

#include "geometry/vector3d.hpp"

#include <span>
#include <vector>

namespace brushcast {

// The corners of the convex hull of `points` (which lie in one plane with the given normal),
// counter-clockwise seen from the tip of `normal`. Points inside the hull and points closer
// than EPSILON to the edge between their hull neighbours are left out; so are points with a
// non-finite coordinate. The order starts at the point with the smallest first and then
// second coordinate of the projection along the normal's dominant axis, so equal input gives
// equal output. Fewer than three points remain when all lie on one line within EPSILON.
[[nodiscard]] std::vector<Vector3D> convex_hull_order(std::span<const Vector3D> points,
                                                      const Vector3D& normal);

} // namespace brushcast
