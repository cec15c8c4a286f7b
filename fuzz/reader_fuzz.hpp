#pragma once
// Shared harness of the level-reader fuzz targets. The reader parses the input bytes in
// memory, with textures held in memory too (every name has a 16 x 16 image), so that inputs
// reach past their textures and a run writes no file. Every error of the program counts as a
// refused input; a crash, a leak, a hang or an oversized allocation is what the fuzzer
// reports.

#include "formats/base_reader.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "support/memory_textures.hpp"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string_view>

namespace brushcast::fuzz {

// Checks what the reader built: every triangle points at vertices of its own face. Also
// writes each entity's map text, as the map rewrite does for these readers.
inline void check_scene(const BaseReader& reader) {
    for (const auto& entity : reader.entities) {
        (void)entity->raw();
        for (const auto& brush : entity->brushes) {
            for (const auto& face : brush->faces()) {
                const auto& vertices = face->vertices();
                if (vertices.size() != face->points().size()) {
                    std::abort();
                }
                for (const Polygon& polygon : face->polygons()) {
                    if (polygon.vertices.size() != 3 || polygon.texture != face->texture().name) {
                        std::abort();
                    }
                    for (const Vertex* vertex : polygon.vertices) {
                        if (vertex < vertices.data() ||
                            vertex >= vertices.data() + vertices.size()) {
                            std::abort();
                        }
                    }
                }
            }
        }
    }
}

// Runs `read(input_path, output_dir, textures)` once and checks the scene it read.
template <class Read> void run(std::string_view file_name, Read&& read) {
    static std::ostream quiet(nullptr); // the readers' warnings are expected here
    set_pre_setup_stream(&quiet);
    // Never opened nor made: they name the level and its output folder.
    const std::filesystem::path input = std::filesystem::path("fuzz") / file_name;
    const std::filesystem::path output = std::filesystem::path("fuzz") / "out";
    try {
        check_scene(*read(input, output, test::every_texture_in_memory()));
    } catch (const Error&) {
        // Refused input: the expected outcome for most byte strings.
    }
}

} // namespace brushcast::fuzz
