#pragma once
// Pictures as PNG files: 8-bit RGBA, written by stb_image_write with zlib's compressor.

#include "preview/model_picture.hpp"

#include <string>

namespace brushcast {

// The PNG file's bytes.
[[nodiscard]] std::string encode_png(const Picture& picture);

} // namespace brushcast
