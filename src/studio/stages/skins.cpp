/*
 * Turns each texture's source image into the skin stored in the model, and rewrites mesh corners
 * into that skin's pixels. make_skins first picks the textures that keep their tiles, then places
 * every other mesh on its image. Chrome corners go to pixel (0, 0); the rest are clamped, moved by
 * whole tiles (settle_coordinates) and scaled to pixels. The pixel range that a texture's meshes
 * reach picks the image area to crop, wrapping past the image edges. finish_coordinates then makes
 * corners relative to that crop, so every range must be gathered from all parts first.
 */
#include "studio/stages/skins.hpp"

#include "studio/limits.hpp"
#include "studio/stages/tiles.hpp"
#include "studio/texture_flags.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace brushcast {

namespace {

// The pixels a texture's corners reach, in source image pixels.
struct SkinRange {
    // Inclusive bounds in pixels: s across the image, t up from its bottom row (crop_skin reads
    // row max_t first).
    long long min_s = 0;
    long long max_s = 0;
    long long min_t = 0;
    long long max_t = 0;
};

// The range every chrome skin takes: its corners all lie on (0, 0).
constexpr SkinRange CHROME_RANGE{0, 63, 0, 63};

using CornerAxis = float MeshCorner::*;

float lowest(const MeshTriangle& triangle, CornerAxis axis) noexcept {
    return std::min(triangle[0].*axis, std::min(triangle[1].*axis, triangle[2].*axis));
}

float highest(const MeshTriangle& triangle, CornerAxis axis) noexcept {
    return std::max(triangle[0].*axis, std::max(triangle[1].*axis, triangle[2].*axis));
}

void move_triangle(MeshTriangle& triangle, CornerAxis axis, double tiles) noexcept {
    for (MeshCorner& corner : triangle) {
        corner.*axis = static_cast<float>(corner.*axis + tiles);
    }
}

// The triangles by their lowest and by their highest coordinate; among equal values the
// first triangle comes first, as the compiler's scans find it.
class TileOrder {
public:
    // Both sets hold (key, index) pairs, so equal keys keep index order and begin() gives the
    // lowest index. by_high_ keys on the negated highest value, so its first entry is the triangle
    // reaching highest.
    TileOrder(const std::vector<MeshTriangle>& triangles, CornerAxis axis) {
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            insert(triangles[i], axis, i);
        }
    }
    void insert(const MeshTriangle& triangle, CornerAxis axis, std::size_t i) {
        by_low_.insert({lowest(triangle, axis), i});
        by_high_.insert({-highest(triangle, axis), i});
    }
    // Keys are recomputed from the triangle, so erase must run before the triangle moves and
    // insert after it; otherwise the stale entries would remain.
    void erase(const MeshTriangle& triangle, CornerAxis axis, std::size_t i) {
        by_low_.erase({lowest(triangle, axis), i});
        by_high_.erase({-highest(triangle, axis), i});
    }
    [[nodiscard]] std::size_t lowest_triangle() const { return by_low_.begin()->second; }
    [[nodiscard]] std::size_t highest_triangle() const { return by_high_.begin()->second; }

private:
    std::set<std::pair<float, std::size_t>> by_low_;
    std::set<std::pair<float, std::size_t>> by_high_;
};

// Whether a move is possible at all: either move needs the lowest and the highest coordinate
// more than one tile apart (a mesh cut along its tiles never is).
bool spans_more_than_a_tile(const std::vector<MeshTriangle>& triangles, CornerAxis axis) {
    float low = lowest(triangles.front(), axis);
    float high = highest(triangles.front(), axis);
    for (const MeshTriangle& triangle : triangles) {
        low = std::min(low, lowest(triangle, axis));
        high = std::max(high, highest(triangle, axis));
    }
    // Example: u from exactly 0 to 1 does not span more than a tile; 0 to 1.2 does.
    return static_cast<double>(low) + 1.0 < high;
}

