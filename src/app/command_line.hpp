#pragma once
// The command line: one table of options drives both parsing and the help text. Errors never
// end the program: they throw ConfigError naming the option and the problem, and --help and
// --version come back as text for the caller to print before it ends with status 0.

#include "app/defaults.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brushcast {

// The parsed command line, one field per option: unset or false when the option is absent
// (gamma, which no key of config.ini backs, has its default), so that config.ini's key can
// take effect then.
struct Args {
    std::optional<std::string> input;
    std::optional<std::string> output;
    bool mapcompile = false;
    bool force_rmf = false;
    bool force_jmf = false;
    std::optional<std::string> game_config;
    std::optional<std::string> studiomdl;
    std::optional<std::string> wad_list;
    std::optional<long long> wad_cache;
    std::optional<double> smoothing;
    bool autocompile = false;
    std::optional<double> timeout;
    bool autoexit = false;
    std::optional<std::string> outputname;
    std::optional<double> scale;
    std::optional<double> gamma = DEFAULT_GAMMA;
    std::optional<std::array<std::string, 3>> offset;
    std::optional<double> rotate;
    bool fit_limits = false;
    bool renamechrome = false;
    bool preview = false;
    std::vector<std::string> preview_only; // models to draw; empty when not given
};

// Where an option stores its value; the field's type decides how many values it takes and
// how they are read (flag, text, integer, real, three texts, one or more texts).
using ArgsField = std::variant<std::monostate, bool Args::*, std::optional<std::string> Args::*,
                               std::optional<long long> Args::*, std::optional<double> Args::*,
                               std::optional<std::array<std::string, 3>> Args::*,
                               std::vector<std::string> Args::*>;

enum class OptionRole { Positional, Help, Version, Store };

struct OptionDef {
    OptionRole role;
    std::string_view short_name; // "-a", or empty
    std::string_view long_name;  // "--autocompile"; the positional's name for the positional
    ArgsField field;
    std::string_view metavar; // value placeholder in the help text; empty shows none
    std::string_view section; // help section title
    std::string_view help;    // "%(default)s" stands for the option's default
    bool exclusive = false;   // the options so marked exclude each other
    // The key of config.ini that takes effect while the option is absent (or 0); its
    // fallback is the default the help text shows.
    std::string_view config_key = {};
};

// What parsing asks of the caller.
struct ParsedCommandLine {
    Args args;
    // Help or version text: print it to standard output and end with status 0.
    std::optional<std::string> early_output;
};

class CommandLineParser {
public:
    CommandLineParser(std::string_view prog, std::string_view description,
                      std::string_view version);

    // `arguments` excludes the program name. Throws ConfigError on any command-line error.
    [[nodiscard]] ParsedCommandLine parse(const std::vector<std::string>& arguments) const;

    [[nodiscard]] std::string usage_text() const;
    // Usage, description and every section of the table, ending with a newline.
    [[nodiscard]] std::string help_text() const;
    // "{prog} {version}\n".
    [[nodiscard]] std::string version_text() const;

    [[nodiscard]] static const std::vector<OptionDef>& options();

private:
    std::string prog_;
    std::string description_;
    std::string version_;
};

} // namespace brushcast
