#pragma once
// What a reader needs of textures besides the search: the size of each texture's image, for
// the texture coordinates of its faces. And the two together, as the caller of a reader
// hands them in: the application gives the real ones, tests and fuzz targets answer from
// memory.

#include "textures/bmp.hpp"
#include "textures/texture_source.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brushcast {

class TextureImages {
public:
    virtual ~TextureImages() = default;

    // The size of the name's image; nothing when it has none.
    [[nodiscard]] virtual std::optional<ImageInfo> size_of(const std::string& name) = 0;
};

// The images a texture search leaves in the output folder: the size of
// "<outputdir>/<name>.bmp", its header read once per name and kept. A name whose file does
// not exist gets nothing (and nothing is kept for it).
class OutputFolderImages final : public TextureImages {
public:
    explicit OutputFolderImages(std::filesystem::path outputdir);

    [[nodiscard]] std::optional<ImageInfo> size_of(const std::string& name) override;

private:
    std::filesystem::path outputdir_;
    std::map<std::string, ImageInfo> sizes_;
};

// The texture search and image lookup of one level, handed to its reader, which owns them.
// `writes` tells the reader when the found images are written (the source's setting).
struct LevelTextures {
    std::unique_ptr<TextureSource> source;
    std::unique_ptr<TextureImages> images;
    ImageWrites writes = ImageWrites::AtCheck;
};

// The real ones for the level file `level` whose images go to `outputdir`: the search of the
// level's folder and of `search`, and the sizes of the images it writes there (with
// OnRequest, the sizes those images will have).
[[nodiscard]] LevelTextures make_level_textures(const std::filesystem::path& level,
                                                const std::filesystem::path& outputdir,
                                                const TextureSearch& search,
                                                ImageWrites writes = ImageWrites::AtCheck);

} // namespace brushcast
