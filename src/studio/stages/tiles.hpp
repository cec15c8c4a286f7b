#pragma once
// Texture coordinates that keep their tiles, which the model compiler cannot do: the whole
// source image is the skin (its width brought to a multiple of 4 by repeating columns where
// needed), each corner at S = u * width, T = (1 - v) * height, and each triangle moved by
// whole skins toward the first tile. The engine repeats a skin across coordinates beyond it.

#include "studio/model.hpp"
#include "studio/skin_reader.hpp"
#include "studio/stages/weld.hpp"

#include <string>

namespace brushcast {

// Whether any corner's u or v lies outside [0, 1].
[[nodiscard]] bool leaves_first_tile(const WeldedMesh& mesh) noexcept;

// The width of a skin that keeps its tiles: the image's, rounded up to a multiple of 4.
[[nodiscard]] int tiled_skin_width(const SkinImage& image) noexcept;

// The mesh with each corner's final s and t; StudioLimitError for one beyond 16 bits.
[[nodiscard]] WeldedMesh tiled_mesh(WeldedMesh mesh, const SkinImage& image,
                                    const std::string& texture);

// The whole image as the skin, resampled to the tiled width by nearest column.
[[nodiscard]] StudioTexture tiled_skin(const std::string& name, int flags, const SkinImage& image,
                                       float gamma);

} // namespace brushcast
