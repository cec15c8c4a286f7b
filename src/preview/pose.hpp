#pragma once
// The model in the pose the engine draws: every vertex and normal carried from its bone's
// space into the model's by the bone's matrix (its parents' first), from the pose values.

#include "geometry/vector3d.hpp"
#include "preview/mdl_file.hpp"

#include <vector>

namespace brushcast {

struct PosedModel {
    std::vector<Vector3D> vertices;
    std::vector<Vector3D> normals; // of unit length, or zero
};

// One per model of the file, in its order.
[[nodiscard]] std::vector<PosedModel> pose_models(const MdlFile& file);

} // namespace brushcast
