#pragma once
// What every reader shares: the input file, the output folder, the scene it reads, and the
// texture checks that make each face's image exist before its size is needed. The texture
// search and the image sizes come from the reader's caller (LevelTextures): the application
// hands in the real ones (make_level_textures), tests and fuzz targets ones that answer from
// memory, so that reading touches no file but the input (and with its text or bytes handed
// in, none at all).

#include "formats/scene.hpp"
#include "textures/bmp.hpp"
#include "textures/texture_images.hpp"
#include "textures/texture_source.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brushcast {

class BaseReader {
public:
    virtual ~BaseReader();
    BaseReader(const BaseReader&) = delete;
    BaseReader& operator=(const BaseReader&) = delete;

    [[nodiscard]] virtual ReaderKind kind() const noexcept = 0;

    // Size of the name's image; MissingTextureException when it has none.
    ImageInfo get_texture(const std::string& name);
    // check_texture once per exact name, then the size that goes into the face's Texture
    // (16 x 16 for skip and tool textures, without an image lookup). A name without image
    // is recorded as missing, and its faces get 16 x 16 for now: the reader reads on, so
    // that one run names every missing texture, and leaves those faces out.
    ImageInfo check_face_texture(const std::string& name);
    // Whether a face of this texture is to be left out: its image is missing. When images
    // are written on request, no face is left out yet: whether its image matters is known
    // only once the models are assembled (write_model_images).
    [[nodiscard]] bool image_missing(const std::string& name) const;
    // Called by each reader when it has read everything: ends the run on the first missing
    // image, as a MissingTextureException, naming all of them first when there are several.
    // Images written on request wait for write_model_images.
    void end_of_reading() const;
    // Once the models are assembled, with the texture names of their faces: writes the
    // images that were held back (ImageWrites::OnRequest), or ends the run as end_of_reading
    // does when a model's image is missing. A missing image of no model gets a WARNING.
    // Nothing to do when images were written as they were checked.
    void write_model_images(const std::unordered_set<std::string>& used);

    std::filesystem::path filepath;
    std::filesystem::path filedir;
    std::filesystem::path outputdir;
    std::vector<std::string> checked;
    bool missing_textures = false;
    std::vector<std::unique_ptr<BaseEntity>> entities;

    // The texture search of this level.
    [[nodiscard]] TextureSource& texture_source() noexcept { return *textures_.source; }
    // The image sizes of this level's textures.
    [[nodiscard]] TextureImages& texture_images() noexcept { return *textures_.images; }

protected:
    // Both parts of `textures` must be set (an Error otherwise).
    BaseReader(std::filesystem::path filepath_, std::filesystem::path outputdir_,
               LevelTextures textures);

private:
    [[nodiscard]] bool images_on_request() const noexcept {
        return textures_.writes == ImageWrites::OnRequest;
    }
    // The MissingTextureException of these missing images, after a WARNING that lists them
    // when there are several.
    [[noreturn]] static void stop_on_missing(const std::vector<std::string>& missing);

    LevelTextures textures_;

    std::unordered_set<std::string> checked_set_;
    std::vector<std::string> missing_images_; // in the order met
    std::unordered_set<std::string> missing_image_set_;
};

} // namespace brushcast
