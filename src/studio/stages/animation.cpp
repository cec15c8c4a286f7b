/*
 * Builds the model's single bone, its one-frame sequence, and boxes around the welded vertices.
 * make_sequence reads the .smd's one frame (frame_pose) and moves it by the script's origin, z
 * turn and scale (place_root). It then stores each of the six channels (three positions, three
 * angles) as its difference from the rest bone made by rest_bone. Each difference becomes whole
 * 16-bit steps of a per-channel scale, and that scale is handed back for the bone. The sequence
 * box bounds the vertices posed by that frame, while make_hitbox bounds them unposed.
 */
#include "studio/stages/animation.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"
#include "studio/limits.hpp"
#include "studio/stages/math.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace brushcast {

namespace {

// A root frame in the .smd's units: a position, and a rotation in radians about x, y and z.
struct Pose {
    Float3 position{};
    Float3 rotation{};
};

// Takes bone 0's pose from the .smd's only frame; when several lines name bone 0 the last one
// wins, and a file with no skeleton frame gives the zero pose. The node check comes first, so a
// wrong bone fails even with no frames.
Pose frame_pose(const SmdFile& smd, const StudioBone& bone, std::string_view source) {
    if (smd.nodes.size() != 1 || smd.nodes.front().name != bone.name) {
        throw ParseError(std::string(source) +
                         ": the animation's nodes are not the model's single bone \"" + bone.name +
                         "\"");
    }
    if (smd.skeleton.size() > 1) {
        throw ParseError(std::string(source) + ": " + std::to_string(smd.skeleton.size()) +
                         " frames; the built-in model writer takes sequences of one frame");
    }
    Pose pose;
    if (!smd.skeleton.empty()) {
        for (const SmdBonePose& bone_pose : smd.skeleton.front().bones) {
            if (bone_pose.bone == 0) {
                pose = {bone_pose.position, bone_pose.rotation};
            }
        }
    }
    return pose;
}

// The root's frame: moved by the "$origin" offset, turned about z, then scaled.
Pose place_root(Pose pose, const QcSequence& script) {
    Float3& p = pose.position;
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = p[k] - script.origin[k];
    }
    // The turn uses the z rotation already rounded to float. With pi/2 (no R given), cos is near 0
    // and sin near 1, so a point (10, 0) lands near (0, 10).
    const SinCos z = sin_cos(script.zrotation);
    const float x = z.cos * p[0] - z.sin * p[1];
    const float y = z.sin * p[0] + z.cos * p[1];
    p[0] = x;
    p[1] = y;
    // The bone's own z angle gains the same turn; every angle is then clipped back into [-pi, pi),
    // while only the position is scaled.
    pose.rotation[2] = pose.rotation[2] + script.zrotation;
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = p[k] * script.scale;
        pose.rotation[k] = clip_angle(pose.rotation[k]);
    }
    return pose;
}

// Channels 0 to 2 are position offsets from the rest bone; 3 to 5 are angle offsets, clipped so a
// difference across the seam stays short: rest 3.0 and pose -3.0 give about 0.283, not -6.0.
float channel_delta(const Pose& pose, const StudioBone& bone, std::size_t k) noexcept {
    if (k < 3) {
        return pose.position[k] - bone.value[k];
    }
    return clip_angle(pose.rotation[k - 3] - bone.value[k]);
}

// One step of a channel: its range, at least the default, spread over the 16-bit steps.
float channel_scale(float delta, std::size_t k) noexcept {
    const auto default_range = k < 3 ? 128.0F : static_cast<float>(STUDIO_PI / 8.0);
    const float low = std::min(-default_range, delta);
    const float high = std::max(default_range, delta);
    // The side reaching further sets the scale, with 32768 steps below zero and 32767 above. A
    // delta of 300 gives 300/32767; -300 passes -128, giving 300/32768; any delta inside the
    // default range gives 128/32767 (positions) or (pi/8)/32767 (angles).
    if (low < -high) {
        return static_cast<float>(low / -32768.0);
    }
    return high / 32767.0F;
}

