/*
 * Turns a welded mesh's u and v into whole-pixel s and t on a skin whose width is the image's
 * width rounded up to a multiple of 4. It also builds that skin by resampling the image's columns.
 * tiled_mesh and tiled_skin both take their width from tiled_skin_width, so each stored s counts
 * columns of the skin that tiled_skin writes. Each triangle is moved as a unit, so its corners
 * keep their distances.
 */
#include "studio/stages/tiles.hpp"

#include "platform/text.hpp"
#include "studio/limits.hpp"
#include "studio/stages/skins.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace brushcast {

namespace {

struct SkinPoint {
    double s;
    double t;
};

// The triangle's corners in skin pixels, moved by whole skins so that its smallest s lies in
// [0, width) and its smallest t in [0, height).
std::array<SkinPoint, 3> skin_points(const MeshTriangle& triangle, double width, double height) {
    std::array<SkinPoint, 3> points{};
    for (std::size_t c = 0; c < 3; ++c) {
        // t flips v: v = 1 gives row 0, and v = 0.25 on a height of 64 gives t = 48.
        points[c] = {triangle[c].u * width, (1.0 - triangle[c].v) * height};
    }
    const double low_s = std::min({points[0].s, points[1].s, points[2].s});
    const double low_t = std::min({points[0].t, points[1].t, points[2].t});
    // Example: width 64 with s of 80, 96 and 128 gives floor(80 / 64) = 1, a shift of 64, and s of
    // 16, 32 and 64. A lowest s of -10 gives floor = -1 and moves the triangle up by 64.
    const double shift_s = std::floor(low_s / width) * width;
    const double shift_t = std::floor(low_t / height) * height;
    for (SkinPoint& point : points) {
        point.s -= shift_s;
        point.t -= shift_t;
    }
    return points;
}

// A whole number as a message shows it; one past the range of long long in float notation.
std::string whole_text(double whole) {
    // Just under 2^63 (about 9.223e18), so the cast to long long stays defined for every value
    // that passes.
    constexpr double LONG_RANGE = 9.2e18;
    return std::abs(whole) < LONG_RANGE ? std::to_string(static_cast<long long>(whole))
                                        : float_text(whole);
}

int skin_coordinate(double value, const std::string& texture) {
    const double rounded = std::round(value);
    constexpr double LOW = std::numeric_limits<std::int16_t>::min();
    constexpr double HIGH = std::numeric_limits<std::int16_t>::max();
    // The test is negated so that a NaN, which fails both comparisons, is refused too. std::round
    // sends halves away from zero, so 32767.5 becomes 32768 and throws.
    if (!(rounded >= LOW && rounded <= HIGH)) {
        throw StudioLimitError("texture " + texture + " has a triangle that spans " +
                                   whole_text(rounded) +
                                   " pixels of its repeated skin, beyond the model's 16-bit "
                                   "range of -32768 to 32767",
                               StudioRemedy::CutTiles);
    }
    return static_cast<int>(rounded);
}

} // namespace

bool leaves_first_tile(const WeldedMesh& mesh) noexcept {
    const auto outside = [](float c) { return c < 0.0F || c > 1.0F; };
    return std::any_of(mesh.triangles.begin(), mesh.triangles.end(), [&](const MeshTriangle& t) {
        return std::any_of(t.begin(), t.end(), [&](const MeshCorner& corner) {
            return outside(corner.u) || outside(corner.v);
        });
    });
}

int tiled_skin_width(const SkinImage& image) noexcept {
    // Adding 3 and then clearing the low two bits rounds up: 30 gives 32, and 32 stays 32.
    return (image.width + 3) & ~3;
}

WeldedMesh tiled_mesh(WeldedMesh mesh, const SkinImage& image, const std::string& texture) {
    const double width = tiled_skin_width(image);
    const double height = image.height;
    // Throws at the first corner out of range; the changes live only in the copy taken by value.
    for (MeshTriangle& triangle : mesh.triangles) {
        const std::array<SkinPoint, 3> points = skin_points(triangle, width, height);
        for (std::size_t c = 0; c < 3; ++c) {
            triangle[c].s = skin_coordinate(points[c].s, texture);
            triangle[c].t = skin_coordinate(points[c].t, texture);
        }
    }
    return mesh;
}

StudioTexture tiled_skin(const std::string& name, int flags, const SkinImage& image, float gamma) {
    const int width = tiled_skin_width(image);
    StudioTexture skin{name, flags, width, image.height, {}, gamma_palette(image.palette, gamma)};
    const auto stride = static_cast<std::size_t>((image.width + 3) & ~3);
    skin.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(image.height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
        for (long long c = 0; c < width; ++c) {
            // Each skin column takes image column c * image.width / width, rounded down, and the
            // product is taken in long long. With 30 columns spread to 32, c = 0 and 1 both take
            // column 0, and c = 16 and 17 both take column 15.
            const auto column = static_cast<std::size_t>(c * image.width / width);
            skin.pixels.push_back(image.pixels[row * stride + column]);
        }
    }
    return skin;
}

} // namespace brushcast
