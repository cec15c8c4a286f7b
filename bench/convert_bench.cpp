// Whole-conversion benchmark: generates levels of 10,000, 20,000 and 40,000 brushes (cubes,
// wedges and cylinders in several textures, all in one model), reads each with MapReader and
// exports it with process_models into a temporary folder, and prints the time and the peak
// memory of each run. Each size runs in a child process so that peak memory is its own.
//
//   convert_bench            all three sizes
//   convert_bench 25000      one level of that many brushes
//   convert_bench --level 25000 FOLDER
//                            writes that level and its textures into FOLDER (for profiling
//                            the command-line program on it)

#include "app/pipeline.hpp"
#include "app/settings.hpp"
#include "export/export.hpp"
#include "formats/map_reader.hpp"
#include "platform/text.hpp"
#include "textures/bmp.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#ifdef __unix__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using brushcast::general6;
using brushcast::Vector3D;

constexpr std::array<const char*, 5> TEXTURES{"BRICK", "STONE", "METAL", "WOOD", "CONCRETE"};
constexpr double CELL = 64.0;

struct Axis {
    Vector3D u;
    Vector3D v;
};

std::string point(const Vector3D& p) {
    return "( " + general6(p.x) + " " + general6(p.y) + " " + general6(p.z) + " )";
}

// A plane line through p2 whose normal is a x b.
std::string plane(const Vector3D& p2, const Vector3D& a, const Vector3D& b, const char* texture,
                  const Axis& axis) {
    const auto vec = [](const Vector3D& w) {
        return general6(w.x) + " " + general6(w.y) + " " + general6(w.z);
    };
    return point(p2 + a) + " " + point(p2) + " " + point(p2 + b) + " " + texture + " [ " +
           vec(axis.u) + " 0 ] [ " + vec(axis.v) + " 0 ] 0 1 1\n";
}

const Axis FLOOR_AXIS{{1, 0, 0}, {0, -1, 0}};
const Axis WALL_X{{0, 1, 0}, {0, 0, -1}};
const Axis WALL_Y{{1, 0, 0}, {0, 0, -1}};

std::string box_planes(const Vector3D& lo, const Vector3D& hi, const char* t, bool top = true) {
    const double s = 16.0;
    std::string text;
    text += plane(lo, {0, 0, s}, {0, s, 0}, t, WALL_X);                 // -x
    text += plane({hi.x, lo.y, lo.z}, {0, s, 0}, {0, 0, s}, t, WALL_X); // +x
    text += plane(lo, {s, 0, 0}, {0, 0, s}, t, WALL_Y);                 // -y
    text += plane({lo.x, hi.y, lo.z}, {0, 0, s}, {s, 0, 0}, t, WALL_Y); // +y
    text += plane(lo, {0, s, 0}, {s, 0, 0}, t, FLOOR_AXIS);             // -z
    if (top) {
        text += plane({lo.x, lo.y, hi.z}, {s, 0, 0}, {0, s, 0}, t, FLOOR_AXIS); // +z
    }
    return text;
}

std::string cube(const Vector3D& lo, const char* t) {
    return "{\n" + box_planes(lo, lo + CELL, t) + "}\n";
}

// A box without its +x wall and top, closed by a slope from the top of -x to the foot of +x.
std::string wedge(const Vector3D& lo, const char* t) {
    const double s = 16.0;
    std::string text = "{\n";
    text += plane(lo, {0, 0, s}, {0, s, 0}, t, WALL_X);
    text += plane(lo, {s, 0, 0}, {0, 0, s}, t, WALL_Y);
    text += plane({lo.x, lo.y + CELL, lo.z}, {0, 0, s}, {s, 0, 0}, t, WALL_Y);
    text += plane(lo, {0, s, 0}, {s, 0, 0}, t, FLOOR_AXIS);
    text += plane({lo.x, lo.y, lo.z + CELL}, {CELL, 0, -CELL}, {0, s, 0}, t, FLOOR_AXIS);
    return text + "}\n";
}

