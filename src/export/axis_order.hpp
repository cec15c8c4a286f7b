#pragma once
// The order in which a model's positions and normals are written: the level's own, or, for a
// J.A.C.K .obj level (whose y axis points up), x, -z, y.

#include "formats/scene.hpp"
#include "geometry/vector3d.hpp"

namespace brushcast {

enum class AxisOrder { Level, Obj };

[[nodiscard]] constexpr AxisOrder axis_order_of(ReaderKind kind) noexcept {
    return kind == ReaderKind::Obj ? AxisOrder::Obj : AxisOrder::Level;
}

// A position or normal in the order it is written.
[[nodiscard]] inline Vector3D written_axes(const Vector3D& v, AxisOrder order) noexcept {
    return order == AxisOrder::Obj ? Vector3D(v.x, -v.z, v.y) : v;
}

} // namespace brushcast
