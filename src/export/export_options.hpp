#pragma once
// What the export needs to know of a run. The application settles the values (its defaults
// included) and hands them over; the zero values here only mean "not set".

#include <filesystem>
#include <optional>
#include <string>

namespace brushcast {

struct CompileOptions {
    std::optional<std::filesystem::path> studiomdl; // the model compiler
    bool builtin_writer = false;       // write each .mdl in process instead of starting a compiler
    double timeout = 0.0;              // seconds per compile
    std::filesystem::path config_file; // where "studiomdl" is set, for advice
};

struct ExportOptions : CompileOptions {
    std::filesystem::path output_dir{"."}; // as set: for model keys under in-map compilation
    bool mapcompile = false;
    bool autocompile = false;
    double smoothing = 0.0; // degrees; 0 leaves the normals as they are
    bool renamechrome = false;
    // Write a model that is too large for the stock GoldSrc compiler as several body parts.
    bool fit_limits = false;
    // Draw "{model}.png" beside each .mdl that a compile wrote.
    bool preview = false;
    // The .qc options.
    std::string qc_outputname;
    double qc_scale = 0.0;
    double qc_gamma = 0.0;
    std::string qc_offset;
    double qc_rotate = 0.0;
};

} // namespace brushcast
