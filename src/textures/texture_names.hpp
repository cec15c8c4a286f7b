#pragma once
// The texture names that need no image: faces of skip textures are dropped, tool textures
// (clip, origin, ...) shape models without being drawn. Also the packages never searched.

#include <array>
#include <string_view>

namespace brushcast {

inline constexpr std::array<std::string_view, 6> WAD_SKIP_LIST{"cached", "decals",     "fonts",
                                                               "gfx",    "spraypaint", "tempdecal"};
inline constexpr std::array<std::string_view, 12> SKIP_TEXTURES{
    "aaatrigger",   "black_hidden", "clipbevelbrush", "cliphull1", "cliphull2", "cliphull3",
    "contentempty", "hint",         "noclip",         "null",      "skip",      "solidhint"};
inline constexpr std::array<std::string_view, 6> TOOL_TEXTURES{"bevel", "boundingbox",  "clipbevel",
                                                               "clip",  "contentwater", "origin"};

// Names in any case; they are lower-cased (ISO 8859-1) before the list lookup.
[[nodiscard]] bool skip_face(std::string_view name);
[[nodiscard]] bool is_skip_texture(std::string_view name);
[[nodiscard]] bool is_tool_texture(std::string_view name);
[[nodiscard]] bool is_skipped_package(std::string_view stem);

} // namespace brushcast
