#include "app/pipeline.hpp"

#include "export/export.hpp"
#include "formats/base_classes.hpp"
#include "formats/map_reader.hpp"
#include "platform/errors.hpp"

#include <array>
#include <string_view>

namespace brushcast {

namespace {

constexpr std::array<std::string_view, 4> SUPPORTED_EXTENSIONS{".map", ".rmf", ".jmf", ".obj"};

} // namespace

std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                        const std::filesystem::path& input,
                                        const std::filesystem::path& outputdir,
                                        const Settings& settings) {
    if (extension == ".map") {
        return std::make_unique<MapReader>(input, outputdir, settings);
    }
    for (const auto supported : SUPPORTED_EXTENSIONS) {
        if (extension == supported) {
            throw Error("Reading " + extension + " files is not supported in this build");
        }
    }
    return nullptr;
}

int run_export(const std::string& filename, const std::filesystem::path& outputdir,
               BaseReader& reader, const Settings& settings) {
    return process_models(filename, outputdir, reader, settings);
}

void run_map_rewrite(const std::filesystem::path& /*input*/, BaseReader& /*reader*/,
                     const Settings& /*settings*/) {
    throw Error("Map rewriting is not supported in this build");
}

} // namespace brushcast
