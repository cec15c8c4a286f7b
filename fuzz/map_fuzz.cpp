// Feeds arbitrary text to the .map reader. Texture look-ups go to a scratch folder that holds
// stand-in images for a few names (the seeds use them), so fuzzed levels reach the geometry.
// Every level it accepts must hold a consistent scene: triangles made of their own face's
// vertex records, brush polygons that belong to the brush's faces, entity texts that start
// as read.
#include "app/settings.hpp"
#include "formats/map_reader.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "textures/bmp.hpp"
#include "textures/texture_names.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Created once per process, removed at exit; nothing is written anywhere else.
class Scratch {
public:
    Scratch() {
        folder = fs::temp_directory_path() /
                 ("brushcast_map_fuzz_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder);
        brushcast::IndexedImage image;
        image.width = 16;
        image.height = 16;
        image.pixels.assign(256, 0);
        for (const char* name : {"tex", "brick", "{fence", "a"}) {
            brushcast::write_bmp8(folder / (std::string(name) + ".bmp"), image);
        }
        image.width = 128;
        image.height = 64;
        image.pixels.assign(128 * 64, 1);
        brushcast::write_bmp8(folder / "wide.bmp", image);
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path folder;
};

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
    static const Scratch scratch;
    static const brushcast::Settings settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const brushcast::MapReader reader(scratch.folder / "fuzz.map", scratch.folder, settings,
                                          text);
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
