#pragma once
// The output records of the scene: vertices and the triangles that point at them.
//
// Ownership: Vertex and Polygon records have identity. A face owns its vertices and
// polygons in vectors that are filled once and never resized afterwards (moving a face
// keeps their addresses); a Polygon points at its face's Vertex records, and a model's
// polygon list points at the brushes' Polygon records. Smoothing and chrome renaming edit
// those shared records in place, so every holder sees the change. Records made later
// (flip_faces) go into a PolygonStore whose blocks never move their elements; whoever keeps
// the pointers owns the store.

#include "geometry/vector3d.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brushcast {

struct Vertex {
    Vector3D v; // position
    Vector3D t; // texture coordinate (u, v, unused)
    Vector3D n; // normal
    bool flipped = false;

    // Positions, texture coordinates and normals by tolerance, flags exactly.
    [[nodiscard]] bool near(const Vertex& other) const noexcept {
        return v.near(other.v) && t.near(other.t) && n.near(other.n) && flipped == other.flipped;
    }
};

// One output triangle: non-owning pointers to its three vertex records, in winding order.
struct Polygon {
    std::array<Vertex*, 3> vertices{};
    std::string texture;
    bool flipped = false;
};

// Records that never move once made. They fill blocks that grow from a few records to
// thousands, so that a few records cost little and many cost few allocations.
template <class T> class StableStore {
public:
    template <class... Args> T& emplace_back(Args&&... args) {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            const std::size_t size =
                blocks_.empty() ? FIRST_BLOCK : std::min(2 * blocks_.back().capacity(), LAST_BLOCK);
            blocks_.emplace_back().reserve(size);
        }
        ++size_;
        // Within the block's capacity: the records already there stay where they are.
        return blocks_.back().emplace_back(std::forward<Args>(args)...);
    }
    // Drops the records made last, down to `size` (never more).
    void shrink_to(std::size_t size) {
        while (size_ > size) {
            std::vector<T>& last = blocks_.back();
            const std::size_t drop = std::min(last.size(), size_ - size);
            last.resize(last.size() - drop);
            size_ -= drop;
            if (last.empty()) {
                blocks_.pop_back();
            }
        }
    }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

private:
    static constexpr std::size_t FIRST_BLOCK = 16;
    static constexpr std::size_t LAST_BLOCK = 4096;
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// Owner of records made after reading (the flipped copies of water brushes, the pieces of
// triangles cut along texture tiles).
struct PolygonStore {
    StableStore<Vertex> vertices;
    StableStore<Polygon> polygons;
};

// New reversed, flipped copies (negated normals) of the polygons, owned by the store.
[[nodiscard]] std::vector<Polygon*> flip_faces(std::span<Polygon* const> polygons,
                                               PolygonStore& store);

} // namespace brushcast
