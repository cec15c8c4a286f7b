/*
 * Implements the reader base: the constructor requires both texture parts, check_face_texture
 * checks each face texture name once and records names that have no image, and the image-write
 * mode decides when that record ends the run. When images are written as they are checked,
 * end_of_reading throws on a missing image. When they are written on request, write_model_images
 * writes only the used images and throws only when a used one is missing.
 */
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
    // Later lookups dereference source and images without checking them, so a null part is refused
    // here instead of at its first use.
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
    // checked keeps first-met order while checked_set_ turns each repeat into one lookup; a name
    // that fails its check is still recorded and never checked again.
    if (!checked_set_.contains(name)) {
        if (!textures_.source->check_texture(name)) {
            missing_textures = true;
        }
        checked.push_back(name);
        checked_set_.insert(name);
    }
    constexpr ImageInfo WITHOUT_IMAGE{16, 16};
    // A name already known to be missing skips the repeat lookup, so it stays listed only once in
    // missing_images_.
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
    return !images_on_request() && missing_image_set_.contains(name);
}

void BaseReader::end_of_reading() const {
    if (!missing_images_.empty() && !images_on_request()) {
        stop_on_missing(missing_images_);
    }
}

void BaseReader::write_model_images(const std::unordered_set<std::string>& used) {
    if (!images_on_request()) {
        return;
    }
    std::vector<std::string> wanted;
    std::vector<std::string> missing;
    // Walking checked keeps first-met order, so the exception names the earliest missing texture
    // that a model uses.
    for (const std::string& name : checked) {
        if (!used.contains(name)) {
            if (missing_image_set_.contains(name)) {
                logger.warning("Texture " + name +
                               " was found nowhere, but no model uses it: the run goes on");
            }
        } else if (missing_image_set_.contains(name)) {
            missing.push_back(name);
        } else {
            wanted.push_back(name);
        }
    }
    if (!missing.empty()) {
        stop_on_missing(missing);
    }
    textures_.source->write_images(wanted);
    missing_textures = false;
}

void BaseReader::stop_on_missing(const std::vector<std::string>& missing) {
    if (missing.size() > 1) {
        logger.warning(std::to_string(missing.size()) +
                       " textures are missing: " + comma_list(missing));
    }
    // Only the first name goes into the exception; the warning above names them all when there are
    // several.
    throw MissingTextureException(std::string(MISSING_TEXTURE) + missing.front());
}

} // namespace brushcast
