// Fitting models to the stock compiler on triangles made from the bytes: cutting along texture
// tiles and forming body parts must keep every piece's written coordinates in [0, 1], give
// each triangle exactly one part and keep every part within the limits, whatever the input.
//
// Input: one byte of texture scale (coordinates divided by 2^(byte % 8)), then up to 16
// triangles of 30 bytes each: three corners of three 16-bit positions (eighths of a unit) and
// two 16-bit texture coordinates (in 1/512 of a tile, taken within 4 tiles of the origin).
// So one input cuts into at most 16 x 8 x 8 pieces and the fuzzer tries thousands of inputs a
// second; the cap on pieces and the split into several parts have unit tests of their own.

#include "app/settings.hpp"
#include "export/fit/body_parts.hpp"
#include "export/fit/tile_cuts.hpp"
#include "geometry/records.hpp"
#include "platform/logger.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <span>
#include <unordered_set>

namespace {

using namespace brushcast;

constexpr std::size_t TRIANGLE_BYTES = 30;
constexpr std::size_t MAX_TRIANGLES = 16;
constexpr int TILE_UNITS = 512;
constexpr int MAX_TILES = 4;

int read16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8U));
}

double position(const std::uint8_t* at) {
    return static_cast<double>(read16(at)) * 0.125;
}

// Within MAX_TILES of the origin, before the scale shrinks it further.
double texture_coordinate(const std::uint8_t* at, double scale) {
    const int units = read16(at) % (MAX_TILES * TILE_UNITS);
    return static_cast<double>(units) * scale / TILE_UNITS;
}

void check_layout(const RawModel& model, const BodyLayout& layout, bool cut) {
    std::unordered_set<const Polygon*> seen;
    for (const BodyPart& part : layout.parts) {
        if (part.sizes.positions > FIT_PART_LIMITS.positions ||
            part.sizes.normals > FIT_PART_LIMITS.normals || part.polygons.empty()) {
            std::abort();
        }
        for (const Polygon* polygon : part.polygons) {
            if (!seen.insert(polygon).second) {
                std::abort();
            }
            for (const Vertex* vertex : polygon->vertices) {
                const double u = vertex->t.x;
                const double w = vertex->t.y + 1.0;
                if (cut && !(u >= 0.0 && u <= 1.0 && w >= 0.0 && w <= 1.0)) {
                    std::abort();
                }
            }
        }
    }
    if (seen.size() != model.polygons.size()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + TRIANGLE_BYTES) {
        return 0;
    }
    const double scale = 1.0 / static_cast<double>(1U << (data[0] % 8U));
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    PolygonStore store;
    RawModel model;
    model.outname = "fuzz";
    for (std::size_t t = 0; t < MAX_TRIANGLES && (t + 1) * TRIANGLE_BYTES <= bytes.size(); ++t) {
        std::array<Vertex*, 3> vertices{};
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t* at = bytes.data() + t * TRIANGLE_BYTES + c * 10;
            const Vector3D corner(position(at), position(at + 2), position(at + 4));
            const Vector3D coordinates(texture_coordinate(at + 6, scale),
                                       texture_coordinate(at + 8, scale), 0.0);
            vertices[c] = &store.vertices.emplace_back(Vertex{corner, coordinates, {0, 0, 1}});
        }
        model.polygons.push_back(&store.polygons.emplace_back(Polygon{vertices, "T", false}));
    }
    static std::ostream quiet(nullptr); // the warning of a model left uncut is expected here
    set_pre_setup_stream(&quiet);
    const std::vector<Polygon*> triangles = model.polygons;
    cut_model_along_tiles(model, AxisOrder::Level);
    // Uncut: too many pieces, or no piece with area; then the coordinates stay as they were.
    const bool cut = model.polygons != triangles;
    check_layout(model, lay_out_body(model, AxisOrder::Level, true), cut);
    return 0;
}
