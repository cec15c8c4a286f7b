/*
 * Cuts textured outlines along a line where one texture coordinate is constant. split_outline
 * walks each edge, sorts corners into the below and above parts, and asks outline_crossing for a
 * new corner wherever an edge passes clearly through the line.
 */
#include "geometry/outline_cuts.hpp"

#include <algorithm>

namespace brushcast {

std::pair<double, double> outline_extent(const Outline& outline, std::size_t axis) {
    // front() seeds both ends, so the outline must not be empty.
    double lo = outline.front().uv[axis];
    double hi = lo;
    for (const OutlineCorner& corner : outline) {
        lo = std::min(lo, corner.uv[axis]);
        hi = std::max(hi, corner.uv[axis]);
    }
    return {lo, hi};
}

OutlineCorner outline_crossing(const OutlineCorner& a, const OutlineCorner& b, std::size_t axis,
                               double line) {
    const OutlineCorner& lo = a.uv[axis] < b.uv[axis] ? a : b;
    const OutlineCorner& hi = a.uv[axis] < b.uv[axis] ? b : a;
    const double t = (line - lo.uv[axis]) / (hi.uv[axis] - lo.uv[axis]);
    OutlineCorner point;
    point.flipped = lo.flipped;
    point.v = lo.v + (hi.v - lo.v) * t;
    const Vector3D normal = lo.n + (hi.n - lo.n) * t;
    const double length = normal.mag();
    // Opposite normals can cancel to zero length; the lower end's normal is kept then.
    point.n = length > 0.0 ? normal / length : lo.n;
    const std::size_t other = 1 - axis;
    point.uv[axis] = line;
    point.uv[other] = lo.uv[other] + (hi.uv[other] - lo.uv[other]) * t;
    return point;
}

void split_outline(const Outline& outline, std::size_t axis, double line, double on_line,
                   Outline& below, Outline& above) {
    below.clear();
    above.clear();
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const OutlineCorner& a = outline[i];
        const OutlineCorner& b = outline[(i + 1) % outline.size()];
        const double da = a.uv[axis] - line;
        const double db = b.uv[axis] - line;
        if (da <= on_line) {
            below.push_back(a);
        }
        if (da >= -on_line) {
            above.push_back(a);
        }
        if ((da < -on_line && db > on_line) || (da > on_line && db < -on_line)) {
            const OutlineCorner point = outline_crossing(a, b, axis, line);
            below.push_back(point);
            above.push_back(point);
        }
    }
}

} // namespace brushcast
