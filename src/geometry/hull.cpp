#include "geometry/hull.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brushcast {

namespace {

// A point seen along the normal's dominant axis: the other two coordinates, in cyclic order
// after that axis, so that counter-clockwise in (u, v) is counter-clockwise around the axis.
struct Projected {
    double u = 0.0;
    double v = 0.0;
    Vector3D point;
};

std::size_t dominant_axis(const Vector3D& normal) {
    std::size_t axis = 0;
    for (std::size_t i = 1; i < 3; ++i) {
        if (std::fabs(normal[i]) > std::fabs(normal[axis])) {
            axis = i;
        }
    }
    return axis;
}

// Twice the signed area of (a, b, c): positive when they turn counter-clockwise.
double turn(const Projected& a, const Projected& b, const Projected& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// Andrew's monotone chain over points sorted by (u, v): the strict hull, counter-clockwise,
// from the first point. Exactly collinear points and repeats are left out.
std::vector<Projected> monotone_chain(const std::vector<Projected>& sorted) {
    std::vector<Projected> hull;
    const auto add = [&hull](const Projected& p, std::size_t floor) {
        while (hull.size() >= floor + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0) {
            hull.pop_back();
        }
        hull.push_back(p);
    };
    for (const Projected& p : sorted) {
        add(p, 0);
    }
    const std::size_t lower = hull.size() - 1;
    for (std::size_t i = sorted.size() - 1; i-- > 0;) {
        add(sorted[i], lower);
    }
    hull.pop_back(); // the first point again
    return hull;
}

// Distance of q from the line through a and b, in space.
double distance_to_line(const Vector3D& q, const Vector3D& a, const Vector3D& b) {
    const Vector3D edge = b - a;
    const double length = edge.mag();
    if (length == 0.0) {
        return (q - a).mag();
    }
    return edge.cross(q - a).mag() / length;
}

// Drops, one at a time, the corner nearest to the edge between its neighbours while that
// distance is below EPSILON; the nearest goes first, so the result does not depend on where
// the walk starts.
void drop_edge_points(std::vector<Vector3D>& hull) {
    while (hull.size() >= 3) {
        const std::size_t n = hull.size();
        std::size_t nearest = n;
        double best = EPSILON;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = distance_to_line(hull[i], hull[(i + n - 1) % n], hull[(i + 1) % n]);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        if (nearest == n) {
            return;
        }
        hull.erase(hull.begin() + static_cast<std::ptrdiff_t>(nearest));
    }
}

} // namespace

std::vector<Vector3D> convex_hull_order(std::span<const Vector3D> points, const Vector3D& normal) {
    const std::size_t axis = dominant_axis(normal);
    const std::size_t first = (axis + 1) % 3;
    const std::size_t second = (axis + 2) % 3;
    std::vector<Projected> projected;
    projected.reserve(points.size());
    for (const Vector3D& p : points) {
        if (p.finite()) {
            projected.push_back({p[first], p[second], p});
        }
    }
    if (projected.size() < 3) {
        std::vector<Vector3D> few;
        for (const Projected& p : projected) {
            few.push_back(p.point);
        }
        return few;
    }
    std::stable_sort(projected.begin(), projected.end(),
                     [](const Projected& a, const Projected& b) {
                         return a.u < b.u || (a.u == b.u && a.v < b.v);
                     });
    const std::vector<Projected> chain = monotone_chain(projected);
    std::vector<Vector3D> hull;
    hull.reserve(chain.size());
    for (const Projected& p : chain) {
        hull.push_back(p.point);
    }
    // Seen from the tip of a normal that points down the axis, the order turns the other way.
    if (normal[axis] < 0.0) {
        std::reverse(hull.begin() + 1, hull.end());
    }
    drop_edge_points(hull);
    return hull;
}

} // namespace brushcast
