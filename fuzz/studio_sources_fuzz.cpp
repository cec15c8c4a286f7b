// Feeds arbitrary bytes to the three readers of a studio model's sources (.qc, .smd, .bmp)
// and checks what each accepts.
#include "platform/errors.hpp"
#include "studio/qc_reader.hpp"
#include "studio/skin_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/texture_flags.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// Aborts when a condition fails, so the fuzzer reports the input as a crash.
void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void require_finite(const brushcast::Float3& values) {
    for (const float value : values) {
        require(std::isfinite(value));
    }
}

// parse_qc refuses bad text with ParseError. An accepted script must have at least one body and
// one sequence, finite numbers throughout, and texture modes that are masked or additive only.
void check_qc(std::string_view text) {
    const brushcast::QcScript qc = brushcast::parse_qc(text, "fuzz.qc");
    require(!qc.bodies.empty() && !qc.sequences.empty());
    require(std::isfinite(qc.gamma));
    for (const auto& values :
         {qc.eyeposition, qc.bbox_min, qc.bbox_max, qc.cbox_min, qc.cbox_max}) {
        require_finite(values);
    }
    for (const auto& mode : qc.texture_modes) {
        require(mode.flag == brushcast::STUDIO_FLAG_MASKED ||
                mode.flag == brushcast::STUDIO_FLAG_ADDITIVE);
        // bodies_before may equal the body count but never exceed it.
        require(mode.bodies_before <= qc.bodies.size());
    }
    for (const auto& body : qc.bodies) {
        require(std::isfinite(body.scale));
        require_finite(body.adjust);
    }
    for (const auto& sequence : qc.sequences) {
        require(std::isfinite(sequence.fps) && std::isfinite(sequence.scale) &&
                std::isfinite(sequence.zrotation));
        require_finite(sequence.origin);
    }
}

void check_smd(std::string_view text) {
    const brushcast::SmdFile smd = brushcast::parse_smd(text, "fuzz.smd");
    // A bone index is valid only in [0, nodes.size()). With 3 nodes, both -1 and 3 fail.
    const auto names_node = [&](int bone) {
        return bone >= 0 && static_cast<std::size_t>(bone) < smd.nodes.size();
    };
    for (std::size_t i = 0; i < smd.nodes.size(); ++i) {
        // A parent must be -1 or an earlier node, so node 0 can only have -1. Every chain of
        // parents therefore ends without a cycle.
        require(smd.nodes[i].parent >= -1 && smd.nodes[i].parent < static_cast<int>(i));
    }
    for (const auto& frame : smd.skeleton) {
        for (const auto& pose : frame.bones) {
            require(names_node(pose.bone));
            require_finite(pose.position);
            require_finite(pose.rotation);
        }
    }
    for (const auto& name : smd.textures) {
        // Texture names must be non-empty and shorter than 64 characters.
        require(!name.empty() && name.size() < 64);
    }
    for (const auto& triangle : smd.triangles) {
        // A triangle's texture is an index into smd.textures, so it must fall inside that list.
        require(triangle.texture < smd.textures.size());
        for (const auto& corner : triangle.corners) {
            require(names_node(corner.bone));
            require_finite(corner.position);
            require_finite(corner.normal);
            require(std::isfinite(corner.u) && std::isfinite(corner.v));
        }
    }
}

void check_bmp(std::span<const std::uint8_t> bytes) {
    const brushcast::SkinImage skin = brushcast::parse_skin_bmp(bytes, "fuzz.bmp");
    require(skin.width > 0 && skin.height > 0);
    // Rows are padded to a multiple of 4 bytes. For example, a width of 5 gives a stride of 8, so
    // a height of 3 needs exactly 24 pixel bytes.
    const auto stride = (static_cast<std::size_t>(skin.width) + 3) & ~std::size_t{3};
    require(skin.pixels.size() == stride * static_cast<std::size_t>(skin.height));
}

// Each reader sees every input: a refused one is the expected outcome for most bytes.
template <class Check, class Input> void run(Check check, Input input) {
    // Only ParseError is caught. Any other exception escapes and counts as a crash.
    try {
        check(input);
    } catch (const brushcast::ParseError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same bytes go to all three readers, so one input exercises each of them.
    run(check_qc, text);
    run(check_smd, text);
    run(check_bmp, std::span(data, size));
    return 0;
}
