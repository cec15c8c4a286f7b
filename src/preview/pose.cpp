/*
 * Poses every model of the file. Each bone's local rotation and position are built from its six
 * pose values and chained onto its parent's already finished matrix, in file order, into a vector
 * indexed like file.bones. Every vertex is then moved, and every normal turned and brought back to
 * unit length, by the matrix of the bone it is bound to.
 */
#include "preview/pose.hpp"

#include <array>
#include <cmath>

namespace brushcast {

namespace {

// A rotation and a position: rows of the rotation, then the position.
struct BoneMatrix {
    std::array<Vector3D, 3> rows{Vector3D{1, 0, 0}, Vector3D{0, 1, 0}, Vector3D{0, 0, 1}};
    Vector3D position;

    [[nodiscard]] Vector3D turn(const Vector3D& v) const {
        return {rows[0].dot(v), rows[1].dot(v), rows[2].dot(v)};
    }
    [[nodiscard]] Vector3D apply(const Vector3D& v) const { return turn(v) + position; }
};

// Roll about x, then pitch about y, then yaw about z, as the engine turns a bone.
BoneMatrix local_matrix(const MdlBone& bone) {
    // pose[3..5] go straight into cos and sin, so they are radians, and the rows form yaw × pitch
    // × roll; yaw π/2 alone gives rows (0,-1,0), (1,0,0), (0,0,1), which turns x into y.
    const double cr = std::cos(bone.pose[3]);
    const double sr = std::sin(bone.pose[3]);
    const double cp = std::cos(bone.pose[4]);
    const double sp = std::sin(bone.pose[4]);
    const double cy = std::cos(bone.pose[5]);
    const double sy = std::sin(bone.pose[5]);
    BoneMatrix m;
    m.rows[0] = {cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy};
    m.rows[1] = {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy};
    m.rows[2] = {-sp, sr * cp, cr * cp};
    m.position = {bone.pose[0], bone.pose[1], bone.pose[2]};
    return m;
}

// The result applies the child first, then the parent: rows are parent rows times child columns,
// and the position is the child's moved by the parent. A parent with yaw π/2 at (10,0,0) puts a
// child at (1,0,0) at (10,1,0).
BoneMatrix compose(const BoneMatrix& parent, const BoneMatrix& child) {
    BoneMatrix m;
    for (std::size_t r = 0; r < 3; ++r) {
        const Vector3D& row = parent.rows[r];
        m.rows[r] = {row.dot({child.rows[0].x, child.rows[1].x, child.rows[2].x}),
                     row.dot({child.rows[0].y, child.rows[1].y, child.rows[2].y}),
                     row.dot({child.rows[0].z, child.rows[1].z, child.rows[2].z})};
    }
    m.position = parent.apply(child.position);
    return m;
}

// A zero normal stays zero, which leaves its corner lit by the ambient term only.
Vector3D unit_or_zero(const Vector3D& v) {
    const double length = v.mag();
    return length > 0.0 ? Vector3D{v.x / length, v.y / length, v.z / length} : Vector3D{};
}

} // namespace

std::vector<PosedModel> pose_models(const MdlFile& file) {
    std::vector<BoneMatrix> bones;
    bones.reserve(file.bones.size());
    for (const MdlBone& bone : file.bones) {
        const BoneMatrix local = local_matrix(bone);
        // The reader checked that a parent comes before its child.
        bones.push_back(
            bone.parent < 0 ? local : compose(bones[static_cast<std::size_t>(bone.parent)], local));
    }
    std::vector<PosedModel> posed;
    posed.reserve(file.models.size());
    for (const MdlModel& model : file.models) {
        PosedModel out;
        out.vertices.reserve(model.vertices.size());
        for (std::size_t i = 0; i < model.vertices.size(); ++i) {
            const auto bone = static_cast<std::size_t>(model.vertex_bones[i]);
            out.vertices.push_back(bones[bone].apply(model.vertices[i]));
        }
        out.normals.reserve(model.normals.size());
        for (std::size_t i = 0; i < model.normals.size(); ++i) {
            const auto bone = static_cast<std::size_t>(model.normal_bones[i]);
            out.normals.push_back(unit_or_zero(bones[bone].turn(model.normals[i])));
        }
        posed.push_back(std::move(out));
    }
    return posed;
}

} // namespace brushcast
