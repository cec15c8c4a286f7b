#pragma once
// The export driver: takes a parsed level through model assembly, smoothing, chrome
// renaming, the .smd and .qc writers and the compile step.

#include "app/settings.hpp"
#include "export/raw_model.hpp"
#include "formats/base_classes.hpp"

#include <filesystem>
#include <string>

namespace brushcast {

// 0 when models were prepared and every compile that ran succeeded, 1 when there was no
// model, otherwise the sum of the failed compiles' results.
[[nodiscard]] int process_models(const std::string& filename,
                                 const std::filesystem::path& outputdir, BaseReader& reader,
                                 const Settings& settings);

// For each model that renames chrome: every texture whose upper-cased name holds "CHROME"
// gets that name with "CHRM" in its place, backed by a copy of its image (an existing
// image under the new name is kept). The model's masked texture names follow, so that the
// .qc names what the polygons use.
void rename_chrome(ModelMap& models, const std::filesystem::path& outputdir);

} // namespace brushcast
