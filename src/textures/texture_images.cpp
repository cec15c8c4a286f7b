/*
 * Answers a level's texture image sizes in one of two ways, picked by make_level_textures from the
 * ImageWrites setting. OutputFolderImages reads each <outputdir>/<name>.bmp header on first
 * request and caches it. PlannedImages asks the WadHandler for the size of an image it has
 * planned, which may not be written yet. Both are handed, with the WadHandler, to the level's
 * reader inside LevelTextures.
 */
#include "textures/texture_images.hpp"

#include "platform/paths.hpp"
#include "textures/wad_handler.hpp"

#include <utility>

namespace brushcast {

OutputFolderImages::OutputFolderImages(std::filesystem::path outputdir)
    : outputdir_(std::move(outputdir)) {}

std::optional<ImageInfo> OutputFolderImages::size_of(const std::string& name) {
    if (const auto found = sizes_.find(name); found != sizes_.end()) {
        return found->second;
    }
    const std::filesystem::path image = outputdir_ / to_path(name + ".bmp");
    // Nothing is cached for a missing file, so a later call finds it once it is written.
    if (!std::filesystem::exists(image)) {
        return std::nullopt;
    }
    const ImageInfo info = read_bmp_size(image);
    sizes_.emplace(name, info);
    return info;
}

namespace {

// The sizes of the images that a search writes only when asked: those it has planned, read
// once per name and kept.
class PlannedImages final : public TextureImages {
public:
    explicit PlannedImages(const WadHandler& search) : search_(search) {}

    [[nodiscard]] std::optional<ImageInfo> size_of(const std::string& name) override {
        if (const auto found = sizes_.find(name); found != sizes_.end()) {
            return found->second;
        }
        const std::optional<ImageInfo> info = search_.image_size(name);
        // Only found sizes are kept, so a name planned after a miss is answered on the next call.
        if (info) {
            sizes_.emplace(name, *info);
        }
        return info;
    }

private:
    const WadHandler& search_;
    std::map<std::string, ImageInfo> sizes_;
};

} // namespace

LevelTextures make_level_textures(const std::filesystem::path& level,
                                  const std::filesystem::path& outputdir,
                                  const TextureSearch& search, ImageWrites writes) {
    auto source = std::make_unique<WadHandler>(folder_of(level), outputdir, search, writes);
    std::unique_ptr<TextureImages> images;
    if (writes == ImageWrites::OnRequest) {
        // The reference stays valid after the handler is moved into LevelTextures: only its owning
        // pointer moves.
        images = std::make_unique<PlannedImages>(*source);
    } else {
        images = std::make_unique<OutputFolderImages>(outputdir);
    }
    return {std::move(source), std::move(images), writes};
}

} // namespace brushcast
