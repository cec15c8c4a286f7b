#pragma once
// The export driver: takes a parsed level through model assembly, smoothing, chrome
// renaming, the .smd and .qc writers and the compile step.

#include "export/export_options.hpp"
#include "export/model/raw_model.hpp"
#include "formats/base_reader.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace brushcast {

// What a run wrote.
struct WrittenSizes {
    std::size_t models = 0;     // with their .smd and .qc files
    std::size_t body_parts = 0; // .smd files
    std::size_t triangles = 0;  // in the .smd files, after tile cuts
    std::size_t textures = 0;   // distinct texture names
};

struct ExportRun {
    // 0 when models were prepared and every compile that ran succeeded, 1 when there was no
    // model, otherwise the sum of the failed compiles' results.
    int result = 0;
    WrittenSizes written;
    std::size_t not_compiled = 0; // models, with autocompile
    std::size_t previews = 0;     // pictures written beside compiled models
};

[[nodiscard]] ExportRun export_models(const std::string& filename,
                                      const std::filesystem::path& outputdir, BaseReader& reader,
                                      const ExportOptions& options);

// The result of export_models alone.
[[nodiscard]] int process_models(const std::string& filename,
                                 const std::filesystem::path& outputdir, BaseReader& reader,
                                 const ExportOptions& options);

} // namespace brushcast
