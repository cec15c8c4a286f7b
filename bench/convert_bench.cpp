// Whole-conversion benchmark: generates levels of 10,000, 20,000 and 40,000 brushes (cubes,
// wedges and cylinders in several textures, all in one model), reads each with MapReader and
// exports it with process_models into a temporary folder, and prints the time and the peak
// memory of each run. Each level is converted as it comes and with --fit-limits, which
// writes it as many body parts, five times each in turn; the last line of a size gives the
// ratio of their least CPU times (timings on shared machines vary by tens of percent from
// run to run). Each run is a child process so that peak memory is its own.
//
//   convert_bench            all three sizes, each without and with --fit-limits
//   convert_bench 25000      one level of that many brushes, without --fit-limits
//   convert_bench 25000 fit  the same with --fit-limits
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

#include <algorithm>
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

std::size_t files_named(const fs::path& folder, const std::string& suffix) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().extension() == suffix ? 1 : 0;
    }
    return count;
}

// Converts the level once; returns the CPU seconds, or a negative number on failure.
double run_one(int brushes, bool fit) {
    const fs::path folder =
        fs::temp_directory_path() / ("brushcast_bench_" + std::to_string(brushes));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path map = folder / "bench.map";
    std::ofstream(map, std::ios::binary) << level_text(brushes);
    write_textures(folder / "out");

    brushcast::Settings settings;
    settings.autocompile = false;
    settings.fit_limits = fit;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    brushcast::prepare_heap(map, settings); // as the program does before it reads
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
    std::printf("%8d brushes %9zu triangles %s %3zu parts  read %6.3f s  export %6.3f s  "
                "cpu %6.3f s (%5.2f us/brush)  wall %6.3f s  peak %7.1f MB  result %d\n",
                brushes, triangles, fit ? "fit  " : "plain", files_named(folder / "out", ".smd"),
                cpu_read - cpu_start, cpu_end - cpu_read, cpu_end - cpu_start,
                1e6 * (cpu_end - cpu_start) / brushes, wall.count(), peak_megabytes(), result);
    std::fflush(stdout);
    fs::remove_all(folder);
    return result == 0 ? cpu_end - cpu_start : -1.0;
}

// The CPU seconds of run_one in a child process (where fork exists), negative on failure.
double run_in_child(int brushes, bool fit) {
#ifdef __unix__
    std::fflush(stdout); // or the child prints what is buffered once more
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return -1.0;
    }
    const pid_t child = fork();
    if (child == 0) {
        const double seconds = run_one(brushes, fit);
        const bool sent = write(pipe_ends[1], &seconds, sizeof seconds) == sizeof seconds;
        std::_Exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    double seconds = -1.0;
    if (read(pipe_ends[0], &seconds, sizeof seconds) != sizeof seconds) {
        seconds = -1.0;
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
#else
    return run_one(brushes, fit);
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
            const bool fit = argc > 2 && std::string(argv[2]) == "fit";
            return run_one(static_cast<int>(brushcast::parse_integer(argv[1])), fit) < 0 ? 1 : 0;
        }
        int failures = 0;
        constexpr int RUNS = 5;
        for (const int brushes : {10000, 20000, 40000}) {
            double plain = 1e30;
            double fit = 1e30;
            for (int run = 0; run < RUNS; ++run) {
                plain = std::min(plain, run_in_child(brushes, false));
                fit = std::min(fit, run_in_child(brushes, true));
            }
            if (plain < 0 || fit < 0) {
                ++failures;
                continue;
            }
            std::printf("%8d brushes  --fit-limits costs %.2f times the CPU time (least of %d "
                        "runs each)\n",
                        brushes, fit / plain, RUNS);
        }
        return failures;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
