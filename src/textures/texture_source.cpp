#include "textures/texture_source.hpp"

#include "platform/paths.hpp"

namespace brushcast {

std::optional<std::filesystem::path> TextureSearch::mod_path() const {
    if (game_config.empty() || !steamdir) {
        return std::nullopt;
    }
    std::filesystem::path path = *steamdir / "steamapps/common";
    // An empty part adds nothing (joining "" would add a trailing separator).
    if (!game_name.empty()) {
        path /= to_path(game_name);
    }
    if (!mod_name.empty()) {
        path /= to_path(mod_name);
    }
    return path;
}

} // namespace brushcast