// A channel's steps are whole numbers of a finite scale: a frame or bone beyond the range of a
// float has none.
[[noreturn]] void fail_beyond_float(const QcSequence& script, const Pose& pose,
                                    const StudioBone& bone) {
    const auto triple = [](float x, float y, float z) {
        return "(" + single_float_text(x) + ", " + single_float_text(y) + ", " +
               single_float_text(z) + ")";
    };
    throw StudioLimitError(
        "sequence " + script.label + " places the bone at " +
            triple(pose.position[0], pose.position[1], pose.position[2]) + " from its rest at " +
            triple(bone.value[0], bone.value[1], bone.value[2]) + ", beyond the range of a float",
        StudioRemedy::MoveCloser);
}

// Poses each welded vertex by the frame's rotation (in degrees for angle_matrix) and position. The
// starting bounds act as limits: min never starts above 9999 nor max below -9999, and with no
// vertices the box stays min 9999, max -9999.
void set_sequence_box(StudioSequence& sequence, const Pose& pose,
                      std::span<const WeldedPart> parts) {
    Matrix3x4 matrix = angle_matrix(degrees_of(pose.rotation));
    for (std::size_t row = 0; row < 3; ++row) {
        matrix[row][3] = pose.position[row];
    }
    Float3 low{9999.0F, 9999.0F, 9999.0F};
    Float3 high{-9999.0F, -9999.0F, -9999.0F};
    for (const WeldedPart& part : parts) {
        for (const Float3& vertex : part.vertices) {
            const Float3 p = transform(vertex, matrix);
            for (std::size_t k = 0; k < 3; ++k) {
                low[k] = p[k] < low[k] ? p[k] : low[k];
                high[k] = p[k] > high[k] ? p[k] : high[k];
            }
        }
    }
    sequence.bbmin = low;
    sequence.bbmax = high;
}

} // namespace

// The six rest values are the first body's origin, then its rotation clipped into [-pi, pi); every
// sequence frame is measured from these.
StudioBone rest_bone(const BoneSpace& first_body) {
    check_name("bone", first_body.name, STUDIO_SHORT_NAME_FIELD + 1);
    StudioBone bone;
    bone.name = first_body.name;
    for (std::size_t k = 0; k < 3; ++k) {
        bone.value[k] = first_body.origin[k];
        bone.value[k + 3] = clip_angle(first_body.rotation[k]);
    }
    return bone;
}

SequenceFrame make_sequence(const QcSequence& script, const SmdFile& smd, const StudioBone& bone,
                            std::span<const WeldedPart> parts, std::string_view source) {
    check_name("sequence", script.label, STUDIO_SHORT_NAME_FIELD + 1);
    const Pose pose = place_root(frame_pose(smd, bone, source), script);
    SequenceFrame frame;
    StudioSequence& sequence = frame.sequence;
    sequence.label = script.label;
    sequence.fps = script.fps;
    // Bit 0 of the sequence flags marks a looping sequence.
    sequence.flags = script.loop ? 1 : 0;
    // Each channel gets its own scale from its own delta; its step is delta over scale truncated
    // toward zero. A non-finite delta throws before the frame is returned.
    for (std::size_t k = 0; k < 6; ++k) {
        const float delta = channel_delta(pose, bone, k);
        if (!std::isfinite(delta)) {
            fail_beyond_float(script, pose, bone);
        }
        frame.bone_scale[k] = channel_scale(delta, k);
        sequence.anim[k] = static_cast<std::int16_t>(static_cast<int>(delta / frame.bone_scale[k]));
    }
    set_sequence_box(sequence, pose, parts);
    return frame;
}

// Bounds the unposed welded vertices, starting from the box's initial min and max. The test is
// negated so a NaN bound also gives none: a box from 0 to 1 on an axis fails (0 < 0 is false), one
// from 0 to 1.5 passes.
std::optional<StudioHitbox> make_hitbox(std::span<const WeldedPart> parts) {
    StudioHitbox box;
    for (const WeldedPart& part : parts) {
        for (const Float3& vertex : part.vertices) {
            for (std::size_t k = 0; k < 3; ++k) {
                box.min[k] = vertex[k] < box.min[k] ? vertex[k] : box.min[k];
                box.max[k] = vertex[k] > box.max[k] ? vertex[k] : box.max[k];
            }
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(box.min[k] < box.max[k] - 1.0F)) {
            return std::nullopt;
        }
    }
    return box;
}

} // namespace brushcast
