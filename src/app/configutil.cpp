#include "app/configutil.hpp"

#include "app/defaults.hpp"
#include "app/settings.hpp"
#include "geometry/degrees.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/text_file.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>

namespace brushcast {

namespace {

const Logger logger{"configutil"};

constexpr std::string_view DUPLICATE_KEY_HINT =
    "If using wad_list in config.ini, make sure each consequtive line is left-aligned with the "
    "first line.\n";

// A default as config.ini writes it: "yes"/"no", whole numbers, reals as "60.0", texts.
std::string value_text(const DefaultValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag ? "yes" : "no";
    }
    if (const long long* whole = std::get_if<long long>(&value)) {
        return std::to_string(*whole);
    }
    if (const double* real = std::get_if<double>(&value)) {
        return float_text(*real);
    }
    return std::string(std::get<std::string_view>(value));
}

// A key of the section, or its fallback from the table of defaults when the section (and
// [default]) lack it.
bool flag_or_default(const IniDocument& ini, std::string_view section, std::string_view key) {
    return ini.get_boolean(section, key).value_or(config_fallback<bool>(key));
}

long long integer_or_default(const IniDocument& ini, std::string_view section,
                             std::string_view key) {
    return ini.get_integer(section, key).value_or(config_fallback<long long>(key));
}

double real_or_default(const IniDocument& ini, std::string_view section, std::string_view key) {
    return ini.get_real(section, key).value_or(config_fallback<double>(key));
}

std::string text_or_default(const IniDocument& ini, std::string_view section,
                            std::string_view key) {
    return ini.get(section, key).value_or(std::string(config_fallback<std::string_view>(key)));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FileNotFoundError("Could not open " + to_native(path));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool given(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// "builtin" (ASCII case-blind) asks for the built-in model writer instead of a compiler; a
// file of that name is reached as "./builtin".
bool names_builtin_writer(std::string_view setting) {
    return ascii_lower(setting) == "builtin";
}

// A number option counts only when given and not 0.
template <typename Number> std::optional<Number> non_zero(const std::optional<Number>& value) {
    return value && *value != 0 ? value : std::nullopt;
}

// (270 + degrees) taken into [0, 360).
double settle_rotation(double degrees) {
    return turned_degrees(BASE_ROTATION, degrees);
}

// Pieces of the "wad list" value: trailing blanks and commas dropped, line breaks removed,
// split at commas, empty pieces dropped, the rest kept untrimmed.
std::vector<std::filesystem::path> wad_list_from_value(std::string value) {
    while (!value.empty() && (is_space(value.back()) || value.back() == ',')) {
        value.pop_back();
    }
    std::erase(value, '\n');
    std::vector<std::filesystem::path> paths;
    for (const auto piece : split(value, ',')) {
        if (!piece.empty()) {
            paths.push_back(to_path(piece));
        }
    }
    return paths;
}

} // namespace

ConfigUtil::ConfigUtil(std::filesystem::path filepath, const std::vector<std::string>& arguments,
                       std::ostream& error_stream)
    : filepath_(std::move(filepath)), error_stream_(error_stream),
      parser_(PROGRAM_NAME, DESCRIPTION, VERSION) {
    try {
        build(arguments);
    } catch (const std::exception& error) {
        logger.error_with_trace("Config file parsing failed.", error);
        if (dynamic_cast<const DuplicateKeyError*>(&error) != nullptr) {
            logger.info(DUPLICATE_KEY_HINT);
        }
        throw;
    }
}

IniDocument ConfigUtil::default_configini() {
    IniDocument doc;
    for (const ConfigKey& entry : CONFIG_KEYS) {
        if (std::holds_alternative<std::monostate>(entry.written)) {
            continue;
        }
        if (!doc.has_section(entry.section)) {
            doc.add_section(entry.section);
        }
        doc.set(entry.section, entry.key, value_text(entry.written));
    }
    return doc;
}

void ConfigUtil::app_exit(int status, std::string_view message) {
    if (!message.empty()) {
        error_stream_ << message;
        if (!message.ends_with('\n')) {
            error_stream_ << '\n'; // the shell's prompt starts on a line of its own
        }
        error_stream_.flush();
    }
    exit_status_ = status;
}

void ConfigUtil::build(const std::vector<std::string>& arguments) {
    load_configini();
    ParsedCommandLine parsed = parser_.parse(arguments);
    if (parsed.early_output) {
        early_output_ = std::move(parsed.early_output);
        return;
    }
    args_ = std::move(parsed.args);
    read_configs();
}

void ConfigUtil::load_configini() {
    std::error_code error;
    if (std::filesystem::exists(filepath_, error)) {
        configini_ = IniDocument::parse(read_file(filepath_), to_native(filepath_));
        return;
    }
    configini_ = default_configini();
    try {
        TextFile out(filepath_);
        out.write(configini_.text());
        out.close();
    } catch (const Error& failed) {
        throw ConfigError(failed.what(), failed.where()); // still a configuration failure
    }
}

// The settling steps in their order; a key of config.ini is read only when its step needs it.
void ConfigUtil::read_configs() {
    settle_game_config();
    settle_paths();
    settle_run_options();
    settle_qc();
    Settings& s = settings_;
    s.renamechrome =
        args_.renamechrome || flag_or_default(configini_, s.game_config, "rename chrome");
    // The parts of mod_path, read only when it can be formed.
    if (!s.game_config.empty() && s.steamdir) {
        s.game_name = text_or_default(configini_, s.game_config, "game");
        s.mod_name = text_or_default(configini_, s.game_config, "mod");
    }
}

// The game section: -g, else "game config" of [default], else "default"; it must exist.
void ConfigUtil::settle_game_config() {
    Settings& s = settings_;
    if (given(args_.game_config)) {
        s.game_config = argument_text(*args_.game_config);
    } else {
        s.game_config = text_or_default(configini_, IniDocument::DEFAULT_SECTION, "game config");
    }
    if (!configini_.has_section(s.game_config)) {
        std::vector<std::string> sections;
        for (const std::string& name : configini_.section_names()) {
            sections.push_back("[" + name + "]");
        }
        throw ConfigError("game config '" + s.game_config + "' has no section [" + s.game_config +
                          "] in " + to_native(filepath_) + "; its sections are " +
                          comma_list(sections));
    }
}

// Steam folder, input, output folder, in-map compilation switches, compiler and wad list.
void ConfigUtil::settle_paths() {
    Settings& s = settings_;
    const std::string& section = s.game_config;
    if (const auto steam = configini_.get(section, "steam directory"); given(steam)) {
        s.steamdir = to_path(*steam);
    }
    if (args_.input) {
        s.input = argument_text(*args_.input);
        input_path_ = argument_path(*args_.input);
    }
    if (given(args_.output)) {
        s.output_dir = argument_path(*args_.output);
        s.output_dir_given = true;
    } else if (const auto output = configini_.get(section, "output directory"); given(output)) {
        s.output_dir = to_path(*output);
    }
    s.mapcompile = args_.mapcompile;
    s.force_rmf = args_.force_rmf;
    s.force_jmf = args_.force_jmf;
    if (given(args_.studiomdl)) {
        s.builtin_writer = names_builtin_writer(argument_text(*args_.studiomdl));
        s.studiomdl =
            s.builtin_writer ? std::nullopt : std::optional(argument_path(*args_.studiomdl));
    } else if (const auto studiomdl = configini_.get(section, "studiomdl"); given(studiomdl)) {
        s.builtin_writer = names_builtin_writer(*studiomdl);
        s.studiomdl = s.builtin_writer ? std::nullopt : std::optional(to_path(*studiomdl));
    }
    s.wad_list = read_wad_list();
    s.config_file = filepath_;
}

// Wad cache, smoothing, autocompile, timeout, autoexit, previews. A command-line number that is
// absent or 0 hands over to config.ini; a given one, or a given flag, wins and its key is then not
// read.
void ConfigUtil::settle_run_options() {
    Settings& s = settings_;
    const std::string& section = s.game_config;
    if (const auto cache = non_zero(args_.wad_cache)) {
        s.wad_cache = *cache;
    } else {
        s.wad_cache = integer_or_default(configini_, section, "wad cache");
    }
    if (const auto smoothing = non_zero(args_.smoothing)) {
        s.smoothing = *smoothing;
    } else {
        s.smoothing = real_or_default(configini_, section, "smoothing threshold");
    }
    s.autocompile = args_.autocompile || flag_or_default(configini_, section, "autocompile");
    if (const auto timeout = non_zero(args_.timeout)) {
        s.timeout = *timeout;
    } else {
        s.timeout = real_or_default(configini_, section, "timeout");
    }
    s.autoexit = s.mapcompile || args_.autoexit || flag_or_default(configini_, section, "autoexit");
    s.preview = args_.preview || flag_or_default(configini_, section, "preview");
    for (const std::string& model : args_.preview_only) {
        s.preview_only.push_back(argument_path(model));
    }
}

// The .qc options: command line only, but for fit limits, which the game section may set.
void ConfigUtil::settle_qc() {
    Settings& s = settings_;
    s.fit_limits = args_.fit_limits || flag_or_default(configini_, s.game_config, "fit limits");
    s.qc_outputname = given(args_.outputname) ? argument_text(*args_.outputname) : "";
    s.qc_scale = non_zero(args_.scale).value_or(DEFAULT_SCALE);
    s.qc_gamma = non_zero(args_.gamma).value_or(DEFAULT_GAMMA);
    if (args_.offset) {
        const auto& [x, y, z] = *args_.offset;
        s.qc_offset = argument_text(x + " " + y + " " + z);
    }
    if (const auto rotate = non_zero(args_.rotate)) {
        s.qc_rotate = settle_rotation(*rotate);
    }
}

// From the file that -w names, one path per non-empty line (leading blanks kept); otherwise
// from the "wad list" key.
std::vector<std::filesystem::path> ConfigUtil::read_wad_list() const {
    if (!given(args_.wad_list)) {
        return wad_list_from_value(text_or_default(configini_, settings_.game_config, "wad list"));
    }
    const std::string text = read_file(argument_path(*args_.wad_list));
    std::vector<std::filesystem::path> paths;
    for (const auto line : split_lines(text)) {
        if (const auto kept = trim_right(line); !kept.empty()) {
            paths.push_back(to_path(kept));
        }
    }
    return paths;
}

} // namespace brushcast
