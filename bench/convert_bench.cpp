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
#include "bench_level.hpp"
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
using bench::level_text;
using bench::write_textures;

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
