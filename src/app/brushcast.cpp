#include "app/brushcast.hpp"

#include "app/scene_heap.hpp"
#include "app/settings.hpp"
#include "export/model/output_setting.hpp"
#include "export/process_models.hpp"
#include "export/toolchain/map_rewrite.hpp"
#include "export/toolchain/model_budget.hpp"
#include "formats/level_readers.hpp"
#include "formats/scene.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "preview/model_preview.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <utility>

namespace brushcast {

namespace {

const Logger logger{"brushcast"};

constexpr std::string_view PAUSE_PROMPT = "Press Enter to exit...";

// The input's folder joined with "{stem}{suffix}".
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    return path.parent_path() / to_path(path_stem(path) + std::string(suffix));
}

// Where the output folder is set, for messages about it, and why `dir` may not be made: a
// folder right at the root (the default "/converted") is one that a normal user may not be
// allowed to create; one below a missing folder cannot be made (one level only).
std::string output_setting_text(const ConfigUtil& config, const std::filesystem::path& dir) {
    const Settings& settings = config.settings();
    std::string text = settings.output_dir_given ? std::string("the folder is set with -o")
                                                 : "the folder is set by \"output directory\" in " +
                                                       to_native(config.filepath());
    const std::filesystem::path parent = dir.parent_path();
    if (parent == dir.root_path()) {
        const bool rooted = settings.output_dir.has_root_directory();
        text += "; " + to_native(rooted ? settings.output_dir : dir) + " is a folder at " +
                std::string(driveless_root_place()) +
                ", which a normal user may not be allowed to create";
    } else if (!path_exists(parent)) {
        text += "; the folder above it, " + to_native(parent) + ", does not exist";
    }
    return text;
}

// The output directory's place inside an existing mod folder under --mapcompile.
std::filesystem::path mod_models_folder(const Settings& settings) {
    return std::filesystem::path("models") / mapcompile_output_setting(settings.output_dir);
}

// The output directory made where it is missing. Under --mapcompile the mod folder exists
// (output_directory checks it) and its models folder and the setting's folders are made as
// the editors' compilers make them; elsewhere only the directory itself, one level.
void ensure_directory(const std::filesystem::path& dir, const ConfigUtil& config) {
    const Settings& settings = config.settings();
    std::optional<FolderFailure> failure;
    if (settings.mapcompile) {
        failure = make_folders_below(*settings.mod_path(), mod_models_folder(settings));
    } else if (auto reason = make_folder(dir)) {
        failure = FolderFailure{dir, std::move(*reason)};
    }
    if (!failure) {
        return;
    }
    std::string text = "Could not create the output directory " + to_native(dir) + ": ";
    if (failure->folder != dir) {
        text += to_native(failure->folder) + ": ";
    }
    throw Error(text + failure->reason + " (" + output_setting_text(config, failure->folder) + ")");
}

struct Input {
    std::filesystem::path path;
    std::string extension; // lower-cased, "" when the name has none
};

// The file to read: the forced .rmf/.jmf sibling with --mapcompile, and "{input}.map" for a
// name without extension when that file exists.
Input settle_input(const ConfigUtil& config) {
    const Settings& settings = config.settings();
    const std::filesystem::path& given = *config.input_path();
    Input input{given, ""};
    if (settings.mapcompile && settings.force_rmf) {
        input.path = with_suffix(given, ".rmf");
    } else if (settings.mapcompile && settings.force_jmf) {
        input.path = with_suffix(given, ".jmf");
    }
    if (!path_exists(input.path)) {
        logger.warning("Input file " + *settings.input + " does not found");
    }
    input.extension = ascii_lower(path_suffix(input.path));
    if (input.extension.empty()) {
        std::filesystem::path map_path = given;
        map_path += ".map";
        if (path_exists(map_path)) {
            input = {map_path, ".map"};
        }
    }
    return input;
}

// Restores the logging registry when a run ends: the environment's streams do not outlive
// run_program.
class LoggingScope {
public:
    explicit LoggingScope(std::ostream& bare_errors) {
        reset_logging();
        set_pre_setup_stream(&bare_errors);
    }
    ~LoggingScope() { reset_logging(); }
    LoggingScope(const LoggingScope&) = delete;
    LoggingScope& operator=(const LoggingScope&) = delete;
};

// A failed configuration ends the run before logging is set up; its record, with the trace
// that standard error leaves out, still goes to the day's log file. Without a logs folder
// the message on standard error is all there is.
void keep_trace_in_log_file(const ProgramEnvironment& env) {
    try {
        setup_logger(LogSetup{env.executable_dir / "logs", nullptr, &env.err, false});
        shutdown_logger(logger);
    } catch (const std::exception&) {
        // Nothing more to report: the error itself is on standard error.
    }
}

// Pause unless autoexit, then close the log. A closed or exhausted input ends the pause.
void end_run(const ConfigUtil& config, ProgramEnvironment& env) {
    if (!config.settings().autoexit) {
        env.out << PAUSE_PROMPT;
        env.out.flush();
        std::string line;
        std::getline(env.in, line);
    }
    shutdown_logger(logger);
}

// "{seconds} s" since the run started, in tenths.
std::string seconds_since(std::chrono::steady_clock::time_point started) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    std::array<char, 32> tenths{};
    const auto end = std::to_chars(tenths.data(), tenths.data() + tenths.size(), seconds.count(),
                                   std::chars_format::fixed, 1)
                         .ptr;
    return std::string(tenths.data(), end) + " s";
}

// ", {k} previews" when the run wrote any.
std::string previews_text(std::size_t previews) {
    return previews == 0 ? std::string() : ", " + std::to_string(previews) + " previews";
}

