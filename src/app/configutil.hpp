#pragma once
// The one configuration of a run, built from config.ini beside the executable (created with
// the default content when missing, never rewritten) and the command line. A command-line
// value wins, then the selected game section of config.ini (which inherits "default"), then
// a built-in fallback. Built once before logging exists; afterwards only read, except for
// the exit status that app_exit records.

#include "app/command_line.hpp"
#include "app/ini.hpp"
#include "app/settings.hpp"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

class ConfigUtil {
public:
    static constexpr std::string_view VERSION = BRUSHCAST_VERSION; // the project's, from the build
    static constexpr std::string_view PROGRAM_NAME = "Brushcast";
    static constexpr std::string_view DESCRIPTION =
        "Converts a .map/.rmf/.jmf or J.A.C.K .obj into goldsrc .smd files for model creation.";

    // `filepath` is config.ini beside the executable; `arguments` the command line without
    // the program name (UTF-8 on Windows, see platform/console.hpp); `error_stream` receives
    // the messages of app_exit. Throws on any error in config.ini or on the command line,
    // after logging "Config file parsing failed." with its trace.
    ConfigUtil(std::filesystem::path filepath, const std::vector<std::string>& arguments,
               std::ostream& error_stream);

    // The default content of config.ini, as written when the file is missing.
    [[nodiscard]] static IniDocument default_configini();

    // Set when the command line asked for --help or --version: print this text to standard
    // output and end with status 0. The settings then keep their initial values.
    [[nodiscard]] const std::optional<std::string>& early_output() const noexcept {
        return early_output_;
    }

    [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
    // The input argument as a path, built from the argument text without loss (the text in
    // settings().input is for messages).
    [[nodiscard]] const std::optional<std::filesystem::path>& input_path() const noexcept {
        return input_path_;
    }
    [[nodiscard]] std::optional<std::filesystem::path> mod_path() const {
        return settings_.mod_path();
    }
    [[nodiscard]] const std::filesystem::path& filepath() const noexcept { return filepath_; }
    [[nodiscard]] std::string help_text() const { return parser_.help_text(); }

    // Writes `message` (when not empty) to the error stream, ended with a newline, and records
    // `status` as the run's exit status. Does not end anything itself: the caller returns, and
    // the driver's end steps still run.
    void app_exit(int status = 0, std::string_view message = "");
    // The status app_exit recorded, 0 when it was not called.
    [[nodiscard]] int exit_status() const noexcept { return exit_status_; }
    // When the run started: when the configuration was built.
    [[nodiscard]] std::chrono::steady_clock::time_point started() const noexcept {
        return started_;
    }

private:
    void build(const std::vector<std::string>& arguments);
    void load_configini();
    void read_configs();
    void settle_game_config();
    void settle_paths();
    void settle_run_options();
    void settle_qc();
    [[nodiscard]] std::vector<std::filesystem::path> read_wad_list() const;

    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::filesystem::path filepath_;
    std::ostream& error_stream_;
    IniDocument configini_;
    CommandLineParser parser_;
    Args args_;
    Settings settings_;
    std::optional<std::filesystem::path> input_path_;
    std::optional<std::string> early_output_;
    int exit_status_ = 0;
};

} // namespace brushcast