// Moves whole triangles by whole tiles until the mesh spans as little as the compiler's rule
// makes it: the triangle reaching lowest goes up one tile while it then still ends below the
// highest coordinate, else the one reaching highest goes down one tile while it then still
// starts above the lowest.
void move_by_tiles(std::vector<MeshTriangle>& triangles, CornerAxis axis) {
    if (triangles.empty() || !spans_more_than_a_tile(triangles, axis)) {
        return;
    }
    TileOrder order(triangles, axis);
    // Clamped coordinates settle within a few moves per triangle; the bound only keeps a
    // fault from looping.
    const std::size_t max_moves = 16 * triangles.size() + 64;
    // Example: A spans u 0 to 0.2, B 1.5 to 1.8. A is lowest and 0.2 + 1 < 1.8, so A moves to 1 to
    // 1.2. Then 2.2 is not below 1.8, nor is B's 1.5 - 1 above 1, so the loop ends spanning 1 to
    // 1.8.
    for (std::size_t moves = 0;; ++moves) {
        const std::size_t a = order.lowest_triangle();
        const std::size_t b = order.highest_triangle();
        const double overall_min = lowest(triangles[a], axis);
        const double overall_max = highest(triangles[b], axis);
        std::size_t moved = 0;
        double tiles = 0.0;
        if (static_cast<double>(highest(triangles[a], axis)) + 1.0 < overall_max) {
            moved = a;
            tiles = 1.0;
        } else if (static_cast<double>(lowest(triangles[b], axis)) - 1.0 > overall_min) {
            moved = b;
            tiles = -1.0;
        } else {
            return;
        }
        // The limit is tested only once a move is due, so a mesh that settles right at the limit
        // still succeeds.
        if (moves == max_moves) {
            throw StudioLimitError("texture coordinates that do not settle into tiles",
                                   StudioRemedy::CutTiles);
        }
        order.erase(triangles[moved], axis, moved);
        move_triangle(triangles[moved], axis, tiles);
        order.insert(triangles[moved], axis, moved);
    }
}

// Clamping to [-1, 2] means every corner starts within three tiles before any move.
void clamp_coordinates(std::vector<MeshTriangle>& triangles) noexcept {
    for (MeshTriangle& triangle : triangles) {
        for (MeshCorner& corner : triangle) {
            corner.u = std::clamp(corner.u, -1.0F, 2.0F);
            corner.v = std::clamp(corner.v, -1.0F, 2.0F);
        }
    }
}

// Example: u 0.5 on a 64-pixel width gives 0.5 * 63 = 31.5, stored as 31; u -1 gives -63 and u 2
// gives 126.
int source_pixel(float coordinate, int size) noexcept {
    // The compiler's float product, truncated; clamped coordinates keep it small.
    return static_cast<int>(coordinate * static_cast<float>(size - 1));
}

// The mesh with each corner on the source image, in pixels.
WeldedMesh placed_mesh(WeldedMesh mesh, const SkinImage& image, bool chrome) {
    // Chrome corners all go to pixel (0, 0), as CHROME_RANGE assumes; their u and v are not
    // settled.
    if (chrome) {
        for (MeshTriangle& triangle : mesh.triangles) {
            for (MeshCorner& corner : triangle) {
                corner.s = 0;
                corner.t = 0;
            }
        }
        return mesh;
    }
    // Settling works on this copy of the mesh, before the pixel conversion, so the caller's welded
    // mesh keeps its coordinates.
    settle_coordinates(mesh.triangles);
    for (MeshTriangle& triangle : mesh.triangles) {
        for (MeshCorner& corner : triangle) {
            corner.s = source_pixel(corner.u, image.width);
            corner.t = source_pixel(corner.v, image.height);
        }
    }
    return mesh;
}

// The first corner seen opens the range; later ones widen it.
void widen(std::optional<SkinRange>& range, const MeshCorner& corner) noexcept {
    if (!range) {
        range = SkinRange{corner.s, corner.s, corner.t, corner.t};
        return;
    }
    range->min_s = std::min<long long>(range->min_s, corner.s);
    range->max_s = std::max<long long>(range->max_s, corner.s);
    range->min_t = std::min<long long>(range->min_t, corner.t);
    range->max_t = std::max<long long>(range->max_t, corner.t);
}

using PartMeshes = std::vector<WeldedMesh>;

// One optional range per texture index; a texture with no triangle in any mesh stays empty. Every
// mesh's texture must be below `textures`.
std::vector<std::optional<SkinRange>> used_ranges(std::span<const PartMeshes> parts,
                                                  std::size_t textures) {
    std::vector<std::optional<SkinRange>> ranges(textures);
    for (const PartMeshes& meshes : parts) {
        for (const WeldedMesh& mesh : meshes) {
            for (const MeshTriangle& triangle : mesh.triangles) {
                for (const MeshCorner& corner : triangle) {
                    widen(ranges[static_cast<std::size_t>(mesh.texture)], corner);
                }
            }
        }
    }
    return ranges;
}

