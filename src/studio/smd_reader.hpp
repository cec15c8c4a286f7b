#pragma once
// The triangle files (.smd) of a studio model as the GoldSrc model compiler reads them, from
// text held in memory; `source` names the file in messages. Whatever the compiler's rules
// cannot read is a ParseError whose text names the file, the line and what is wrong.

#include "studio/float3.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct SmdNode {
    std::string name;
    int parent = -1;
};

struct SmdBonePose {
    int bone = 0;
    Float3 position{};
    Float3 rotation{}; // radians
};

struct SmdFrame {
    int time = 0;
    std::vector<SmdBonePose> bones; // in file order
};

struct SmdCorner {
    int bone = 0;
    Float3 position{};
    Float3 normal{};
    float u = 0.0F;
    float v = 0.0F;
};

struct SmdTriangle {
    std::uint32_t texture = 0;          // index into SmdFile::textures
    std::array<SmdCorner, 3> corners{}; // in file order
};

// A triangle file: "version 1", then "nodes", "skeleton" and "triangles" blocks, each ended
// by a line "end". Numbers are read as float (correctly rounded, as %f reads them); a number
// that is not finite, a bone that names no node, a line that is not a full record, a texture
// name of 64 bytes or more or one without the ".bmp" ending (ASCII case-blind) is an error.
// A texture line loses its trailing bytes outside printable ASCII (33 to 126); an empty
// name skips its triangle (its three lines are still read). CR LF and LF both end a line.
// Nodes come in one block, numbered 0, 1, 2, ..., each after its parent (-1 for none).
struct SmdFile {
    std::vector<SmdNode> nodes;         // by index
    std::vector<SmdFrame> skeleton;     // in file order
    std::vector<std::string> textures;  // distinct names (exact bytes), in order of first use
    std::vector<SmdTriangle> triangles; // in file order
};

[[nodiscard]] SmdFile parse_smd(std::string_view text, std::string_view source);

} // namespace brushcast
