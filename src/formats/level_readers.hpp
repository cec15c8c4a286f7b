#pragma once
// The reader of each level format, chosen by the file's extension.

#include "formats/base_reader.hpp"
#include "textures/texture_images.hpp"
#include "textures/texture_source.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace brushcast {

// The reader for a lower-cased extension (".map", ".rmf", ".jmf", ".obj"), constructed with
// the input path, the output directory and the real texture search and image lookup of the
// run (make_level_textures, writing images as `writes` says), so the whole file has been
// read when it returns; nullptr for any other extension.
[[nodiscard]] std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                                      const std::filesystem::path& input,
                                                      const std::filesystem::path& outputdir,
                                                      const TextureSearch& search,
                                                      ImageWrites writes = ImageWrites::AtCheck);

} // namespace brushcast
