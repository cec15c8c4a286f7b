#pragma once
// Models for the picture tests, made the way users make them: a level and its textures
// converted by the whole program with the built-in writer, then the pictures read back.

#include "app/app_test_support.hpp"
#include "support/box_brush_text.hpp"
#include "support/png_reader.hpp"
#include "textures/bmp.hpp"

#include <map>
#include <string>
#include <vector>

namespace brushcast::test {

// A texture of one palette index everywhere, with that index's colour.
inline IndexedImage solid_image(int size, std::uint8_t index, std::array<std::uint8_t, 3> rgb) {
    IndexedImage image;
    image.width = size;
    image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), index);
    image.palette[index] = rgb;
    return image;
}

// The level's one brush in the world, so that the model is named after the level.
inline std::string world_level(const std::string& brushes) {
    return "{\n\"classname\" \"worldspawn\"\n" + brushes + "}\n";
}

struct PreviewRun {
    std::filesystem::path out; // the output folder
    RunResult run;
};

// Converts `map` (as "{folder}/level.map", with `textures` as .bmp files beside it) with
// -a -m builtin and `arguments`; config.ini holds `config_keys` under [default].
inline PreviewRun convert_with_previews(const std::filesystem::path& folder, const std::string& map,
                                        const std::map<std::string, IndexedImage>& textures,
                                        const std::vector<std::string>& arguments,
                                        const std::string& config_keys = "") {
    std::filesystem::create_directories(folder / "exe");
    write_bytes(folder / "exe" / "config.ini", "[default]\nautocompile = no\n" + config_keys);
    write_bytes(folder / "level.map", map);
    for (const auto& [name, image] : textures) {
        write_bmp8(folder / to_path(name + ".bmp"), image);
    }
    std::vector<std::string> all{path_text(folder / "level.map"),
                                 "-o",
                                 path_text(folder / "out"),
                                 "-x",
                                 "-a",
                                 "-m",
                                 "builtin"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return {folder / "out", run_brushcast(folder / "exe", all)};
}

// The bounds of the drawn pixels: left, top, right, bottom (inclusive).
inline std::array<int, 4> drawn_bounds(const RgbaImage& image) {
    std::array<int, 4> box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.opaque(x, y)) {
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                       std::max(box[3], y)};
            }
        }
    }
    return box;
}

} // namespace brushcast::test
