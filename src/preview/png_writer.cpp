#include "preview/png_writer.hpp"

#include "platform/errors.hpp"

#include <cstdlib>
#include <zlib.h>

namespace {

// zlib's fastest level, on rows without a filter: measured on the reference models' pictures
// (about 40 KB each), level 6 saves a third of the bytes and the per-row choice of filter an
// eighth, but either costs more than the whole drawing; a picture is written once a compile.
constexpr int ZLIB_LEVEL = 1;
constexpr int NO_FILTER = 0;

// stb's compressor takes ten times zlib's time; stb frees what this returns with free().
unsigned char* zlib_compress(const unsigned char* data, int length, int* out_length, int) {
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr) {
        return nullptr;
    }
    if (compress2(out, &size, data, static_cast<uLong>(length), ZLIB_LEVEL) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_length = static_cast<int>(size);
    return out;
}

} // namespace

#define STBIW_ZLIB_COMPRESS zlib_compress
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace brushcast {

namespace {

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

} // namespace

std::string encode_png(const Picture& picture) {
    std::string bytes;
    stbi_write_force_png_filter = NO_FILTER;
    if (stbi_write_png_to_func(append, &bytes, picture.width, picture.height, 4,
                               picture.rgba.data(), picture.width * 4) == 0) {
        throw Error("the PNG encoder failed (out of memory?)");
    }
    return bytes;
}

} // namespace brushcast
