#pragma once
// What the readers need of the texture search: make a face's texture exist as <name>.bmp in
// the output folder, hand over the level's own package list, and tell which packages served.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

// Where textures are searched. The mod folder is derived from the game's folders.
struct TextureSearch {
    std::string game_config; // the game section; without one there is no mod folder
    std::optional<std::filesystem::path> steamdir;
    std::string game_name; // keys "game" and "mod" of the game section ("" when absent)
    std::string mod_name;
    std::vector<std::filesystem::path> wad_list; // configured packages, searched first
    long long wad_cache = 10;                    // packages kept open at once

    // steamdir / "steamapps/common" / game / mod; unset without a game config or Steam
    // folder. Whether it exists is the caller's test.
    [[nodiscard]] std::optional<std::filesystem::path> mod_path() const;
};

// When a found texture's image is written to the output folder: as soon as the texture is
// checked, or only once write_images asks for it (a level compile wants the images of its
// models, not of its world).
enum class ImageWrites { AtCheck, OnRequest };

class TextureSource {
public:
    virtual ~TextureSource() = default;

    // True when <outputdir>/<name>.bmp exists or has just been made (ImageWrites::AtCheck) or
    // can be made (OnRequest), or the name needs no image; false (with a WARNING) when the
    // texture is found nowhere.
    virtual bool check_texture(const std::string& name) = 0;
    // Writes the images of these checked names that were found (OnRequest); with AtCheck
    // they exist already, and nothing happens.
    virtual void write_images(const std::vector<std::string>& /*names*/) {}
    // The map's worldspawn "wad" value split at ';'; replaces the package list when at
    // least one entry gives an existing path.
    virtual void set_wadlist(const std::vector<std::string>& names,
                             const std::filesystem::path& map_path) = 0;
    // The packages searched, in order.
    virtual const std::vector<std::filesystem::path>& get_wad_list() = 0;
    // Packages in which a search found a texture, in order of first find.
    [[nodiscard]] virtual const std::vector<std::filesystem::path>& used_wads() const = 0;
};

} // namespace brushcast
