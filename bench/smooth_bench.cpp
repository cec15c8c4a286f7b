// Smoothing benchmark: generates levels of 25,000, 50,000 and 100,000 brushes in one model
// (see bench_level.hpp), reads and assembles each, and prints the CPU time of apply_smooth
// alone with the number of vertex entries it smoothed.
//
//   smooth_bench             all three sizes
//   smooth_bench 200000      one level of that many brushes

#include "app/settings.hpp"
#include "bench_level.hpp"
#include "export/model/assembly.hpp"
#include "export/model/smoothing.hpp"
#include "formats/map_reader.hpp"
#include "platform/text.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

namespace fs = std::filesystem;

double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void run_one(int brushes) {
    const fs::path folder =
        fs::temp_directory_path() / ("brushcast_smooth_bench_" + std::to_string(brushes));
    fs::remove_all(folder);
    fs::create_directories(folder);
    bench::write_textures(folder);
    brushcast::Settings settings;
    settings.autocompile = false;
    brushcast::MapReader reader(
        folder / "bench.map", folder,
        brushcast::make_level_textures(folder / "bench.map", folder, settings),
        bench::level_text(brushes));
    brushcast::ModelMap models = brushcast::prepare_models("bench", reader, settings);
    std::size_t entries = 0;
    for (const brushcast::RawModel& model : models) {
        entries += 3 * model.polygons.size();
    }
    const double start = cpu_seconds();
    brushcast::apply_smooth(models);
    const double seconds = cpu_seconds() - start;
    std::printf("%8d brushes in one model  %9zu vertex entries  smoothing %6.3f s cpu "
                "(%5.1f ns/entry)\n",
                brushes, entries, seconds, 1e9 * seconds / static_cast<double>(entries));
    std::fflush(stdout);
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 1) {
            run_one(static_cast<int>(brushcast::parse_integer(argv[1])));
            return 0;
        }
        for (const int brushes : {25000, 50000, 100000}) {
            run_one(brushes);
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "smooth_bench: " << error.what() << "\n";
        return 1;
    }
}