// Every texture's range; a chrome texture's is fixed, and one that no triangle uses takes
// the first texture's, as the compiler's do.
std::vector<SkinRange> skin_ranges(std::span<const PartMeshes> parts,
                                   const StudioTextureTable& table) {
    std::vector<std::optional<SkinRange>> used = used_ranges(parts, table.size());
    std::vector<SkinRange> ranges;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const int texture = static_cast<int>(i);
        // The chrome test comes first, so an unused chrome texture still takes CHROME_RANGE; an
        // unused texture 3 takes texture 0's range when texture 0 has corners.
        if ((table.flags(texture) & STUDIO_FLAG_CHROME) != 0) {
            ranges.push_back(CHROME_RANGE);
        } else if (used[i]) {
            ranges.push_back(*used[i]);
        } else if (i > 0 && used[0]) {
            ranges.push_back(*used[0]);
        } else {
            throw StudioLimitError("texture " + table.name(texture) +
                                       " is named but no triangle uses it, and it is the "
                                       "first texture: it has no pixels for a skin",
                                   StudioRemedy::None);
        }
    }
    return ranges;
}

// A remainder in [0, size) for negative values too: wrap(-3, 64) is 61 where % alone gives -3.
// `size` must be positive.
long long wrap(long long value, long long size) noexcept {
    const long long rest = value % size;
    return rest < 0 ? rest + size : rest;
}

// A cropped skin and a repeated one are held to the same size.
void check_skin_size(const std::string& name, long long width, long long height) {
    const long long bytes = width * height + 768;
    if (bytes > static_cast<long long>(STUDIO_MAX_SKIN_BYTES)) {
        throw StudioLimitError("texture " + name + " needs a skin of " + std::to_string(width) +
                                   " x " + std::to_string(height) + " pixels (" +
                                   std::to_string(bytes) +
                                   " bytes with its palette), over the limit of " +
                                   std::to_string(STUDIO_MAX_SKIN_BYTES) + " bytes",
                               StudioRemedy::CutTiles);
    }
}

StudioTexture crop_skin(const std::string& name, int flags, const SkinRange& range,
                        const SkinImage& image, float gamma) {
    // The range's pixel count is rounded up to a multiple of 4: s 0 to 62 is 63 pixels, stored as
    // 64. The extra columns read wrapped image pixels too.
    const long long width = ((range.max_s - range.min_s + 1) + 3) & ~3LL;
    const long long height = range.max_t - range.min_t + 1;
    check_skin_size(name, width, height);
    StudioTexture skin{name, flags, static_cast<int>(width), static_cast<int>(height), {}, {}};
    skin.pixels.reserve(static_cast<std::size_t>(width * height));
    const long long stride = (image.width + 3) & ~3;
    for (long long r = 0; r < height; ++r) {
        // The skin's first row is the image row holding t = max_t counted from the bottom. With
        // image height 64 and t from -10 to 5 (height 16), r 0 reads row 58 and r 15 reads 73,
        // wrapped to row 9, so t below 0 repeats the image's top rows.
        const long long row = wrap(image.height - height - range.min_t + r, image.height);
        for (long long c = 0; c < width; ++c) {
            const long long column = wrap(range.min_s + c, image.width);
            skin.pixels.push_back(image.pixels[static_cast<std::size_t>(row * stride + column)]);
        }
    }
    skin.palette = gamma_palette(image.palette, gamma);
    return skin;
}

// s becomes the offset from min_s, and t is flipped to max_t - t so t 0 is the skin's first row,
// matching crop_skin. For t from -10 to 5, a corner at 5 gets 0 and one at -10 gets 15.
void finish_coordinates(std::span<PartMeshes> parts, std::span<const SkinRange> ranges,
                        const StudioTextureTable& table, const std::vector<bool>& tiled) {
    for (PartMeshes& meshes : parts) {
        for (WeldedMesh& mesh : meshes) {
            if (tiled[static_cast<std::size_t>(mesh.texture)]) {
                continue; // final already
            }
            const SkinRange& range = ranges[static_cast<std::size_t>(mesh.texture)];
            for (MeshTriangle& triangle : mesh.triangles) {
                for (MeshCorner& corner : triangle) {
                    const long long s = corner.s - range.min_s;
                    const long long t = range.max_t - corner.t;
                    constexpr long long LOW = std::numeric_limits<std::int16_t>::min();
                    constexpr long long HIGH = std::numeric_limits<std::int16_t>::max();
                    if (s < LOW || s > HIGH || t < LOW || t > HIGH) {
                        throw StudioLimitError(
                            "texture " + table.name(mesh.texture) + " has a corner at s " +
                                std::to_string(s) + ", t " + std::to_string(t) +
                                ", beyond the model's 16-bit range of -32768 to 32767",
                            StudioRemedy::CutTiles);
                    }
                    corner.s = static_cast<int>(s);
                    corner.t = static_cast<int>(t);
                }
            }
        }
    }
}

