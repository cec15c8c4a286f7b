#include "app/pipeline.hpp"

#include "export/export.hpp"
#include "export/map_rewrite.hpp"
#include "formats/base_classes.hpp"
#include "formats/jmf_reader.hpp"
#include "formats/map_reader.hpp"
#include "formats/obj_reader.hpp"
#include "formats/rmf_reader.hpp"
#include "platform/errors.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <system_error>

namespace brushcast {

namespace {

// A level's scene takes about fourteen times the bytes of its Valve-220 text; the reserve
// is only address space until used, so it errs on the large side. Fitting models to the
// stock compiler adds moved and cut copies of the triangles and the body parts' tables.
constexpr std::uintmax_t SCENE_BYTES_PER_FILE_BYTE = 16;
constexpr std::uintmax_t FITTED_SCENE_BYTES_PER_FILE_BYTE = 24;
// Below this the page faults of the scene cost a few milliseconds at most.
constexpr std::uintmax_t RESERVE_FROM = std::uintmax_t{64} << 20;

} // namespace

void prepare_heap(const std::filesystem::path& input, const Settings& settings) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(input, error);
    if (error || size < RESERVE_FROM / SCENE_BYTES_PER_FILE_BYTE) {
        return;
    }
    const std::uintmax_t factor =
        settings.fit_limits ? FITTED_SCENE_BYTES_PER_FILE_BYTE : SCENE_BYTES_PER_FILE_BYTE;
    // reserve_heap keeps to a sane maximum; this only keeps the product in range.
    const std::uintmax_t bounded = std::min<std::uintmax_t>(size, std::uintmax_t{1} << 32);
    reserve_heap(static_cast<std::size_t>(bounded * factor));
}

std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                        const std::filesystem::path& input,
                                        const std::filesystem::path& outputdir,
                                        const Settings& settings) {
    prepare_heap(input, settings);
    if (extension == ".obj") {
        return std::make_unique<ObjReader>(input, outputdir, settings);
    }
    if (extension == ".rmf") {
        return std::make_unique<RmfReader>(input, outputdir, settings);
    }
    if (extension == ".jmf") {
        return std::make_unique<JmfReader>(input, outputdir, settings);
    }
    if (extension == ".map") {
        return std::make_unique<MapReader>(input, outputdir, settings);
    }
    return nullptr;
}

int run_export(const std::string& filename, const std::filesystem::path& outputdir,
               BaseReader& reader, const Settings& settings) {
    return process_models(filename, outputdir, reader, settings);
}

void run_map_rewrite(const std::filesystem::path& input, BaseReader& reader,
                     const Settings& settings) {
    rewrite_map(input, reader, settings);
}

} // namespace brushcast
