#pragma once
// The settled configuration of one run. ConfigUtil builds it once from config.ini and the
// command line; every other unit reads it through a const reference, and tests build their
// own.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

struct Settings {
    std::optional<std::string> input; // the positional argument, as given
    std::filesystem::path output_dir{"."};
    bool output_dir_given = false; // with -o; otherwise from "output directory" in config.ini
    bool mapcompile = false;
    bool force_rmf = false;
    bool force_jmf = false;
    std::string game_config;
    std::optional<std::filesystem::path> steamdir;
    std::optional<std::filesystem::path> studiomdl;
    std::vector<std::filesystem::path> wad_list;
    long long wad_cache = 10;
    double smoothing = 60.0;
    bool autocompile = true;
    double timeout = 60.0;
    bool autoexit = false;
    std::string qc_outputname;
    double qc_scale = 1.0;
    double qc_gamma = 1.8;
    std::string qc_offset{"0 0 0"};
    double qc_rotate = 270.0;
    bool renamechrome = false;
    // Write a model that is too large for the stock GoldSrc compiler as several body parts.
    bool fit_limits = false;

    // Keys "game" and "mod" of the selected game section ("" when absent); mod_path is
    // derived from them.
    std::string game_name;
    std::string mod_name;

    // steamdir / "steamapps/common" / game / mod; unset without a game config or Steam
    // folder. Whether it exists is the caller's test.
    [[nodiscard]] std::optional<std::filesystem::path> mod_path() const;
};

} // namespace brushcast
