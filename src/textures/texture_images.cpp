#include "textures/texture_images.hpp"

#include "platform/paths.hpp"

#include <utility>

namespace brushcast {

OutputFolderImages::OutputFolderImages(std::filesystem::path outputdir)
    : outputdir_(std::move(outputdir)) {}

std::optional<ImageInfo> OutputFolderImages::size_of(const std::string& name) {
    if (const auto found = sizes_.find(name); found != sizes_.end()) {
        return found->second;
    }
    const std::filesystem::path image = outputdir_ / to_path(name + ".bmp");
    if (!std::filesystem::exists(image)) {
        return std::nullopt;
    }
    const ImageInfo info = read_bmp_size(image);
    sizes_.emplace(name, info);
    return info;
}

LevelTextures make_level_textures(const std::filesystem::path& level,
                                  const std::filesystem::path& outputdir,
                                  const TextureSearch& search) {
    return {make_texture_source(folder_of(level), outputdir, search),
            std::make_unique<OutputFolderImages>(outputdir)};
}

} // namespace brushcast
