#include "app/pipeline.hpp"

#include "formats/base_classes.hpp"
#include "platform/errors.hpp"

#include <array>
#include <string_view>

namespace brushcast {

namespace {

constexpr std::array<std::string_view, 4> SUPPORTED_EXTENSIONS{".map", ".rmf", ".jmf", ".obj"};

} // namespace

std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                        const std::filesystem::path& /*input*/,
                                        const std::filesystem::path& /*outputdir*/,
                                        const Settings& /*settings*/) {
    for (const auto supported : SUPPORTED_EXTENSIONS) {
        if (extension == supported) {
            throw Error("Reading " + extension + " files is not supported in this build");
        }
    }
    return nullptr;
}

int run_export(const std::string& /*filename*/, const std::filesystem::path& /*outputdir*/,
               BaseReader& /*reader*/, const Settings& /*settings*/) {
    throw Error("Model export is not supported in this build");
}

void run_map_rewrite(const std::filesystem::path& /*input*/, BaseReader& /*reader*/,
                     const Settings& /*settings*/) {
    throw Error("Map rewriting is not supported in this build");
}

} // namespace brushcast
