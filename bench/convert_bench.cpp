// Whole-conversion benchmark: generates levels of 10,000, 20,000 and 40,000 brushes (cubes,
// wedges and cylinders in several textures, all in one model), and one of 10,000 brushes on
// a floor of large slabs whose textures tile 32 times across ("tiled"); reads each with
// MapReader and exports it with process_models into a temporary folder, and prints the time,
// the peak memory, the body parts and the triangles written of each run. Each level is
// converted as it comes and with --fit-limits (which cuts its triangles along texture tiles
// and writes it as many body parts), five times each in turn; the last line of a level gives
// the ratio of their least CPU times (timings on shared machines vary by tens of percent from
// run to run). Each run is a child process so that peak memory is its own.
//
// Then the built-in model writer (-a -m builtin): the same levels made of props of 100
// brushes each (a model of the whole level is over the stock limits and refused), converted
// without compiling and with the writer, with --fit-limits (the tiled level without it, so
// that its textures repeat); the last line of a level gives the ratio of the least CPU times
// and the writer's share of the time.
//
//   convert_bench                  all four levels, each without and with --fit-limits, then
//                                  the props levels without and with the writer
//   convert_bench 25000 [tiled] [props] [fit] [builtin]
//                                  one level of that many brushes, with the options named
//   convert_bench --level 25000 [tiled] [props] FOLDER
//                                  writes that level and its textures into FOLDER (for
//                                  profiling the command-line program on it)

#include "app/scene_heap.hpp"
#include "app/settings.hpp"
#include "bench_level.hpp"
#include "export/process_models.hpp"
#include "formats/map_reader.hpp"
#include "platform/logger.hpp"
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
#include <span>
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

struct Level {
    int brushes = 0;
    bool tiled = false;
    bool props = false;
};

// How a level is converted.
struct Mode {
    bool fit = false;
    bool builtin = false; // -a -m builtin
};

struct Written {
    std::size_t parts = 0;
    std::size_t triangles = 0;
};

// The .smd files in the folder and their triangles: four lines each, after a header of nine
// lines and before "end".
Written written_in(const fs::path& folder) {
    Written written;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".smd") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const auto lines = static_cast<std::size_t>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
        ++written.parts;
        written.triangles += (lines - 10) / 4;
    }
    return written;
}

// Converts the level once; returns the CPU seconds, or a negative number on failure.
double run_one(const Level& level, Mode mode) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("brushcast_bench_" + std::to_string(level.brushes) + (level.tiled ? "_tiled" : ""));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path map = folder / "bench.map";
    std::ofstream(map, std::ios::binary) << level_text(level.brushes, level.tiled, level.props);
    write_textures(folder / "out");

    // The limits report's warnings would be timed as printing.
    static std::ostream quiet(nullptr);
    brushcast::set_pre_setup_stream(&quiet);
    brushcast::Settings settings;
    settings.autocompile = mode.builtin;
    settings.builtin_writer = mode.builtin;
    settings.fit_limits = mode.fit;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    brushcast::prepare_heap(map, settings.fit_limits); // as the program does before it reads
    brushcast::MapReader reader(map, folder / "out",
                                brushcast::make_level_textures(map, folder / "out", settings));
    const double cpu_read = cpu_seconds();
    const int result = brushcast::process_models("bench", folder / "out", reader, settings);
    const double cpu_end = cpu_seconds();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;

    const Written written = written_in(folder / "out");
    std::printf("%8d brushes%s%s %s%s  read %6.3f s  export %6.3f s  cpu %6.3f s  wall %6.3f s  "
                "peak %7.1f MB  %3zu parts %8zu triangles  result %d\n",
                level.brushes, level.tiled ? " tiled" : "      ", level.props ? " props" : "",
                mode.fit ? "fit  " : "plain", mode.builtin ? " builtin" : "", cpu_read - cpu_start,
                cpu_end - cpu_read, cpu_end - cpu_start, wall.count(), peak_megabytes(),
                written.parts, written.triangles, result);
    std::fflush(stdout);
    fs::remove_all(folder);
    return result == 0 ? cpu_end - cpu_start : -1.0;
}

// The CPU seconds of run_one in a child process (where fork exists), negative on failure.
double run_in_child(const Level& level, Mode mode) {
#ifdef __unix__
    std::fflush(stdout); // or the child prints what is buffered once more
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return -1.0;
    }
    const pid_t child = fork();
    if (child == 0) {
        const double seconds = run_one(level, mode);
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
    return run_one(level, mode);
#endif
}

bool has_word(std::span<char* const> arguments, std::string_view word) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [word](const char* argument) { return argument == word; });
}

// The level that the arguments name: a brush count, then maybe "tiled" and "props".
Level level_of(std::span<char* const> arguments) {
    return {static_cast<int>(brushcast::parse_integer(arguments[0])),
            has_word(arguments.subspan(1), "tiled"), has_word(arguments.subspan(1), "props")};
}

// The least CPU time of `runs` runs of each mode, in turn; negative when one failed.
std::pair<double, double> least_times(const Level& level, Mode first, Mode second, int runs) {
    double a = 1e30;
    double b = 1e30;
    for (int run = 0; run < runs; ++run) {
        a = std::min(a, run_in_child(level, first));
        b = std::min(b, run_in_child(level, second));
    }
    return {a, b};
}

constexpr int RUNS = 5;

int compare_fitting() {
    int failures = 0;
    for (const Level& level : {Level{10000, false, false}, Level{20000, false, false},
                               Level{40000, false, false}, Level{10000, true, false}}) {
        const auto [plain, fit] = least_times(level, Mode{false, false}, Mode{true, false}, RUNS);
        if (plain < 0 || fit < 0) {
            ++failures;
            continue;
        }
        std::printf("%8d brushes%s  --fit-limits costs %.2f times the CPU time (least of %d "
                    "runs each)\n",
                    level.brushes, level.tiled ? " tiled" : "", fit / plain, RUNS);
    }
    return failures;
}

int compare_builtin_writer() {
    int failures = 0;
    for (const auto& [level, fit] :
         {std::pair{Level{10000, false, true}, true}, std::pair{Level{20000, false, true}, true},
          std::pair{Level{40000, false, true}, true}, std::pair{Level{10000, true, true}, false}}) {
        const auto [sources, models] = least_times(level, Mode{fit, false}, Mode{fit, true}, RUNS);
        if (sources < 0 || models < 0) {
            ++failures;
            continue;
        }
        std::printf("%8d brushes%s props%s  -a -m builtin costs %.2f times the CPU time; the "
                    "writer's share %.0f%% (least of %d runs each)\n",
                    level.brushes, level.tiled ? " tiled" : "", fit ? " --fit-limits" : "",
                    models / sources, 100.0 * (models - sources) / models, RUNS);
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
        if (arguments.size() >= 3 && std::string(arguments[0]) == "--level") {
            const Level level = level_of(arguments.subspan(1));
            const fs::path folder = arguments.back();
            fs::create_directories(folder);
            std::ofstream(folder / "bench.map", std::ios::binary)
                << level_text(level.brushes, level.tiled, level.props);
            write_textures(folder);
            return 0;
        }
        if (!arguments.empty()) {
            const Mode mode{has_word(arguments, "fit"), has_word(arguments, "builtin")};
            return run_one(level_of(arguments), mode) < 0 ? 1 : 0;
        }
        return compare_fitting() + compare_builtin_writer();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
