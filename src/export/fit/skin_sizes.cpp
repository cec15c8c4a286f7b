#include "export/fit/skin_sizes.hpp"

#include "export/fit/stock_counts.hpp"
#include "export/model/chrome_names.hpp"
#include "export/write/smd_writer.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brushcast {

namespace {

const Logger logger{"export"};

// "{width} × {height}", the sign in the messages' own encoding.
std::string times(int width, int height) {
    static const std::string sign = utf8_to_native(" \u00d7 ");
    return std::to_string(width) + sign + std::to_string(height);
}

void widen(TextureCorners& corners, const Vertex& corner) noexcept {
    const float u = six_decimal_float(smd_u(corner));
    const float v = six_decimal_float(smd_v(corner));
    corners.repeats = corners.repeats || u < 0.0F || u > 1.0F || v < 0.0F || v > 1.0F;
    corners.min_u = std::min(corners.min_u, u);
    corners.max_u = std::max(corners.max_u, u);
    corners.min_v = std::min(corners.min_v, v);
    corners.max_v = std::max(corners.max_v, v);
}

} // namespace

std::optional<ImageInfo> SkinImageSizes::size(const std::filesystem::path& folder,
                                              const std::string& texture) {
    const auto found = sizes_.find(texture);
    if (found != sizes_.end()) {
        return found->second;
    }
    std::optional<ImageInfo> size;
    const std::filesystem::path path = folder / to_path(texture + ".bmp");
    if (path_exists(path)) {
        try {
            size = read_bmp_size(path);
        } catch (const Error&) {
            // The writers report an image they cannot read.
        }
    }
    return sizes_.emplace(texture, size).first->second;
}

std::vector<TextureCorners> texture_corners(const BodyLayout& layout) {
    std::vector<TextureCorners> textures;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const BodyPart& part : layout.parts) {
        for (const Polygon* polygon : part.polygons) {
            const auto [found, added] = index.try_emplace(polygon->texture, textures.size());
            if (added) {
                textures.push_back({polygon->texture});
            }
            for (const Vertex* corner : polygon->vertices) {
                widen(textures[found->second], *corner);
            }
        }
    }
    return textures;
}

ImageInfo skin_size(const TextureCorners& corners, const ImageInfo& image, bool keeps_tiles) {
    if (keeps_tiles && corners.repeats) {
        return {padded_width(image.width), image.height};
    }
    // Clamping and truncation keep the order of the coordinates: the extremes give the
    // extreme pixels.
    const auto pixels = [](float low, float high, int size) {
        const auto pixel = [size](float c) {
            return static_cast<int>(std::clamp(c, -1.0F, 2.0F) * static_cast<float>(size - 1));
        };
        return pixel(high) - pixel(low) + 1;
    };
    return {padded_width(pixels(corners.min_u, corners.max_u, image.width)),
            pixels(corners.min_v, corners.max_v, image.height)};
}

void report_skin_sizes(const RawModel& model, const BodyLayout& layout, bool keeps_tiles,
                       const std::filesystem::path& outputdir, SkinImageSizes& images) {
    for (const TextureCorners& corners : texture_corners(layout)) {
        const std::string& texture = corners.texture;
        const std::optional<ImageInfo> image = images.size(outputdir, texture);
        if (!image) {
            continue;
        }
        if (is_chrome_name(texture)) {
            if (image->width != CHROME_SKIN_SIDE || image->height != CHROME_SKIN_SIDE) {
                logger.info("Model " + model.outname + ": chrome " + texture + " is " +
                            times(image->width, image->height) + "; only its bottom-left " +
                            times(CHROME_SKIN_SIDE, CHROME_SKIN_SIDE) + " pixels are used");
            }
            continue;
        }
        const ImageInfo skin = skin_size(corners, *image, keeps_tiles);
        if (skin.width > ENGINE_MAX_SKIN_SIDE || skin.height > ENGINE_MAX_SKIN_SIDE) {
            logger.warning("Model " + model.outname + ": skin " + texture + " is " +
                           times(skin.width, skin.height) + "; the stock engine shows at most " +
                           times(ENGINE_MAX_SKIN_SIDE, ENGINE_MAX_SKIN_SIDE) +
                           "; use a smaller texture or repeat it");
        }
    }
}

} // namespace brushcast
