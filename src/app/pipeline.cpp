#include "app/pipeline.hpp"

#include "export/export.hpp"
#include "export/map_rewrite.hpp"
#include "formats/base_classes.hpp"
#include "formats/jmf_reader.hpp"
#include "formats/map_reader.hpp"
#include "formats/obj_reader.hpp"
#include "formats/rmf_reader.hpp"
#include "platform/errors.hpp"

namespace brushcast {

std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                        const std::filesystem::path& input,
                                        const std::filesystem::path& outputdir,
                                        const Settings& settings) {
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
