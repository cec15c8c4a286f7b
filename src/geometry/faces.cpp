#include "geometry/faces.hpp"

#include <algorithm>
#include <string>

namespace brushcast {

namespace {

// Index of the candidate that follows a counter-clockwise at the smallest angle seen from
// the centre; the last candidate when none lies in front of the dividing plane.
std::size_t next_corner(const Vector3D& a, const Vector3D& centre, const Vector3D& normal,
                        std::span<const Vector3D> candidates) {
    const auto [plane_normal_, distance] = points_to_plane(a, centre, centre + normal);
    const HessianPlane dividing{plane_normal_, distance};
    const Vector3D to_a = (a - centre).normalized();
    double best_cosine = -1.0;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Vector3D& b = candidates[i];
        // Computed for every candidate: a candidate at the centre must fail here.
        const double cosine = to_a.dot((b - centre).normalized());
        if (dividing.point_relation(b) > 0 && cosine > best_cosine) {
            best_cosine = cosine;
            best = i;
        }
    }
    return best.value_or(candidates.size() - 1);
}

} // namespace

bool is_vertex_outside_planes(const Vector3D& vertex, std::span<const Plane> planes) {
    return std::any_of(planes.begin(), planes.end(),
                       [&](const Plane& plane) { return plane.point_relation(vertex) > 0; });
}

std::vector<FaceCorners> faces_from_planes(std::span<const Plane> planes) {
    const std::size_t n = planes.size();
    std::vector<FaceCorners> faces(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const auto corner = intersection_3planes(planes[i], planes[j], planes[k]);
                if (!corner || is_vertex_outside_planes(*corner, planes)) {
                    continue;
                }
                for (const std::size_t f : {i, j, k}) {
                    faces[f].vertices.push_back(*corner);
                    faces[f].texture = &planes[f].texture;
                    faces[f].normal = planes[f].normal;
                }
            }
        }
    }
    return faces;
}

std::vector<Vector3D> sort_vertices(std::span<const Vector3D> vertices, const Vector3D& normal) {
    const std::size_t n = vertices.size();
    if (n < 3) {
        throw Error("cannot order the corners of a face with " + std::to_string(n) +
                    " points: at least three are needed");
    }
    const Vector3D centre = geometric_center(vertices);
    std::vector<Vector3D> result;
    result.reserve(n);
    result.push_back(vertices.front());
    std::vector<Vector3D> candidates(vertices.begin() + 1, vertices.end());
    while (result.size() < n) {
        const std::size_t next = next_corner(result.back(), centre, normal, candidates);
        result.push_back(candidates[next]);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(next));
    }
    const Vector3D m = plane_normal(result[0], result[1], result[2]);
    if (normal.dot(m) < 0.0) {
        std::reverse(result.begin(), result.end());
    }
    return result;
}

} // namespace brushcast