// The last line of a run that wrote models: what it wrote and how long it took.
void log_done(const ExportRun& run, const Settings& settings,
              std::chrono::steady_clock::time_point started) {
    const WrittenSizes& w = run.written;
    if (w.models == 0) {
        return;
    }
    std::string text = "Done: " + std::to_string(w.models) + " models, " +
                       std::to_string(w.triangles) + " triangles, " + std::to_string(w.body_parts) +
                       " body parts, " + std::to_string(w.textures) + " textures";
    if (settings.autocompile) {
        text += ", " + std::to_string(w.models - run.not_compiled) + " compiled, " +
                std::to_string(run.not_compiled) + " not compiled";
    }
    logger.info(text + previews_text(run.previews) + ", " + seconds_since(started));
}

// --preview-only: a picture beside each model given, nothing converted. A model that cannot
// be drawn has its WARNING and leaves the status as it is.
void draw_previews(const Settings& settings, std::chrono::steady_clock::time_point started) {
    std::size_t written = 0;
    for (const std::filesystem::path& model : settings.preview_only) {
        written += write_model_preview(model) ? 1 : 0;
    }
    logger.info("Done: " + std::to_string(written) + " previews of " +
                std::to_string(settings.preview_only.size()) + " models, " +
                seconds_since(started));
}

} // namespace

std::filesystem::path output_directory(const std::filesystem::path& input_path,
                                       const Settings& settings) {
    if (!settings.mapcompile) {
        return input_path.parent_path() / settings.output_dir;
    }
    const auto mod_path = settings.mod_path();
    if (!mod_path || !path_exists(*mod_path)) {
        throw Error("Mod folder not configured or does not exist  for game config '" +
                    settings.game_config + "'. Check config.ini");
    }
    return *mod_path / mod_models_folder(settings);
}

void main(ConfigUtil& config, std::ostream& out) {
    const Settings& settings = config.settings();
    if (!settings.preview_only.empty()) {
        if (settings.input) {
            throw ConfigError("--preview-only draws existing models and converts nothing: give "
                              "the level without it, or only .mdl files with it");
        }
        draw_previews(settings, config.started());
        return;
    }
    if (!settings.input || settings.input->empty()) {
        out << config.help_text();
        out.flush();
        config.app_exit(2);
        return;
    }
    const Input input = settle_input(config);
    if (settings.mapcompile && input.extension == ".obj") {
        throw InvalidFileException(
            "Invalid file type. --mapcompile can only be used with map formats, but file was " +
            input.extension);
    }
    logger.info(*settings.input);
    if (settings.mapcompile) {
        logger.info("Using --mapcompile");
    }
    if (settings.preview && !settings.autocompile) {
        logger.info("Previews are drawn from the models a run compiles: turn autocompile on "
                    "(-a) to get them");
    }
    const std::string filename = path_stem(input.path);
    const std::filesystem::path outputdir = output_directory(input.path, settings);
    ensure_directory(outputdir, config);
    // Before the scene is read: a large level's scene gets its room in one reserve.
    prepare_heap(input.path, settings.fit_limits);
    // A level compile needs the images of its models only; the world's textures are only
    // looked up, for the packages that the rewritten map lists.
    const auto reader =
        make_reader(input.extension, input.path, outputdir, settings,
                    settings.mapcompile ? ImageWrites::OnRequest : ImageWrites::AtCheck);
    if (!reader) {
        logger.info("Invalid file type. Must be .map, .obj, .rmf, or .jmf, but was " +
                    input.extension);
        throw InvalidFileException("File type must be .map, .obj, .rmf, or .jmf!");
    }
    const ExportRun run = export_models(filename, outputdir, *reader, settings);
    const bool failed = settings.autocompile && run.not_compiled > 0;
    if (settings.mapcompile && run.result == 0) {
        const std::filesystem::path written = rewrite_map(input.path, *reader);
        log_model_budget(count_loaded_models(read_file_text(written), prop_models(*reader)));
    }
    log_done(run, settings, config.started());
    if (failed || (settings.mapcompile && run.result > 0)) {
        config.app_exit(3, "Something went wrong while compiling the models. Check the logs in " +
                               to_native(log_file_path()));
    }
}

void run_guarded(ConfigUtil& config, const std::function<void()>& body) {
    try {
        body();
    } catch (const MissingTextureException& error) {
        logger.warning(error.what());
        // A compile chain must not go on with a map whose func_brushcast entities stayed.
        config.app_exit(3, config.settings().mapcompile
                               ? "Textures are missing; the map was not changed"
                               : "Textures are missing; no model was written");
    } catch (const std::exception& error) {
        logger.error_with_trace(error.what(), error);
        config.app_exit(1, error.what());
    } catch (...) {
        logger.error("Unknown error");
        config.app_exit(1, "Unknown error");
    }
}

int run_program(const std::vector<std::string>& arguments, ProgramEnvironment& env) {
    const LoggingScope logging(env.err);
    std::optional<ConfigUtil> config;
    try {
        config.emplace(env.executable_dir / "config.ini", arguments, env.err);
    } catch (const std::exception& error) {
        // "Config file parsing failed." is on the error stream already.
        env.err << error.what() << '\n';
        keep_trace_in_log_file(env);
        return 1;
    }
    if (const auto& text = config->early_output()) {
        env.out << *text;
        env.out.flush();
        return 0;
    }
    try {
        setup_logger(LogSetup{env.executable_dir / "logs", &env.out, &env.err, !env.debug.empty()});
    } catch (const std::exception& error) {
        env.err << error.what() << '\n';
        return 1;
    }
    run_guarded(*config, [&] { main(*config, env.out); });
    end_run(*config, env);
    return config->exit_status();
}

} // namespace brushcast
