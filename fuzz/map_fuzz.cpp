// Feeds arbitrary text to the .map reader. Textures are held in memory: a few names have
// images (the seeds use them), so fuzzed levels reach the geometry, and the others have none,
// so that faces of missing images are left out as in a real run. A run writes no file.
// Every level it accepts must hold a consistent scene: triangles made of their own face's
// vertex records, brush polygons that belong to the brush's faces, entity texts that start
// as read.
#include "formats/map_reader.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "support/memory_textures.hpp"
#include "textures/texture_names.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const brushcast::test::ImageTable IMAGES{.sizes = {{"tex", {16, 16}},
                                                   {"brick", {16, 16}},
                                                   {"{fence", {16, 16}},
                                                   {"a", {16, 16}},
                                                   {"wide", {128, 64}}}};

void check_face(const brushcast::BaseFace& face) {
    const auto& vertices = face.vertices();
    if (vertices.size() != face.points().size() || vertices.size() < 3) {
        std::abort();
    }
    for (const brushcast::Polygon& polygon : face.polygons()) {
        if (polygon.vertices.size() != 3 || polygon.texture != face.texture().name) {
            std::abort();
        }
        for (const brushcast::Vertex* vertex : polygon.vertices) {
            if (vertex < vertices.data() || vertex >= vertices.data() + vertices.size()) {
                std::abort();
            }
        }
    }
}

void check_brush(const brushcast::BaseBrush& brush) {
    std::size_t polygons = 0;
    for (const auto& face : brush.faces()) {
        check_face(*face);
        if (!brushcast::is_tool_texture(face->texture().name)) {
            polygons += face->polygons().size();
        }
    }
    if (polygons != brush.all_polygons().size() || brush.raw().rfind("{\n", 0) != 0) {
        std::abort();
    }
    if (!brush.all_points().empty()) {
        (void)brush.bounds();
        (void)brush.center();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        // Never opened nor made: they name the level and its output folder.
        const brushcast::MapReader reader(fs::path("fuzz") / "fuzz.map", fs::path("fuzz"),
                                          brushcast::test::textures_in_memory(IMAGES), text);
        for (const auto& entity : reader.entities) {
            if (entity->raw().rfind("{\n", 0) != 0) {
                std::abort();
            }
            for (const auto& brush : entity->brushes) {
                check_brush(*brush);
            }
        }
    } catch (const brushcast::Error&) {
        // Refused input: the expected outcome for most byte strings.
    }
    return 0;
}