// A twelve-sided prism inside the cell.
std::string cylinder(const Vector3D& lo, const char* t) {
    constexpr int SIDES = 12;
    const double radius = CELL / 2.0;
    const Vector3D centre = lo + Vector3D(radius, radius, 0);
    const auto rim = [&](int k) {
        const double angle = 2.0 * brushcast::PI * k / SIDES;
        // Three decimals, as editors keep vertex positions short.
        const auto round3 = [](double x) { return std::round(x * 1000.0) / 1000.0; };
        return Vector3D(round3(centre.x + radius * std::cos(angle)),
                        round3(centre.y + radius * std::sin(angle)), lo.z);
    };
    std::string text = "{\n";
    for (int k = 0; k < SIDES; ++k) {
        const Vector3D p0 = rim(k);
        const Vector3D tangent = rim(k + 1) - p0;
        const double angle = 2.0 * brushcast::PI * (k + 0.5) / SIDES;
        const Axis side{
            {std::round(-std::sin(angle) * 1e6) / 1e6, std::round(std::cos(angle) * 1e6) / 1e6, 0},
            {0, 0, -1}};
        text += plane(p0, tangent, {0, 0, 16}, t, side);
    }
    text += plane(lo, {0, 16, 0}, {16, 0, 0}, t, FLOOR_AXIS);
    text += plane(lo + Vector3D(0, 0, CELL), {16, 0, 0}, {0, 16, 0}, t, FLOOR_AXIS);
    return text + "}\n";
}

// Brushes fill the cells of a block, touching their neighbours, so that corners are shared
// as in a built level.
std::string level_text(int brushes) {
    const int side = static_cast<int>(std::ceil(std::cbrt(brushes)));
    std::mt19937 random(1);
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n";
    for (int i = 0; i < brushes; ++i) {
        const Vector3D lo(CELL * (i % side), CELL * ((i / side) % side),
                          CELL * (i / (side * side)));
        const char* texture = TEXTURES[random() % TEXTURES.size()];
        switch (random() % 3) {
        case 0:
            text += cube(lo, texture);
            break;
        case 1:
            text += wedge(lo, texture);
            break;
        default:
            text += cylinder(lo, texture);
            break;
        }
    }
    return text + "}\n";
}

void write_textures(const fs::path& folder) {
    brushcast::IndexedImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.assign(64 * 64, 7);
    for (const char* name : TEXTURES) {
        brushcast::write_bmp8(folder / (std::string(name) + ".bmp"), image);
    }
}

double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double peak_megabytes() {
#ifdef __unix__
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
#else
    return 0.0;
#endif
}

int run_one(int brushes) {
    const fs::path folder =
        fs::temp_directory_path() / ("brushcast_bench_" + std::to_string(brushes));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path map = folder / "bench.map";
    std::ofstream(map, std::ios::binary) << level_text(brushes);
    write_textures(folder / "out");

    brushcast::Settings settings;
    settings.autocompile = false;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    brushcast::prepare_heap(map); // as the program does before it reads
    brushcast::MapReader reader(map, folder / "out", settings);
    const double cpu_read = cpu_seconds();
    const int result = brushcast::process_models("bench", folder / "out", reader, settings);
    const double cpu_end = cpu_seconds();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;

    std::size_t triangles = 0;
    for (const auto& entity : reader.entities) {
        for (const auto& brush : entity->brushes) {
            triangles += brush->all_polygons().size();
        }
    }
    std::printf("%8d brushes %9zu triangles  read %6.3f s  export %6.3f s  cpu %6.3f s "
                "(%5.2f us/brush)  wall %6.3f s  peak %7.1f MB  result %d\n",
                brushes, triangles, cpu_read - cpu_start, cpu_end - cpu_read, cpu_end - cpu_start,
                1e6 * (cpu_end - cpu_start) / brushes, wall.count(), peak_megabytes(), result);
    std::fflush(stdout);
    fs::remove_all(folder);
    return result;
}

int run_in_child(int brushes) {
#ifdef __unix__
    const pid_t child = fork();
    if (child == 0) {
        std::_Exit(run_one(brushes));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#else
    return run_one(brushes);
#endif
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--level") {
            const fs::path folder = argv[3];
            fs::create_directories(folder);
            std::ofstream(folder / "bench.map", std::ios::binary)
                << level_text(static_cast<int>(brushcast::parse_integer(argv[2])));
            write_textures(folder);
            return 0;
        }
        if (argc > 1) {
            return run_one(static_cast<int>(brushcast::parse_integer(argv[1])));
        }
        int failures = 0;
        for (const int brushes : {10000, 20000, 40000}) {
            failures += run_in_child(brushes) != 0 ? 1 : 0;
        }
        return failures;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
