#pragma once
// Sums, averages and duplicate removal over lists of vectors.
#include "geometry/vector3d.hpp"

#include <span>
#include <vector>

namespace brushcast {

// Neumaier-compensated sum per component, in list order.
[[nodiscard]] Vector3D sum_vectors(std::span<const Vector3D> vectors);
[[nodiscard]] Vector3D average_vectors(std::span<const Vector3D> vectors);
[[nodiscard]] Vector3D geometric_center(std::span<const Vector3D> vectors);
// Keeps each vector unless it equals (by tolerance) one kept before; input order.
[[nodiscard]] std::vector<Vector3D> unique_vectors(std::span<const Vector3D> vectors);

} // namespace brushcast
