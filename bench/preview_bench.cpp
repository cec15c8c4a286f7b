// Model pictures (--preview): generates a level of props of 100 brushes each (the "props"
// level of convert_bench: cubes, wedges and cylinders in five textures), writes their models
// with the built-in writer, and then draws each model's picture several times. Prints, per
// model, its triangles and the least CPU milliseconds of a picture (reading the .mdl,
// drawing, PNG encoding and writing the file), split into drawing and the PNG, and the mean
// and the largest over the models. With the SDK compiler's reference models at
// ../shared/fixtures/studiomdl (from the build folder's source tree) they are measured too.
//
//   preview_bench [brushes]     a level of that many brushes (default 2,000: 20 props)

#include "app/settings.hpp"
#include "bench_level.hpp"
#include "export/process_models.hpp"
#include "formats/map_reader.hpp"
#include "platform/byte_reader.hpp"
#include "platform/logger.hpp"
#include "platform/text.hpp"
#include "preview/mdl_reader.hpp"
#include "preview/model_picture.hpp"
#include "preview/model_preview.hpp"
#include "preview/png_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 7;

double cpu_ms() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The least CPU milliseconds of `RUNS` calls.
template <class Work> double least_ms(Work&& work) {
    double least = 1e30;
    for (int run = 0; run < RUNS; ++run) {
        const double start = cpu_ms();
        work();
        least = std::min(least, cpu_ms() - start);
    }
    return least;
}

std::size_t triangles_of(const brushcast::MdlFile& file) {
    std::size_t count = 0;
    for (const brushcast::MdlModel& model : file.models) {
        for (const brushcast::MdlMesh& mesh : model.meshes) {
            count += mesh.triangles.size();
        }
    }
    return count;
}

struct Totals {
    double sum = 0.0;
    double most = 0.0;
    int models = 0;
};

void measure(const fs::path& model, Totals& totals) {
    const std::vector<std::uint8_t> bytes = brushcast::read_file_bytes(model);
    const brushcast::MdlFile file = brushcast::read_mdl_file(bytes);
    const brushcast::Picture picture = brushcast::draw_model_picture(file);
    const double whole = least_ms([&] { (void)brushcast::write_model_preview(model); });
    const double draw =
        least_ms([&] { (void)brushcast::draw_model_picture(brushcast::read_mdl_file(bytes)); });
    const double png = least_ms([&] { (void)brushcast::encode_png(picture); });
    std::printf("%-40s %6zu triangles  picture %6.2f ms  (draw %5.2f, PNG %5.2f)\n",
                model.filename().string().c_str(), triangles_of(file), whole, draw, png);
    totals.sum += whole;
    totals.most = std::max(totals.most, whole);
    ++totals.models;
}

// The level's props written as models with -a -m builtin; returns their files.
std::vector<fs::path> write_props(int brushes, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path map = folder / "bench.map";
    std::ofstream(map, std::ios::binary) << bench::level_text(brushes, false, true);
    bench::write_textures(folder / "out");
    brushcast::Settings settings;
    settings.autocompile = true;
    settings.builtin_writer = true;
    settings.fit_limits = true;
    brushcast::MapReader reader(map, folder / "out",
                                brushcast::make_level_textures(map, folder / "out", settings));
    if (brushcast::process_models("bench", folder / "out", reader, settings) != 0) {
        throw std::runtime_error("the props were not written");
    }
    std::vector<fs::path> models;
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        if (entry.path().extension() == ".mdl") {
            models.push_back(entry.path());
        }
    }
    std::sort(models.begin(), models.end());
    return models;
}

} // namespace

int main(int argc, char** argv) {
    try {
        static std::ostream quiet(nullptr);
        brushcast::set_pre_setup_stream(&quiet); // the runs' log lines would be timed
        const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
        const int brushes =
            arguments.empty() ? 2000 : static_cast<int>(brushcast::parse_integer(arguments[0]));
        const fs::path folder = fs::temp_directory_path() / "brushcast_preview_bench";
        Totals totals;
        for (const fs::path& model : write_props(brushes, folder)) {
            measure(model, totals);
        }
        const fs::path references =
            fs::path(BRUSHCAST_SOURCE_DIR) / ".." / "shared" / "fixtures" / "studiomdl";
        if (fs::is_directory(references)) {
            for (const auto& entry : fs::recursive_directory_iterator(references)) {
                if (entry.path().extension() == ".mdl") {
                    const fs::path copy = folder / entry.path().filename();
                    fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
                    measure(copy, totals);
                }
            }
        }
        std::printf("%d pictures of %d × %d: mean %.2f ms, most %.2f ms of CPU each (least of "
                    "%d runs)\n",
                    totals.models, brushcast::PREVIEW_SIZE, brushcast::PREVIEW_SIZE,
                    totals.sum / totals.models, totals.most, RUNS);
        fs::remove_all(folder);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
