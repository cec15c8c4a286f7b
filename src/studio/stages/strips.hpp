#pragma once
// The triangle command lists of a studio model's meshes: triangles joined into strips and
// fans the way the GoldSrc model compiler joins them, so that the lists are the compiler's
// byte for byte.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brushcast {

// One corner of a triangle as the command list records it, with what else makes two
// corners the same: the float bits of its texture coordinates.
struct StripCorner {
    std::int16_t vertex = 0;
    std::int16_t normal = 0;
    std::int16_t s = 0;
    std::int16_t t = 0;
    std::uint32_t u_bits = 0;
    std::uint32_t v_bits = 0;
    bool operator==(const StripCorner&) const = default;
};

using StripTriangle = std::array<StripCorner, 3>; // corners in stored order

// The mesh's command list: runs of a count (> 0 strip, < 0 fan, at most 127 corners) and
// that many records of four int16 (vertex, normal, s, t), ended by a count of 0. Every
// triangle appears once, its corners in their stored order's winding.
[[nodiscard]] std::vector<std::int16_t>
build_command_list(std::span<const StripTriangle> triangles);

} // namespace brushcast
