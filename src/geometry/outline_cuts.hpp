#pragma once
// Cutting convex outlines (polygons with texture coordinates) along lines where one texture
// coordinate is constant.

#include "geometry/records.hpp"
#include "geometry/vector3d.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace brushcast {

// A corner of an outline being cut: position, normal and two texture coordinates, and the
// vertex it is, unless a cut made it.
struct OutlineCorner {
    Vector3D v;
    Vector3D n;
    std::array<double, 2> uv{};
    bool flipped = false;
    const Vertex* source = nullptr;
};
using Outline = std::vector<OutlineCorner>;

// The least and greatest coordinate `axis` (0 or 1) of the outline's corners.
[[nodiscard]] std::pair<double, double> outline_extent(const Outline& outline, std::size_t axis);

// The point of edge (a, b) where coordinate `axis` is `line`, interpolated from the end
// with the smaller coordinate, so that both faces of a shared edge get the same point. The
// coordinate itself is exactly `line`; the normal is interpolated and made unit again.
[[nodiscard]] OutlineCorner outline_crossing(const OutlineCorner& a, const OutlineCorner& b,
                                             std::size_t axis, double line);

// Splits a convex outline along the line where coordinate `axis` is `line` into the parts
// below and above it. A corner within `on_line` of the line lies on it: it belongs to both
// parts, and no edge is cut beside it. Some corner lies more than `on_line` below the line,
// and some more than `on_line` above it.
void split_outline(const Outline& outline, std::size_t axis, double line, double on_line,
                   Outline& below, Outline& above);

} // namespace brushcast
