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
                       const TextureSearch& search)
    : filepath(std::move(filepath_)), filedir(folder_of(filepath)),
      outputdir(std::move(outputdir_)),
      texture_source_(make_texture_source(filedir, outputdir, search)) {}

BaseReader::~BaseReader() = default;

std::optional<ImageInfo> BaseReader::find_texture(const std::string& name) {
    if (const auto found = textures.find(name); found != textures.end()) {
        return found->second;
    }
    const std::filesystem::path image = outputdir / to_path(name + ".bmp");
    if (!std::filesystem::exists(image)) {
        return std::nullopt;
    }
    const ImageInfo info = read_bmp_size(image);
    textures.emplace(name, info);
    return info;
}

ImageInfo BaseReader::get_texture(const std::string& name) {
    if (const std::optional<ImageInfo> info = find_texture(name)) {
        return *info;
    }
    throw MissingTextureException(std::string(MISSING_TEXTURE) + name);
}

ImageInfo BaseReader::check_face_texture(const std::string& name) {
    if (!checked_set_.contains(name)) {
        if (!texture_source_->check_texture(name)) {
            missing_textures = true;
        }
        checked.push_back(name);
        checked_set_.insert(name);
    }
    constexpr ImageInfo WITHOUT_IMAGE{16, 16};
    if (is_skip_texture(name) || is_tool_texture(name) || missing_image_set_.contains(name)) {
        return WITHOUT_IMAGE;
    }
    if (const std::optional<ImageInfo> info = find_texture(name)) {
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
