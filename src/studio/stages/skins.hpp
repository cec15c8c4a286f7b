#pragma once
// Texture coordinates and skins the model compiler's way: coordinates clamped into [-1, 2]
// and whole triangles moved by whole tiles toward each other, then scaled to the source
// image; each skin cropped to the pixels its triangles use and its palette corrected by
// "$gamma". Chrome textures take a fixed 64 x 64 skin.

#include "studio/model.hpp"
#include "studio/skin_reader.hpp"
#include "studio/stages/weld.hpp"

#include <span>
#include <vector>

namespace brushcast {

// How texture coordinates outside [0, 1] are written.
enum class TileRule {
    Clamp, // as the compiler: clamped into [-1, 2], skins cropped to the pixels used
    Keep,  // whole skins that repeat (chrome textures keep the compiler's rule)
};

// The skins and the texture coordinates on them.
struct SkinnedModel {
    std::vector<StudioTexture> skins; // one per texture of the table, by number
    // By body part, its meshes with every corner's s and t final (and its u and v as the
    // compiler leaves them).
    std::vector<std::vector<WeldedMesh>> meshes;
};

// `images` holds each texture's source image by number. StudioLimitError for a skin over the
// compiler's size or a coordinate beyond 16 bits.
[[nodiscard]] SkinnedModel make_skins(std::span<const WeldedPart> parts,
                                      const StudioTextureTable& table,
                                      std::span<const SkinImage> images, float gamma,
                                      TileRule rule);

// The coordinates of one mesh's triangles as the compiler settles them before it takes their
// pixels: clamped into [-1, 2], then whole triangles moved by whole tiles toward each other.
void settle_coordinates(std::vector<MeshTriangle>& triangles);

// The palette as "$gamma" corrects it (the compiler always applies the correction).
[[nodiscard]] std::array<std::uint8_t, 768>
gamma_palette(const std::array<std::uint8_t, 768>& palette, float gamma);

} // namespace brushcast
