#pragma once
// Makes every texture exist as <name>.bmp in the output directory: found there already,
// copied from the input file's folder, or extracted from the first WAD3 package that holds
// it, when it is checked or when asked later. A file found there already is made again when
// its source was repainted since. Holds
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
    WadHandler(std::filesystem::path filedir, std::filesystem::path outputdir, TextureSearch search,
               ImageWrites writes = ImageWrites::AtCheck);
    ~WadHandler() override;
    WadHandler(const WadHandler&) = delete;
    WadHandler& operator=(const WadHandler&) = delete;

    bool check_texture(const std::string& name) override;
    void write_images(const std::vector<std::string>& names) override;
    // The size that the name's image in the output folder has, or will have once written;
    // nothing for a name that was not checked or not found.
    [[nodiscard]] std::optional<ImageInfo> image_size(const std::string& name) const;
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
    // Where a found texture's image comes from, decided when it is checked: the output
    // folder's file as it is, or a copy of the input folder's file, or the package's image
    // (`again`: written over an output file that its source left behind).
    struct ImagePlan {
        enum class From { Nowhere, Output, Input, Package } from = From::Nowhere;
        bool again = false;
        std::filesystem::path package{}; // the package-list path, for From::Package
    };

    [[nodiscard]] ImagePlan plan_image(const std::string& name);
    void make_image(const std::string& name, const ImagePlan& plan);

    // The package-list path of the first package that holds the name (its image stored in
    // textures_), or nothing.
    std::optional<std::filesystem::path> search_wads(const std::string& name);
    [[nodiscard]] std::vector<std::filesystem::path> discovered_wads() const;
    // The plan for an output folder's <name>.bmp that exists: made again when its source
    // (the input folder's file, else the package) is newer and holds another image; a file
    // newer than its source (a designer's own edit) stays.
    [[nodiscard]] ImagePlan follow_source(const std::string& name,
                                          const std::filesystem::path& output,
                                          const std::filesystem::path& input,
                                          const std::optional<std::filesystem::path>& package);
    [[nodiscard]] std::filesystem::path output_file(const std::string& name) const;
    [[nodiscard]] std::filesystem::path input_file(const std::string& name) const;

    std::filesystem::path filedir_;
    std::filesystem::path outputdir_;
    TextureSearch search_;
    ImageWrites writes_;
    // Plans of found textures whose images wait for write_images (ImageWrites::OnRequest),
    // and of every found texture for image_size.
    std::map<std::string, ImagePlan> plans_;
    std::vector<std::filesystem::path> wad_list_;
    long long cache_size_;
    // Insertion-ordered package cache.
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<Wad3Reader>>> wads_;
    std::map<std::string, IndexedImage> textures_;
    std::vector<std::filesystem::path> used_wads_;
};

} // namespace brushcast
