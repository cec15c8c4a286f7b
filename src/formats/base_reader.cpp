#include "formats/base_reader.hpp"

#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"

namespace brushcast {

namespace {

const Logger logger{"base_classes"};

constexpr std::string_view MISSING_TEXTURE = "Could not find texture ";

} // namespace

BaseReader::BaseReader(std::filesystem::path filepath_, std::filesystem::path outputdir_,
                       LevelTextures textures)
    : filepath(std::move(filepath_)), filedir(folder_of(filepath)),
      outputdir(std::move(outputdir_)), textures_(std::move(textures)) {
    if (!textures_.source || !textures_.images) {
        throw Error("a reader needs a texture source and an image lookup");
    }
}

BaseReader::~BaseReader() = default;

ImageInfo BaseReader::get_texture(const std::string& name) {
    if (const std::optional<ImageInfo> info = textures_.images->size_of(name)) {
        return *info;
    }
    throw MissingTextureException(std::string(MISSING_TEXTURE) + name);
}

ImageInfo BaseReader::check_face_texture(const std::string& name) {
    if (!checked_set_.contains(name)) {
        if (!textures_.source->check_texture(name)) {
            missing_textures = true;
        }
        checked.push_back(name);
        checked_set_.insert(name);
    }
    constexpr ImageInfo WITHOUT_IMAGE{16, 16};
    if (is_skip_texture(name) || is_tool_texture(name) || missing_image_set_.contains(name)) {
        return WITHOUT_IMAGE;
    }
    if (const std::optional<ImageInfo> info = textures_.images->size_of(name)) {
        return *info;
    }
    missing_image_set_.insert(name);
    missing_images_.push_back(name);
    return WITHOUT_IMAGE;
}

bool BaseReader::image_missing(const std::string& name) const {
    return missing_image_set_.contains(name);
}

void BaseReader::end_of_reading() const {
    if (missing_images_.empty()) {
        return;
    }
    if (missing_images_.size() > 1) {
        logger.warning(std::to_string(missing_images_.size()) +
                       " textures are missing: " + comma_list(missing_images_));
    }
    throw MissingTextureException(std::string(MISSING_TEXTURE) + missing_images_.front());
}

} // namespace brushcast
