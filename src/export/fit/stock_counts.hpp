#pragma once
// What the Half-Life SDK's model compiler counts in a body part (one .smd of a model): its
// distinct vertex positions as the compiler rounds them, its normals and its triangles. The
// stock compiler and engine hold a body part to fixed sizes; these counts say whether a
// model fits before the compiler is run.

#include "export/axis_order.hpp"
#include "geometry/records.hpp"
#include "studio/limits.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brushcast {

// Sizes of one body part.
struct PartSizes {
    std::size_t triangles = 0;
    std::size_t positions = 0; // distinct positions after the compiler's rounding
    std::size_t normals = 0;   // distinct (texture, normal) pairs: never below the compiler's count
};

// The limits of the stock GoldSrc compiler and engine per body part.
inline constexpr PartSizes STUDIO_PART_LIMITS{STUDIO_MAX_TRIANGLES, STUDIO_MAX_VERTICES,
                                              STUDIO_MAX_NORMALS};

// How the compiler sees a written position: read as a float from its six-decimal text,
// scaled by "$scale" and truncated toward zero to two decimals, all in single precision. The
// "$origin" offset and turn reach only the animation, since the "$body" lines come before
// the "$sequence". Two corners are one vertex to the compiler exactly when their results
// are equal.
class CompilerView {
public:
    CompilerView(double scale, AxisOrder axes);

    [[nodiscard]] std::array<float, 3> position(const Vector3D& v) const noexcept;
    // Whether the triangle of these corners keeps an area once the compiler has placed them:
    // a triangle whose corners it makes equal, or puts on one line, shows nothing.
    [[nodiscard]] bool has_area(const Vector3D& a, const Vector3D& b,
                                const Vector3D& c) const noexcept;

private:
    float scale_ = 1.0F;
    AxisOrder axes_ = AxisOrder::Level;
};

// The polygons' corners as the compiler keys them, each kind numbered densely in order of
// first appearance.
struct CornerIds {
    std::vector<std::uint32_t> positions; // three per polygon, when kept
    std::vector<std::uint32_t> normals;   // three per polygon, when kept
    PartSizes sizes;                      // of all the polygons together
    std::size_t textures = 0;             // distinct texture names
};

// Counts the polygons' positions, normals and textures in one pass over their corners
// (linear: hashed, never scanned). With `keep_ids` the per-corner ids are kept, for splitting.
[[nodiscard]] CornerIds count_corners(std::span<Polygon* const> polygons, const CompilerView& view,
                                      bool keep_ids);

} // namespace brushcast
