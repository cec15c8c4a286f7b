#pragma once
// Geometry records and plane math shared by the readers, the scene and the export.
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
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brushcast {

inline constexpr double PI = 3.141592653589793;
inline constexpr double DEG2RAD = PI / 180.0;

struct Vertex {
    Vector3D v; // position
    Vector3D t; // texture coordinate (u, v, unused)
    Vector3D n; // normal
    bool flipped = false;

    // Positions, texture coordinates and normals by tolerance, flags exactly.
    [[nodiscard]] bool operator==(const Vertex& other) const noexcept {
        return v == other.v && t == other.t && n == other.n && flipped == other.flipped;
    }
};

// One output triangle: non-owning pointers to its three vertex records, in winding order.
struct Polygon {
    std::array<Vertex*, 3> vertices{};
    std::string texture;
    bool flipped = false;
};

struct ImageInfo {
    int width = 0;
    int height = 0;
};

struct Texture {
    std::string name;
    Vector3D rightaxis;
    double shiftx = 0.0;
    Vector3D downaxis;
    double shifty = 0.0;
    double angle = 0.0;
    double scalex = 1.0;
    double scaley = 1.0;
    int width = 16;
    int height = 16;
};

struct Bounds {
    Vector3D min;
    Vector3D max;

    // Member by member with the tolerance equality; unequal exactly when not equal.
    [[nodiscard]] bool operator==(const Bounds& other) const noexcept {
        return min == other.min && max == other.max;
    }
};

struct HessianPlane {
    Vector3D normal;
    double d = 0.0;

    HessianPlane() = default;
    HessianPlane(const Vector3D& normal_, double distance) : normal(normal_), d(distance) {}

    // normal . (point - normal * d), not normal . point - d.
    [[nodiscard]] double distance_to_point(const Vector3D& point) const noexcept;
    // 1 when the point lies in front of the plane by at least EPSILON, else 0.
    [[nodiscard]] int point_relation(const Vector3D& point) const noexcept;
};

// A brush plane from the three points of a face line, with the face's texture.
struct Plane : HessianPlane {
    Texture texture;

    // Uses the first three points, reversed: points_to_plane(p3, p2, p1).
    Plane(std::span<const Vector3D> plane_points, Texture texture_);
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

[[nodiscard]] Vector3D segments_cross(const Vector3D& a, const Vector3D& b, const Vector3D& c);
[[nodiscard]] Vector3D plane_normal(const Vector3D& p0, const Vector3D& p1, const Vector3D& p2);
[[nodiscard]] std::pair<Vector3D, double> points_to_plane(const Vector3D& a, const Vector3D& b,
                                                          const Vector3D& c);
// Neumaier-compensated sum per component, in list order.
[[nodiscard]] Vector3D sum_vectors(std::span<const Vector3D> vectors);
[[nodiscard]] Vector3D average_vectors(std::span<const Vector3D> vectors);
[[nodiscard]] Vector3D geometric_center(std::span<const Vector3D> vectors);
[[nodiscard]] std::optional<Vector3D>
intersection_3planes(const HessianPlane& p1, const HessianPlane& p2, const HessianPlane& p3);
[[nodiscard]] Bounds bounds_from_points(std::span<const Vector3D> points);
// Keeps each vector unless it equals (by tolerance) one kept before; input order.
[[nodiscard]] std::vector<Vector3D> unique_vectors(std::span<const Vector3D> vectors);
[[nodiscard]] bool point_in_bounds(const Vector3D& point, const Bounds& bounds) noexcept;
// New reversed, flipped copies (negated normals) of the polygons, owned by the store.
[[nodiscard]] std::vector<Polygon*> flip_faces(std::span<Polygon* const> polygons,
                                               PolygonStore& store);

} // namespace brushcast
