#pragma once
// Makes every texture exist as <name>.bmp in the output directory: found there already,
// copied from the input file's folder, or extracted from the first WAD3 package that holds
// it. A file found there already is made again when its source was repainted since. Holds
// the name lists of skip textures, tool textures and packages never searched.

#include "textures/bmp.hpp"
#include "textures/texture_source.hpp"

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

class WadHandler final : public TextureSource {
public:
    WadHandler(std::filesystem::path filedir, std::filesystem::path outputdir,
               TextureSearch search);
    ~WadHandler() override;
    WadHandler(const WadHandler&) = delete;
    WadHandler& operator=(const WadHandler&) = delete;

    bool check_texture(const std::string& name) override;
    void set_wadlist(const std::vector<std::string>& names,
                     const std::filesystem::path& map_path) override;
    [[nodiscard]] std::optional<std::filesystem::path>
    check_wad_path(const std::filesystem::path& wad, const std::filesystem::path& map_path) const;

    const std::vector<std::filesystem::path>& get_wad_list() override;
    Wad3Reader& get_wad_reader(const std::filesystem::path& path);
    // The reader of the first package that holds the name, or nullptr.
    Wad3Reader* check_wads(const std::string& name);
    // The image an earlier package search found under exactly this name.
    [[nodiscard]] const IndexedImage& get_texture(const std::string& name) const;

    [[nodiscard]] const std::vector<std::filesystem::path>& used_wads() const override {
        return used_wads_;
    }

private:
    // The package-list path of the first package that holds the name (its image stored in
    // textures_), or nothing.
    std::optional<std::filesystem::path> search_wads(const std::string& name);
    [[nodiscard]] std::vector<std::filesystem::path> discovered_wads() const;
    // Writes the output folder's <name>.bmp again when its source (the input folder's file,
    // else the package) is newer and holds another image; a file newer than its source (a
    // designer's own edit) stays.
    void follow_source(const std::string& name, const std::filesystem::path& output,
                       const std::filesystem::path& input,
                       const std::optional<std::filesystem::path>& package);

    std::filesystem::path filedir_;
    std::filesystem::path outputdir_;
    TextureSearch search_;
    std::vector<std::filesystem::path> wad_list_;
    long long cache_size_;
    // Insertion-ordered package cache.
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<Wad3Reader>>> wads_;
    std::map<std::string, IndexedImage> textures_;
    std::vector<std::filesystem::path> used_wads_;
};

} // namespace brushcast