bool is_chrome(const StudioTextureTable& table, int texture) {
    return (table.flags(texture) & STUDIO_FLAG_CHROME) != 0;
}

// The textures that keep their tiles: those with a corner outside [0, 1], but chrome.
std::vector<bool> tiled_textures(std::span<const WeldedPart> parts,
                                 const StudioTextureTable& table) {
    std::vector<bool> tiled(table.size(), false);
    for (const WeldedPart& part : parts) {
        for (const WeldedMesh& mesh : part.meshes) {
            if (!is_chrome(table, mesh.texture) && leaves_first_tile(mesh)) {
                tiled[static_cast<std::size_t>(mesh.texture)] = true;
            }
        }
    }
    return tiled;
}

} // namespace

void settle_coordinates(std::vector<MeshTriangle>& triangles) {
    clamp_coordinates(triangles);
    // u is settled fully before v; each axis moves whole triangles on its own.
    move_by_tiles(triangles, &MeshCorner::u);
    move_by_tiles(triangles, &MeshCorner::v);
}

std::array<std::uint8_t, 768> gamma_palette(const std::array<std::uint8_t, 768>& palette,
                                            float gamma) {
    // With gamma 1.8 the exponent is 1, so colours keep their value up to rounding; with 3.6 each
    // fraction is squared, so entry 51 becomes about 10.2, stored as 10. A gamma of 0 makes every
    // entry 255.
    const auto exponent = static_cast<float>(gamma / 1.8);
    std::array<std::uint8_t, 768> out{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const double value = std::pow(palette[i] / 255.0, exponent) * 255;
        // Only a gamma of 0 or below leaves the byte range (the compiler's result is then
        // undefined): such colours saturate.
        out[i] =
            value >= 0.0 && value < 256.0 ? static_cast<std::uint8_t>(value) : std::uint8_t{255};
    }
    return out;
}

SkinnedModel make_skins(std::span<const WeldedPart> parts, const StudioTextureTable& table,
                        std::span<const SkinImage> images, float gamma, TileRule rule) {
    // Any rule other than TileRule::Keep marks no texture tiled, so every texture is cropped.
    // `images` is indexed by texture and needs one image per table entry.
    const std::vector<bool> tiled =
        rule == TileRule::Keep ? tiled_textures(parts, table) : std::vector<bool>(table.size());
    SkinnedModel model;
    model.meshes.reserve(parts.size());
    for (const WeldedPart& part : parts) {
        PartMeshes& meshes = model.meshes.emplace_back();
        meshes.reserve(part.meshes.size());
        for (const WeldedMesh& welded : part.meshes) {
            const auto texture = static_cast<std::size_t>(welded.texture);
            if (tiled[texture]) {
                meshes.push_back(tiled_mesh(welded, images[texture], table.name(welded.texture)));
            } else {
                meshes.push_back(
                    placed_mesh(welded, images[texture], is_chrome(table, welded.texture)));
            }
        }
    }
    // Ranges come from the placed meshes of all parts. A tiled texture's range is computed too,
    // but its skin and corners never use it.
    const std::vector<SkinRange> ranges = skin_ranges(model.meshes, table);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const int texture = static_cast<int>(i);
        const std::string& name = table.name(texture);
        if (tiled[i]) {
            // A tiled skin's size is checked here; crop_skin checks its own.
            check_skin_size(name, tiled_skin_width(images[i]), images[i].height);
        }
        model.skins.push_back(
            tiled[i] ? tiled_skin(name, table.flags(texture), images[i], gamma)
                     : crop_skin(name, table.flags(texture), ranges[i], images[i], gamma));
    }
    // This runs last because, until now, the corners' s and t hold source-image pixels that the
    // ranges were measured in.
    finish_coordinates(model.meshes, ranges, table, tiled);
    return model;
}

} // namespace brushcast
