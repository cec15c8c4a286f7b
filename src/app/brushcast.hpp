#pragma once
// The entry unit: builds the configuration, sets up logging, runs one conversion through
// `main` inside the top-level handler, pauses and ends with an exit status. Everything the
// program touches outside itself comes through ProgramEnvironment, so tests run whole
// programs in-process.

#include "app/configutil.hpp"
#include "app/settings.hpp"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace brushcast {

struct ProgramEnvironment {
    std::filesystem::path executable_dir; // config.ini and logs/ live here
    std::istream& in;                     // one line is read for the pause
    std::ostream& out;                    // log records, help, version, the pause prompt
    std::ostream& err;                    // exit messages, errors before logging is set up
    std::string debug;                    // the DEBUG environment variable ("" when unset)
};

// Runs the program once. `arguments` excludes the program name (UTF-8 on Windows, see
// platform/console.hpp). Returns the exit status: 0 normal end, --help, --version or a
// missing texture image; 1 any other error; 2 no input named; 3 failed in-map compilation.
// Never throws for the program's own errors.
[[nodiscard]] int run_program(const std::vector<std::string>& arguments, ProgramEnvironment& env);

// The run driver: settles the input, the output directory and the reader, exports, and with
// --mapcompile rewrites the map. Ends early through config.app_exit (then returns) or by
// throwing; `out` receives the help text when no input is named.
void main(ConfigUtil& config, std::ostream& out);

// The top-level handler around `body`: a MissingTextureException becomes a WARNING and
// status 3; any other error an ERROR record (its trace goes to the log file only) and
// app_exit(1, its text), so that standard error shows the message once.
void run_guarded(ConfigUtil& config, const std::function<void()>& body);

// The output directory of a run: the input's folder joined with the output folder setting,
// or with --mapcompile the mod folder's "models" joined with it (the mod folder must exist).
// Joining follows the platform: an absolute right part replaces the left; on Windows a
// rooted right part without a drive keeps the left part's drive.
[[nodiscard]] std::filesystem::path output_directory(const std::filesystem::path& input_path,
                                                     const Settings& settings);

} // namespace brushcast
