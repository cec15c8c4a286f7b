#pragma once
// Drawing a studio model as the game shows it: posed, its skins with their own palettes
// repeated beyond their edges, masked pixels left out, additive skins added, chrome in its
// skin's average colour, back faces culled, lit from above and behind the viewer.

#include "preview/mdl_file.hpp"

#include <cstdint>
#include <vector>

namespace brushcast {

inline constexpr int PREVIEW_SIZE = 512;

// 8-bit RGBA, straight alpha, rows from the top; transparent where the model is not.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The model fitted into a `size` × `size` picture. ParseError when it has no triangle.
[[nodiscard]] Picture draw_model_picture(const MdlFile& file, int size = PREVIEW_SIZE);

} // namespace brushcast
