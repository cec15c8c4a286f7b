#pragma once
// Normal smoothing: welds vertex positions that are equal within EPSILON and averages the
// normals of vertices that share a position, so that shallow edges between faces shade
// smoothly. Works in place on the Vertex records that the writers print.

#include "export/model/raw_model.hpp"
#include "geometry/position_map.hpp"
#include "geometry/records.hpp"

#include <vector>

namespace brushcast {

// Degrees to radians, reduced into [0, 2 PI).
[[nodiscard]] double deg2rad(double degrees);
[[nodiscard]] double clip(double value, double minimum, double maximum);
// Angle between two vectors in radians, 0 to PI; DivisionByZeroError for a zero vector.
[[nodiscard]] double vectors_angle(const Vector3D& a, const Vector3D& b);

// Averages the normals of one position's entries in clusters within the angle threshold.
// The list is the working list and ends empty.
void average_near_normals(std::vector<Vertex*>& vertices, double threshold);
void smooth_near_normals(const PositionMap& points, double threshold);
// Gives every entry of each group the average of the group's distinct normals.
void smooth_all_normals(const PositionMap& points);

// Smooths every model whose smoothing angle is not 0.
void apply_smooth(ModelMap& models);

} // namespace brushcast
