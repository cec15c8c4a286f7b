#pragma once
// Chrome renaming: the stock engine draws textures named with "chrome" as reflective, so a
// model may rename them ("CHRM") to keep them plain.

#include "export/model/raw_model.hpp"

#include <filesystem>
#include <string_view>

namespace brushcast {

// For each model that renames chrome: every texture whose upper-cased name holds "CHROME"
// gets that name with "CHRM" in its place, backed by a copy of its image (an existing
// image under the new name is kept). The model's masked texture names follow, so that the
// .qc names what the polygons use.
void rename_chrome(ModelMap& models, const std::filesystem::path& outputdir);

} // namespace brushcast
