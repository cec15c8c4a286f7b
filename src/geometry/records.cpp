/*
 * Builds reversed, back-facing copies of triangles in a PolygonStore, leaving the original Polygon
 * and Vertex records untouched.
 */
#include "geometry/records.hpp"

namespace brushcast {

std::vector<Polygon*> flip_faces(std::span<Polygon* const> polygons, PolygonStore& store) {
    std::vector<Polygon*> flipped;
    flipped.reserve(polygons.size());
    for (const Polygon* polygon : polygons) {
        Polygon& copy = store.polygons.emplace_back();
        copy.texture = polygon->texture;
        copy.flipped = true;
        for (std::size_t i = 0; i < copy.vertices.size(); ++i) {
            // Corner i takes source corner 2 - i, so (a, b, c) becomes (c, b, a) and the winding
            // turns.
            const Vertex& vertex = *polygon->vertices[copy.vertices.size() - 1 - i];
            copy.vertices[i] =
                &store.vertices.emplace_back(Vertex{vertex.v, vertex.t, -vertex.n, true});
        }
        flipped.push_back(&copy);
    }
    return flipped;
}

} // namespace brushcast
