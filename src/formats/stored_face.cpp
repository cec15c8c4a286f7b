/*
 * Cuts stored-order faces into triangles, falling back to the convex hull of their corners. After
 * reading, it decides whether each face joins its brush. The cutting sets cut_ and, on the hull
 * path, distinct_corners_. keep_face then reads these to keep a face silently, keep it with a
 * warning, or drop it with one.
 */
#include "formats/stored_face.hpp"

#include "geometry/hull.hpp"
#include "geometry/records.hpp"
#include "geometry/triangulate.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace brushcast {

std::string face_vertex_limit_text(std::size_t count) {
    return "a face with " + std::to_string(count) + " corners exceeds the limit of " +
           std::to_string(MAX_FACE_VERTICES);
}

void StoredFace::cut_into_triangles() {
    // On success cut_ stays Stored and distinct_corners_ stays 0; only the hull path sets them.
    if (const std::optional<std::vector<Triangle>> triangles = try_triangulate(points_, normal_)) {
        add_triangles(*triangles);
    } else {
        cut_along_hull();
    }
}

void StoredFace::cut_along_hull() {
    const std::vector<Vector3D> distinct = unique_vectors(points_);
    // Counted before the hull replaces points_, so the warning reports stored distinct corners
    // while points().size() later gives the hull's count. Example: four stored corners with one
    // repeated give 3.
    distinct_corners_ = distinct.size();
    std::vector<Vector3D> hull = convex_hull_order(distinct, normal_);
    // The hull's points are copies of stored corners: each takes the vertex of its corner.
    std::vector<Vertex> vertices;
    vertices.reserve(hull.size());
    for (const Vector3D& point : hull) {
        // Matching uses exact same() rather than near(), because hull points are copies of stored
        // corners. points_ and vertices_ are replaced together so that vertices_[i] still lies at
        // points_[i].
        const auto found = std::find_if(vertices_.begin(), vertices_.end(),
                                        [&](const Vertex& vertex) { return vertex.v.same(point); });
        if (found == vertices_.end()) {
            throw Error("the convex hull of a face holds a point that is none of its corners");
        }
        vertices.push_back(*found);
    }
    points_ = std::move(hull);
    vertices_ = std::move(vertices);
    // Corners too close for the ear test in any order give no triangles.
    if (const std::optional<std::vector<Triangle>> triangles = try_triangulate(points_, normal_)) {
        add_triangles(*triangles);
    }
    // polygons_ was empty on arrival, since the stored-order attempt added nothing. So an empty
    // list here means the hull gave no triangle either.
    cut_ = polygons_.empty() ? Cut::NoArea : Cut::Hull;
}

bool keep_face(const StoredFace& face, const ByteReader& bytes, std::size_t offset,
               const Logger& logger, std::source_location where) {
    // The skip test comes first, so a skip face is dropped without a warning however it was cut.
    if (skip_face(face.texture().name)) {
        return false;
    }
    if (face.cut() == StoredFace::Cut::Stored) {
        return true;
    }
    const std::string text = bytes.source() + " offset " + std::to_string(offset) +
                             ": the face textured " + face.texture().name + " (" +
                             std::to_string(face.distinct_corners()) + " corners) ";
    if (face.cut() == StoredFace::Cut::Hull) {
        logger.warning(text +
                           "could not be triangulated in stored order; it was cut along the "
                           "convex hull of its corners (" +
                           std::to_string(face.points().size()) + " on the hull)",
                       where);
        return true;
    }
    // A NoArea face is dropped, but still warned about so that its offset is reported.
    logger.warning(text + "has no area to triangulate, even along the convex hull of its "
                          "corners; it is left out",
                   where);
    return false;
}

} // namespace brushcast
