#include "geometry/triangulate.hpp"

#include "platform/text.hpp"

#include <string>

namespace brushcast {

namespace {

std::string failure_text(const std::vector<Vector3D>& vertices) {
    std::string text(InvalidSolidException::message());
    text += "\nVertices:\n[";
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vector3D& v = vertices[i];
        if (i > 0) {
            text += ", ";
        }
        text += "(" + float_text(v.x) + ", " + float_text(v.y) + ", " + float_text(v.z) + ")";
    }
    text += "]";
    return text;
}

// Twice the signed area of (p1, p2, p3) seen along the normal: positive when they turn
// counter-clockwise.
double turn(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3, const Vector3D& normal) {
    const Vector3D k = (p3 - p2).cross(p2 - p1);
    return -(normal.dot(k));
}

// Whether any point of the working list other than the three corners at first, first + 1
// and first + 2 (wrapping) lies in the triangle: the containment test without building the
// list of the other points.
bool others_in_triangle(const std::vector<Vector3D>& points, std::size_t first,
                        const Triangle& triangle) {
    const std::size_t n = points.size();
    for (std::size_t step = 3; step < n; ++step) {
        if (point_in_triangle(points[(first + step) % n], triangle)) {
            return true;
        }
    }
    return false;
}

// Cuts ears off `points` into `triangles` until fewer than three points are left (true), or
// a whole walk finds no ear (false; `points` then holds the points left uncut).
bool cut_ears(std::vector<Vector3D>& points, std::vector<Triangle>& triangles,
              const Vector3D& normal) {
    if (points.size() > 2) {
        triangles.reserve(points.size() - 2);
    }
    std::size_t i = 0;
    while (points.size() > 2) {
        const std::size_t n = points.size();
        if (i >= n) {
            return false;
        }
        const std::size_t middle = (i + 1) % n;
        const Vector3D& p1 = points[i];
        const Vector3D& p2 = points[middle];
        const Vector3D& p3 = points[(i + 2) % n];
        // A corner that repeats its neighbour loses the middle point and cuts nothing.
        if (p1.near(p2) || p2.near(p3)) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(middle));
            continue;
        }
        if (turn(p1, p2, p3, normal) > EPSILON) {
            Triangle ear{p1, p2, p3};
            if (!others_in_triangle(points, i, ear)) {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(middle));
                triangles.push_back(ear);
                i = 0;
                continue;
            }
        }
        ++i;
    }
    return true;
}

} // namespace

InvalidSolidException::InvalidSolidException(std::vector<Vector3D> vertices,
                                             std::source_location where)
    : Error(failure_text(vertices), where), vertices_(std::move(vertices)) {}

std::optional<std::vector<Triangle>> try_triangulate(std::span<const Vector3D> polygon,
                                                     const Vector3D& normal) {
    std::vector<Vector3D> points(polygon.begin(), polygon.end());
    std::vector<Triangle> triangles;
    if (!cut_ears(points, triangles, normal)) {
        return std::nullopt;
    }
    return triangles;
}

std::vector<Triangle> triangulate(std::span<const Vector3D> polygon, const Vector3D& normal) {
    std::vector<Vector3D> points(polygon.begin(), polygon.end());
    std::vector<Triangle> triangles;
    if (!cut_ears(points, triangles, normal)) {
        throw InvalidSolidException(std::move(points));
    }
    return triangles;
}

bool point_in_triangle(const Vector3D& x, const Triangle& triangle) {
    const Vector3D q1 = triangle[0] - x;
    const Vector3D q2 = triangle[1] - x;
    const Vector3D q3 = triangle[2] - x;
    const Vector3D u = q2.cross(q3);
    const Vector3D w1 = q3.cross(q1);
    const Vector3D w2 = q1.cross(q2);
    return !(u.dot(w1) < 0.0 || u.dot(w2) < 0.0);
}

bool points_in_triangle(std::span<const Vector3D> points, const Triangle& triangle) {
    for (const Vector3D& point : points) {
        if (point_in_triangle(point, triangle)) {
            return true;
        }
    }
    return false;
}

} // namespace brushcast
