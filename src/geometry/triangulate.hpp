#pragma once
// Ear-clipping triangulation of a planar polygon around its face normal.

#include "geometry/vector3d.hpp"
#include "platform/errors.hpp"

#include <array>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

namespace brushcast {

using Triangle = std::array<Vector3D, 3>;

// No ear left in a whole walk over the polygon. Its text lists the points still uncut:
// "Triangulation failed\nVertices:\n[(0.0, 0.0, 0.0), ...]".
class InvalidSolidException : public Error {
public:
    explicit InvalidSolidException(std::vector<Vector3D> vertices,
                                   std::source_location where = std::source_location::current());

    [[nodiscard]] std::string_view kind() const noexcept override {
        return "InvalidSolidException";
    }
    [[nodiscard]] static constexpr std::string_view message() noexcept {
        return "Triangulation failed";
    }
    [[nodiscard]] const std::vector<Vector3D>& vertices() const noexcept { return vertices_; }

private:
    std::vector<Vector3D> vertices_;
};

// Triangles in the order they are cut, each in the polygon's winding, made of copies of the
// input points. The polygon must run counter-clockwise seen from the tip of normal; fewer
// than three points give no triangles. Nothing when a whole walk over the points left finds
// no ear: for callers to whom that is an expected outcome (a face cut another way instead).
[[nodiscard]] std::optional<std::vector<Triangle>>
try_triangulate(std::span<const Vector3D> polygon, const Vector3D& normal);
// try_triangulate for a polygon that must be cut: throws InvalidSolidException, listing the
// points left uncut, when no ear is found.
[[nodiscard]] std::vector<Triangle> triangulate(std::span<const Vector3D> polygon,
                                                const Vector3D& normal);

// True when x lies inside the triangle or on its boundary (exact test, no tolerance).
[[nodiscard]] bool point_in_triangle(const Vector3D& x, const Triangle& triangle);
// True as soon as one of the points lies in the triangle.
[[nodiscard]] bool points_in_triangle(std::span<const Vector3D> points, const Triangle& triangle);

} // namespace brushcast
