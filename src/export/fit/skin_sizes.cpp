/*
 * Works out, for each texture of a model's body layout, how large the skin cut from its image will
 * be, and warns when a side is over the stock engine's limit. texture_corners gathers each
 * texture's extreme coordinates as the writer rounds them, and skin_size turns those extremes into
 * pixels. report_skin_sizes drives the check, reading image sizes through a SkinImageSizes cache
 * that holds each result, missing ones included, for the run. A skin still over the limit whose
 * clamped coordinates span more than a tile is sized again from the coordinates that
 * settle_coordinates gives per body part. Chrome textures only get an INFO line about their size.
 */
#include "export/fit/skin_sizes.hpp"

#include "export/fit/stock_counts.hpp"
#include "export/write/smd_writer.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "studio/c_numbers.hpp"
#include "studio/chrome_name.hpp"
#include "studio/stages/skins.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brushcast {

namespace {

const Logger logger{"export"};

// "{width} × {height}", the sign in the messages' own encoding.
std::string times(int width, int height) {
    // Converted once and reused by every message.
    static const std::string sign = utf8_to_native(" \u00d7 ");
    return std::to_string(width) + sign + std::to_string(height);
}

void widen(TextureCorners& corners, const Vertex& corner) noexcept {
    const float u = six_decimal_float(smd_u(corner));
    const float v = six_decimal_float(smd_v(corner));
    // Sticky: once any corner of the texture falls outside [0, 1] the texture counts as repeating,
    // whatever later corners do.
    corners.repeats = corners.repeats || u < 0.0F || u > 1.0F || v < 0.0F || v > 1.0F;
    corners.min_u = std::min(corners.min_u, u);
    corners.max_u = std::max(corners.max_u, u);
    corners.min_v = std::min(corners.min_v, v);
    corners.max_v = std::max(corners.max_v, v);
}

// Whether the compiler may move triangles of the texture by whole tiles: its clamped
// coordinates span more than one tile.
bool may_move(const TextureCorners& corners) noexcept {
    // Spans are taken after clamping to [-1, 2], so min_u -3 and max_u 0.5 give 0.5 - (-1) = 1.5,
    // more than one tile, while 0.1 to 0.9 gives 0.8.
    const auto span = [](float low, float high) {
        return static_cast<double>(std::clamp(high, -1.0F, 2.0F)) -
               static_cast<double>(std::clamp(low, -1.0F, 2.0F));
    };
    return span(corners.min_u, corners.max_u) > 1.0 || span(corners.min_v, corners.max_v) > 1.0;
}

// The texture's coordinates once the compiler has settled them, mesh by mesh (one per body
// part): what its skin is cut from.
TextureCorners settled_corners(const BodyLayout& layout, const std::string& texture) {
    TextureCorners settled{texture};
    for (const BodyPart& part : layout.parts) {
        // Each body part is its own mesh, so coordinates are settled part by part and only the
        // triangles of this texture take part.
        std::vector<MeshTriangle> mesh;
        for (const Polygon* polygon : part.polygons) {
            if (polygon->texture != texture) {
                continue;
            }
            MeshTriangle& triangle = mesh.emplace_back();
            // Only the first three vertices are read, as the mesh holds triangles.
            for (std::size_t k = 0; k < 3; ++k) {
                triangle[k].u = six_decimal_float(smd_u(*polygon->vertices[k]));
                triangle[k].v = six_decimal_float(smd_v(*polygon->vertices[k]));
            }
        }
        settle_coordinates(mesh);
        for (const MeshTriangle& triangle : mesh) {
            for (const MeshCorner& corner : triangle) {
                settled.min_u = std::min(settled.min_u, corner.u);
                settled.max_u = std::max(settled.max_u, corner.u);
                settled.min_v = std::min(settled.min_v, corner.v);
                settled.max_v = std::max(settled.max_v, corner.v);
            }
        }
    }
    // The repeats flag stays false; the caller sizes this result with keeps_tiles off, so it is
    // not read.
    return settled;
}

bool over_engine_limit(const ImageInfo& skin) noexcept {
    return skin.width > ENGINE_MAX_SKIN_SIDE || skin.height > ENGINE_MAX_SKIN_SIDE;
}

} // namespace

std::optional<ImageInfo> SkinImageSizes::size(const std::filesystem::path& folder,
                                              const std::string& texture) {
    // A cached nullopt is returned too, so a missing or unreadable image is looked up once.
    const auto found = sizes_.find(texture);
    if (found != sizes_.end()) {
        return found->second;
    }
    std::optional<ImageInfo> size;
    // An image that does not exist yields nothing without an attempt to read it.
    const std::filesystem::path path = folder / to_path(texture + ".bmp");
    if (path_exists(path)) {
        try {
            size = read_bmp_size(path);
        } catch (const Error&) {
            // The writers report an image they cannot read.
        }
    }
    // The reference into the map is returned by value as a copy of the optional.
    return sizes_.emplace(texture, size).first->second;
}

std::vector<TextureCorners> texture_corners(const BodyLayout& layout) {
    std::vector<TextureCorners> textures;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const BodyPart& part : layout.parts) {
        for (const Polygon* polygon : part.polygons) {
            // The key views the polygon's own texture string, which lives longer than this map;
            // the mapped index is the texture's place in `textures`, so the result keeps the order
            // of first meeting.
            const auto [found, added] = index.try_emplace(polygon->texture, textures.size());
            if (added) {
                textures.push_back({polygon->texture});
            }
            // Every vertex of the polygon widens the extremes, not just three.
            for (const Vertex* corner : polygon->vertices) {
                widen(textures[found->second], *corner);
            }
        }
    }
    return textures;
}

ImageInfo skin_size(const TextureCorners& corners, const ImageInfo& image, bool keeps_tiles) {
    if (keeps_tiles && corners.repeats) {
        // The built-in writer keeps the whole image of a repeating texture: only its width is
        // padded to a multiple of 4.
        return {padded_width(image.width), image.height};
    }
    // Clamping and truncation keep the order of the coordinates: the extremes give the
    // extreme pixels.
    const auto pixels = [](float low, float high, int size) {
        // With a 256-pixel side, min 0.25 and max 0.75 give int(63.75) = 63 and int(191.25) = 191,
        // so 129 pixels, and a padded width of 132.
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
        // Chrome images are never sized from coordinates and get no size warning, only this note.
        if (is_chrome_name(texture)) {
            if (image->width != CHROME_SKIN_SIDE || image->height != CHROME_SKIN_SIDE) {
                logger.info("Model " + model.outname + ": chrome " + texture + " is " +
                            times(image->width, image->height) + "; only its bottom-left " +
                            times(CHROME_SKIN_SIDE, CHROME_SKIN_SIDE) + " pixels are used");
            }
            continue;
        }
        ImageInfo skin = skin_size(corners, *image, keeps_tiles);
        // The clamped range is the most the skin can be: only a skin over the limit is worth
        // the compiler's moves by whole tiles.
        if (over_engine_limit(skin) && !(keeps_tiles && corners.repeats) && may_move(corners)) {
            // Passing false makes skin_size use the clamped-range path on the settled extremes.
            skin = skin_size(settled_corners(layout, texture), *image, false);
        }
        if (over_engine_limit(skin)) {
            logger.warning("Model " + model.outname + ": skin " + texture + " is " +
                           times(skin.width, skin.height) + "; the stock engine shows at most " +
                           times(ENGINE_MAX_SKIN_SIDE, ENGINE_MAX_SKIN_SIDE) +
                           "; use a smaller texture or repeat it");
        }
    }
}

} // namespace brushcast
