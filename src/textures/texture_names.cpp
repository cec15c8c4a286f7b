/*
 * Each test lower-cases the name and looks it up in one of the header's fixed lists; skip_face
 * matches is_skip_texture alone, so tool-texture faces stay.
 */
#include "textures/texture_names.hpp"

#include "platform/text.hpp"

namespace brushcast {

bool is_skip_texture(std::string_view name) {
    return lowers_to_any(name, SKIP_TEXTURES);
}

bool is_tool_texture(std::string_view name) {
    return lowers_to_any(name, TOOL_TEXTURES);
}

bool skip_face(std::string_view name) {
    return is_skip_texture(name);
}

bool is_skipped_package(std::string_view stem) {
    return lowers_to_any(stem, WAD_SKIP_LIST);
}

} // namespace brushcast
