#pragma once
// Makes every texture exist as <name>.bmp in the output directory: found there already,
// copied from the input file's folder, or extracted from the first WAD3 package that holds
// it. Holds the name lists of skip textures, tool textures and packages never searched.

#include "app/settings.hpp"
#include "textures/bmp.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

class Wad3Reader;

class WadHandler {
public:
    static constexpr std::array<std::string_view, 6> WAD_SKIP_LIST{
        "cached", "decals", "fonts", "gfx", "spraypaint", "tempdecal"};
    static constexpr std::array<std::string_view, 12> SKIP_TEXTURES{
        "aaatrigger",   "black_hidden", "clipbevelbrush", "cliphull1", "cliphull2", "cliphull3",
        "contentempty", "hint",         "noclip",         "null",      "skip",      "solidhint"};
    static constexpr std::array<std::string_view, 6> TOOL_TEXTURES{
        "bevel", "boundingbox", "clipbevel", "clip", "contentwater", "origin"};

    WadHandler(std::filesystem::path filedir, std::filesystem::path outputdir,
               const Settings& settings);
    ~WadHandler();
    WadHandler(const WadHandler&) = delete;
    WadHandler& operator=(const WadHandler&) = delete;

    // True when <outputdir>/<name>.bmp exists or has just been made, or the name needs no
    // image; false (with an INFO line) when the texture is found nowhere.
    bool check_texture(const std::string& name);

    // Names in any case; they are lower-cased (ISO 8859-1) before the list lookup.
    [[nodiscard]] static bool skip_face(std::string_view name);
    [[nodiscard]] static bool is_skip_texture(std::string_view name);
    [[nodiscard]] static bool is_tool_texture(std::string_view name);

    // The map's worldspawn "wad" value split at ';'; replaces the package list when at
    // least one entry gives an existing path.
    void set_wadlist(const std::vector<std::string>& names, const std::filesystem::path& map_path);
    [[nodiscard]] std::optional<std::filesystem::path>
    check_wad_path(const std::filesystem::path& wad, const std::filesystem::path& map_path) const;

    const std::vector<std::filesystem::path>& get_wad_list();
    Wad3Reader& get_wad_reader(const std::filesystem::path& path);
    // The reader of the first package that holds the name, or nullptr.
    Wad3Reader* check_wads(const std::string& name);
    // The image an earlier package search found under exactly this name.
    [[nodiscard]] const IndexedImage& get_texture(const std::string& name) const;

    // Packages in which a search found a texture, in order of first find.
    [[nodiscard]] const std::vector<std::filesystem::path>& used_wads() const { return used_wads_; }

private:
    // The package-list path of the first package that holds the name (its image stored in
    // textures_), or nothing.
    std::optional<std::filesystem::path> search_wads(const std::string& name);
    [[nodiscard]] std::vector<std::filesystem::path> discovered_wads() const;

    std::filesystem::path filedir_;
    std::filesystem::path outputdir_;
    const Settings& settings_;
    std::vector<std::filesystem::path> wad_list_;
    long long cache_size_;
    // Insertion-ordered package cache.
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<Wad3Reader>>> wads_;
    std::map<std::string, IndexedImage> textures_;
    std::vector<std::filesystem::path> used_wads_;
};

} // namespace brushcast
