#pragma once
// Shared harness of the level-reader fuzz targets. The reader parses the input bytes in
// memory; texture look-ups go to a scratch output folder where a missing name gets a 16 x 16
// stand-in image before the input is read again, so that inputs reach past their first
// texture. Every error of the program counts as a refused input; a crash, a leak, a hang or
// an oversized allocation is what the fuzzer reports.

#include "app/settings.hpp"
#include "formats/base_reader.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "textures/bmp.hpp"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

namespace brushcast::fuzz {

class Scratch {
public:
    Scratch() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        do {
            root_ = base / ("brushcast_fuzz_" + std::to_string(random()));
        } while (!std::filesystem::create_directory(root_));
        std::filesystem::create_directory(input_dir());
        std::filesystem::create_directory(output_dir());
        image_.width = 16;
        image_.height = 16;
        image_.pixels.assign(16 * 16, 1);
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] std::filesystem::path input_dir() const { return root_ / "in"; }
    [[nodiscard]] std::filesystem::path output_dir() const { return root_ / "out"; }

    // Writes <name>.bmp; false when the name cannot be a file here.
    bool stand_in(const std::string& name) {
        if (++images_ > MAX_IMAGES) {
            std::error_code error;
            std::filesystem::remove_all(output_dir(), error);
            std::filesystem::create_directory(output_dir(), error);
            images_ = 1;
        }
        try {
            write_bmp8(output_dir() / to_path(name + ".bmp"), image_);
            return true;
        } catch (const Error&) {
            return false;
        } catch (const std::filesystem::filesystem_error&) {
            return false;
        }
    }

private:
    // The folder is emptied now and then so that it stays small.
    static constexpr int MAX_IMAGES = 512;

    std::filesystem::path root_;
    IndexedImage image_;
    int images_ = 0;
};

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

// Runs `read(input_path, output_dir, settings)` until it stops asking for textures.
template <class Read> void run(std::string_view file_name, Read&& read) {
    static Scratch scratch;
    static std::ostream quiet(nullptr); // the readers' warnings are expected here
    set_pre_setup_stream(&quiet);
    const Settings settings;
    const std::filesystem::path input = scratch.input_dir() / to_path(file_name);
    constexpr std::string_view MISSING = "Could not find texture ";
    for (int attempt = 0; attempt < 8; ++attempt) {
        try {
            check_scene(*read(input, scratch.output_dir(), settings));
            return;
        } catch (const MissingTextureException& error) {
            const std::string text = error.what();
            if (text.rfind(MISSING, 0) != 0 || !scratch.stand_in(text.substr(MISSING.size()))) {
                return;
            }
        } catch (const Error&) {
            return;
        }
    }
}

} // namespace brushcast::fuzz
