#pragma once
// Model assembly: groups the brushes of a parsed level into the models to export, and
// writes back into the entities the keys that the map rewrite reads ("model", "origin";
// "wad" and "_note" on the worldspawn of inputs other than .map).

#include "export/export_options.hpp"
#include "export/model/raw_model.hpp"
#include "formats/base_reader.hpp"

#include <string>

namespace brushcast {

// `filename` is the model base name (the input file's stem). Creates the model folders
// under the reader's output directory. Entity values that would become file names or
// script lines ("outname", "subdir", "qc_flags", masked texture names) are refused with an
// Error when they hold control characters or, for names, lead out of the output directory.
[[nodiscard]] ModelMap prepare_models(const std::string& filename, BaseReader& reader,
                                      const ExportOptions& options);

} // namespace brushcast
