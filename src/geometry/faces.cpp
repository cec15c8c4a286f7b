#include "geometry/faces.hpp"

#include "geometry/planes.hpp"
#include "geometry/vector_lists.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace brushcast {

namespace {

// A corner still to be placed, with its direction from the centre.
struct Candidate {
    Vector3D point;
    Vector3D unit;
};

// Index of the candidate that follows a counter-clockwise at the smallest angle seen from
// the centre; the last candidate when none lies in front of the dividing plane. to_a is the
// direction of a from the centre.
std::size_t next_corner(const Vector3D& a, const Vector3D& to_a, const Vector3D& centre,
                        const Vector3D& normal, std::span<const Candidate> candidates) {
    const auto [plane_normal_, distance] = points_to_plane(a, centre, centre + normal);
    const HessianPlane dividing{plane_normal_, distance};
    double best_cosine = -1.0;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double cosine = to_a.dot(candidates[i].unit);
        if (dividing.point_relation(candidates[i].point) > 0 && cosine > best_cosine) {
            best_cosine = cosine;
            best = i;
        }
    }
    return best.value_or(candidates.size() - 1);
}

// Index of the first plane that the point lies in front of, if any.
std::optional<std::size_t> first_plane_outside(const Vector3D& point,
                                               std::span<const Plane> planes) {
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (planes[i].point_relation(point) > 0) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

bool is_vertex_outside_planes(const Vector3D& vertex, std::span<const Plane> planes) {
    return first_plane_outside(vertex, planes).has_value();
}

std::vector<FaceCorners> faces_from_planes(std::span<const Plane> planes) {
    // Corners are found first and handed out afterwards, so that each plane's list is
    // allocated once.
    struct Found {
        Vector3D corner;
        std::array<std::size_t, 3> planes;
    };
    const std::size_t n = planes.size();
    std::vector<Found> found;
    std::vector<std::size_t> counts(n, 0);
    std::size_t cutting = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const auto corner = intersection_3planes(planes[i], planes[j], planes[k]);
                // The plane that cut off the last corner is asked first: neighbouring
                // triples tend to be cut by the same plane.
                if (!corner || planes[cutting].point_relation(*corner) > 0) {
                    continue;
                }
                if (const auto cut = first_plane_outside(*corner, planes)) {
                    cutting = *cut;
                    continue;
                }
                found.push_back({*corner, {i, j, k}});
                ++counts[i];
                ++counts[j];
                ++counts[k];
            }
        }
    }
    std::vector<FaceCorners> faces(n);
    for (std::size_t f = 0; f < n; ++f) {
        faces[f].vertices.reserve(counts[f]);
        if (counts[f] > 0) {
            faces[f].texture = &planes[f].texture;
            faces[f].normal = planes[f].normal;
        }
    }
    for (const Found& item : found) {
        for (const std::size_t f : item.planes) {
            faces[f].vertices.push_back(item.corner);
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
    // The first corner's dividing plane and direction are made before any candidate's
    // direction, so that a corner at the centre fails where it always has.
    (void)points_to_plane(result.back(), centre, centre + normal);
    Vector3D to_a = (result.back() - centre).normalized();
    std::vector<Candidate> candidates;
    candidates.reserve(n - 1);
    for (const Vector3D& b : vertices.subspan(1)) {
        candidates.push_back({b, (b - centre).normalized()});
    }
    while (result.size() < n) {
        const std::size_t next = next_corner(result.back(), to_a, centre, normal, candidates);
        result.push_back(candidates[next].point);
        to_a = candidates[next].unit;
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(next));
    }
    const Vector3D m = plane_normal(result[0], result[1], result[2]);
    if (normal.dot(m) < 0.0) {
        std::reverse(result.begin(), result.end());
    }
    return result;
}

} // namespace brushcast
