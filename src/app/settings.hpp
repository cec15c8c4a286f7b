#pragma once
// The settled configuration of one run. ConfigUtil builds it once from config.ini and the
// command line; each layer below reads only its own part (the texture search, the export
// options), and tests build their own.

#include "export/export_options.hpp"
#include "textures/texture_source.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

struct Settings : TextureSearch, ExportOptions {
    // Starts from the defaults of every setting.
    Settings();

    std::optional<std::string> input; // the positional argument, as given
    bool output_dir_given = false;    // with -o; otherwise from "output directory" in config.ini
    bool force_rmf = false;
    bool force_jmf = false;
    bool autoexit = false;
    // --preview-only: the models to draw; the run converts nothing when there are any.
    std::vector<std::filesystem::path> preview_only;
};

} // namespace brushcast
