#pragma once
// The model's bone, its one-frame sequence and the boxes the compiler derives: the bone's
// pose from the first body's skeleton, the sequence's frame from its .smd moved by "$origin"
// (offset, then the turn about z) and scaled, each channel stored as whole steps of a scale
// that covers its range, the hitbox around the bone's vertices, and the sequence's box
// around the posed vertices.

#include "studio/model.hpp"
#include "studio/qc_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/stages/weld.hpp"

#include <array>
#include <optional>
#include <span>

namespace brushcast {

// The bone as the first body's skeleton gives it, scale and steps still unset.
[[nodiscard]] StudioBone rest_bone(const BoneSpace& first_body);

// The sequence and the scales of the bone's channels that its frame sets.
struct SequenceFrame {
    StudioSequence sequence;
    std::array<float, 6> bone_scale{}; // the bone's StudioBone::scale
};

// The sequence of `script` from its .smd's skeleton (frame of time 0): its steps from the
// rest bone `bone`, its box, and the bone's scales. ParseError when the .smd's bone is not
// the model's or it has more than one frame.
[[nodiscard]] SequenceFrame make_sequence(const QcSequence& script, const SmdFile& smd,
                                          const StudioBone& bone, std::span<const WeldedPart> parts,
                                          std::string_view source);

// The box around the vertices and the bone's origin; none when it is at most one unit thick
// on an axis.
[[nodiscard]] std::optional<StudioHitbox> make_hitbox(std::span<const WeldedPart> parts);

} // namespace brushcast
