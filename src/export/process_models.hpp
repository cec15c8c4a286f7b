#pragma once
// The export driver: takes a parsed level through model assembly, smoothing, chrome
// renaming, the .smd and .qc writers and the compile step.

#include "export/export_options.hpp"
#include "export/raw_model.hpp"
#include "formats/base_reader.hpp"

#include <filesystem>
#include <string>

namespace brushcast {

// 0 when models were prepared and every compile that ran succeeded, 1 when there was no
// model, otherwise the sum of the failed compiles' results.
[[nodiscard]] int process_models(const std::string& filename,
                                 const std::filesystem::path& outputdir, BaseReader& reader,
                                 const ExportOptions& options);

} // namespace brushcast
