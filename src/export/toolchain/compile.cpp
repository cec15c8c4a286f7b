#include "export/toolchain/compile.hpp"

#include "export/write/qc_writer.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <chrono>
#include <optional>
#include <system_error>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// The configured compiler made absolute against our working directory, so that the file
// tested here is exactly the file started (the child runs in another folder); unset when
// none is configured or it is not a file.
std::optional<std::filesystem::path> compiler_file(const CompileOptions& options) {
    if (!options.studiomdl) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(*options.studiomdl, error);
    if (error || !std::filesystem::is_regular_file(file, error) || error) {
        return std::nullopt;
    }
    return file;
}

std::string configured_compiler_text(const CompileOptions& options) {
    return options.studiomdl ? path_text(*options.studiomdl) : std::string("None");
}

void append_utf8(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

// The oldest time stamp that a file written at or after `start` can carry. Stamps may be
// rounded down to a whole second (some file systems and C runtimes) or to an even one (FAT),
// so such a file may show any whole second less than two seconds before `start`.
fs::file_time_type oldest_stamp(fs::file_time_type start) {
    return std::chrono::floor<std::chrono::seconds>(start) - std::chrono::seconds(1);
}

bool written_since(const fs::path& file, fs::file_time_type start) {
    std::error_code error;
    if (!fs::is_regular_file(file, error) || error) {
        return false;
    }
    const fs::file_time_type written = fs::last_write_time(file, error);
    return !error && written >= oldest_stamp(start);
}

void warn_not_compiled(const RawModel& model, std::string_view why) {
    logger.warning("Model " + model.outname + " was not compiled: " + std::string(why));
}

// A compiler may end with 0 and still write nothing, or another file than "$modelname"
// names: success counts only with the model in place.
long long confirm_model(const RawModel& model, const fs::path& outputdir,
                        fs::file_time_type start) {
    const fs::path file = outputdir / to_path(model_file_name(model));
    if (!written_since(file, start)) {
        warn_not_compiled(model, "the compiler reported success, but " + path_text(file) +
                                     " was not written.");
        return 1;
    }
    log_compiled(model, outputdir);
    return 0;
}

// A failed compile may leave a truncated model, which breaks the game that loads it; a model
// it did not touch stays.
void remove_left_model(const RawModel& model, const fs::path& outputdir, fs::file_time_type start) {
    const fs::path file = outputdir / to_path(model_file_name(model));
    if (!written_since(file, start)) {
        return;
    }
    std::error_code error;
    if (fs::remove(file, error)) {
        logger.warning("Removed " + path_text(file) + ", left by the failed compile of model " +
                       model.outname);
    }
}

// Why an exit that was no plain failure status ended the compiler: a signal (POSIX) or an
// exception code (Windows reports those as exit codes from 0xC0000000 on).
void report_failure(const RawModel& model, const ProcessResult& result) {
#ifdef _WIN32
    const bool exception = result.status >= 0xC0000000LL;
#else
    const bool exception = false;
#endif
    if (result.signal != 0) {
        warn_not_compiled(model,
                          "the compiler was ended by signal " + std::to_string(result.signal));
    } else if (exception) {
        warn_not_compiled(
            model, "the compiler ended with exception 0x" +
                       hex_text(static_cast<std::uint64_t>(result.status), 8, HexDigits::Upper));
    } else {
        logger.info("Something went wrong. Check the compiler output above for errors.");
    }
}

CompileOutcome run_compiler(const fs::path& compiler, const RawModel& model,
                            const fs::path& outputdir, const CompileOptions& options) {
    const fs::file_time_type start = fs::file_time_type::clock::now();
    ProcessResult result;
    try {
        result = run_process(
            {compiler, {model.outname + ".qc"}, fs::absolute(outputdir), options.timeout});
    } catch (const ProcessTimeout&) {
        warn_not_compiled(model, "the compiler was stopped at the time limit of " +
                                     float_text(options.timeout) + " s");
        remove_left_model(model, outputdir, start);
        return {1, CompileEnd::Failed};
    } catch (const ProcessError& error) {
        warn_not_compiled(model, "the compiler could not be started: " + std::string(error.what()));
        return {1, CompileEnd::NotStarted};
    }
    const std::string output = decode_compiler_output(result.out);
    if (result.status != 0) {
        logger.warning(output);
        report_failure(model, result);
        remove_left_model(model, outputdir, start);
        return {result.status, CompileEnd::Failed};
    }
    logger.info(output);
    const long long confirmed = confirm_model(model, outputdir, start);
    return {confirmed, confirmed == 0 ? CompileEnd::Compiled : CompileEnd::Failed};
}

} // namespace

std::string decode_compiler_output(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            out.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        append_utf8(out, byte);
    }
    return out;
}

bool start_compile(bool missing_textures) {
    if (missing_textures) {
        logger.warning("Autocompile enabled, but could not proceed. Model has missing textures. "
                       "Check logs for more info.");
        return false;
    }
    logger.info("Autocompile enabled, compiling model...");
    return true;
}

void log_compiled(const RawModel& model, const fs::path& outputdir) {
    logger.info(path_text(outputdir / to_path(model.outname)) + ".mdl compiled successfully!");
}

CompileOutcome compile_outcome(const RawModel& model, const fs::path& outputdir,
                               bool missing_textures, const CompileOptions& options) {
    const auto compiler = compiler_file(options);
    if (!compiler) {
        logger.warning("Autocompile enabled, but could not proceed. " +
                       configured_compiler_text(options) + " was not found or is not a file.");
        return {1, CompileEnd::NoCompiler};
    }
    if (!start_compile(missing_textures)) {
        return {1, CompileEnd::Failed};
    }
    return run_compiler(*compiler, model, outputdir, options);
}

long long compile_model(const RawModel& model, const fs::path& outputdir, bool missing_textures,
                        const CompileOptions& options) {
    return compile_outcome(model, outputdir, missing_textures, options).result;
}

void advise_compiler(const CompileOptions& options) {
    logger.warning("Give the model compiler with -m or \"studiomdl\" in " +
                   path_text(options.config_file) +
                   ", write models without one with -m builtin, or turn autocompile off");
}

} // namespace brushcast
