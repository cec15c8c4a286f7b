// Reads generated .map levels of growing size and prints the time of each read. Reading is
// meant to be linear in the file size: a level twice as large should take at most about
// twice as long.
//
//   map_read_bench [brushes ...]      default: 20000 40000

#include "app/settings.hpp"
#include "formats/map_reader.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/bmp.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using brushcast::general6;
using brushcast::Vector3D;

// Each size is read this many times and only the least time is printed, which damps noise from
// other load on the machine.
constexpr int RUNS = 3;
// Texture names run tex0 to tex23, and run writes a bitmap for each so that every name a brush
// uses exists.
constexpr std::size_t TEXTURES = 24;
constexpr std::size_t BRUSHES_PER_ENTITY = 10;
// A brush spans 32 to 79 units in x and y and 64 in z, so a 96-unit cell always leaves a gap of at
// least 17 units between neighbours.
constexpr double CELL = 96.0;

std::string texture_name(std::size_t i) {
    return "tex" + std::to_string(i);
}

std::string point(const Vector3D& p) {
    return "( " + general6(p.x) + " " + general6(p.y) + " " + general6(p.z) + " ) ";
}

// One plane line whose normal (p1 - p2) x (p3 - p2) points along u x v.
void plane(std::string& out, const Vector3D& at, const Vector3D& u, const Vector3D& v,
           const std::string& texture) {
    out.append(point(at + u * 16.0)).append(point(at)).append(point(at + v * 16.0));
    out.append(texture).append(" [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n");
}

// A box in grid cell `index`; every third one has a corner cut off by a slanted plane.
void brush(std::string& out, std::size_t index, std::mt19937& random) {
    // The grid is 200 by 200 cells per layer before z rises; for example, index 40201 lands at x =
    // 96, y = 96, z = 96.
    const double x = CELL * static_cast<double>(index % 200);
    const double y = CELL * static_cast<double>((index / 200) % 200);
    const double z = CELL * static_cast<double>(index / 40000);
    const Vector3D lo(x, y, z);
    // Each brush draws from the generator three times, in a fixed order: x extent, y extent, then
    // texture, so the same seed gives the same level.
    const Vector3D hi(x + 32 + static_cast<double>(random() % 48),
                      y + 32 + static_cast<double>(random() % 48), z + 64);
    const std::string texture = texture_name(random() % TEXTURES);
    const Vector3D ex(1, 0, 0);
    const Vector3D ey(0, 1, 0);
    const Vector3D ez(0, 0, 1);
    out.append("{\n");
    plane(out, lo, ez, ey, texture); // -x
    // Planes through hi swap u and v relative to their lo partner, so that each normal u x v
    // points out of the box.
    plane(out, hi, ey, ez, texture); // +x
    plane(out, lo, ex, ez, texture); // -y
    plane(out, hi, ez, ex, texture); // +y
    plane(out, lo, ey, ex, texture); // -z
    plane(out, hi, ex, ey, texture); // +z
    if (index % 3 == 0) {
        // Here u x v = (1, 0, 1), so this plane slices off the edge where +x meets the top,
        // starting 16 units below the top on the +x face.
        plane(out, Vector3D(hi.x, lo.y, hi.z - 16), Vector3D(0, 1, 0), Vector3D(-1, 0, 1), texture);
    }
    out.append("}\n");
}

// A worldspawn with half of the brushes, the rest in func_wall entities of ten brushes.
std::string level(std::size_t brushes) {
    // The fixed seed makes a given size produce the same text on every call.
    std::mt19937 random(7);
    std::string text = "// generated level\n{\n\"classname\" \"worldspawn\"\n"
                       "\"mapversion\" \"220\"\n\"wad\" \"\"\n";
    // An odd count puts the extra brush in the entities; 25 brushes give 12 in the worldspawn and
    // 13 in two func_walls of 10 and 3.
    const std::size_t world = brushes / 2;
    std::size_t index = 0;
    for (; index < world; ++index) {
        // These comment lines make the read pass over comments as well as brushes.
        text.append("// brush ").append(std::to_string(index)).append("\n");
        brush(text, index, random);
    }
    text.append("}\n");
    while (index < brushes) {
        text.append("{\n\"classname\" \"func_wall\"\n\"rendermode\" \"4\"\n");
        for (std::size_t i = 0; i < BRUSHES_PER_ENTITY && index < brushes; ++i, ++index) {
            brush(text, index, random);
        }
        text.append("}\n");
    }
    return text;
}

double seconds_to_read(const fs::path& map, const fs::path& output,
                       const brushcast::Settings& settings, std::size_t& polygons) {
    // Only building the reader, texture lookup included, is timed; the polygon count below runs
    // after the clock stops.
    const auto start = std::chrono::steady_clock::now();
    const brushcast::MapReader reader(map, output,
                                      brushcast::make_level_textures(map, output, settings));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    polygons = 0;
    for (const auto& entity : reader.entities) {
        for (const auto& b : entity->brushes) {
            polygons += b->all_polygons().size();
        }
    }
    return elapsed.count();
}

void run(const std::vector<std::size_t>& sizes) {
    // The random suffix keeps simultaneous runs from sharing a folder.
    const fs::path folder = fs::temp_directory_path() /
                            ("brushcast_map_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    brushcast::IndexedImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.assign(64 * 64, 0);
    for (std::size_t i = 0; i < TEXTURES; ++i) {
        brushcast::write_bmp8(folder / (texture_name(i) + ".bmp"), image);
    }
    const brushcast::Settings settings;
    double previous = 0.0;
    for (const std::size_t size : sizes) {
        const fs::path map = folder / ("level_" + std::to_string(size) + ".map");
        const std::string text = level(size);
        std::ofstream(map, std::ios::binary) << text;
        double best = 0.0;
        std::size_t polygons = 0;
        for (int run = 0; run < RUNS; ++run) {
            const double seconds = seconds_to_read(map, folder, settings, polygons);
            // Run 0 seeds best, since best starts at zero and std::min would otherwise keep the
            // zero.
            best = run == 0 ? seconds : std::min(best, seconds);
        }
        std::cout << size << " brushes (" << text.size() << " bytes, " << polygons
                  << " triangles): " << brushcast::fixed6(best) << " s";
        // The first size has no ratio; 0.8 s followed by 1.7 s prints 2.125 x.
        if (previous > 0.0) {
            std::cout << " (" << brushcast::fixed6(best / previous) << " x the previous)";
        }
        std::cout << "\n";
        previous = best;
    }
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing after the results are printed.
    fs::remove_all(folder, error);
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::size_t> sizes;
        for (int i = 1; i < argc; ++i) {
            // Sizes are kept in the order given, so each ratio compares with the argument before
            // it, not with a smaller level.
            sizes.push_back(static_cast<std::size_t>(brushcast::parse_integer(argv[i])));
        }
        if (sizes.empty()) {
            sizes = {20000, 40000};
        }
        run(sizes);
    } catch (const std::exception& error) {
        std::cerr << "map_read_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
