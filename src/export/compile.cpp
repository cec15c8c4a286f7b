#include "export/compile.hpp"

#include "export/qc_writer.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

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

// A compiler may end with 0 and still write nothing, or another file than "$modelname"
// names: success counts only with the model in place.
long long confirm_model(const RawModel& model, const fs::path& outputdir,
                        fs::file_time_type start) {
    const fs::path file = outputdir / to_path(model_file_name(model));
    if (!written_since(file, start)) {
        logger.warning("Model " + model.outname +
                       " was not compiled: the compiler reported success, but " + path_text(file) +
                       " was not written.");
        return 1;
    }
    log_compiled(model, outputdir);
    return 0;
}

long long run_compiler(const fs::path& compiler, const RawModel& model, const fs::path& outputdir,
                       const CompileOptions& options) {
    const fs::file_time_type start = fs::file_time_type::clock::now();
    const ProcessResult result =
        run_process({compiler, {model.outname + ".qc"}, fs::absolute(outputdir), options.timeout});
    const std::string output = decode_compiler_output(result.out);
    if (result.status != 0) {
        logger.warning(output);
        logger.info("Something went wrong. Check the compiler output above for errors.");
        return result.status;
    }
    logger.info(output);
    return confirm_model(model, outputdir, start);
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
        logger.info("Autocompile enabled, but could not proceed. Model has missing textures. "
                    "Check logs for more info.");
        return false;
    }
    logger.info("Autocompile enabled, compiling model...");
    return true;
}

void log_compiled(const RawModel& model, const fs::path& outputdir) {
    logger.info(path_text(outputdir / to_path(model.outname)) + ".mdl compiled successfully!");
}

long long compile_model(const RawModel& model, const fs::path& outputdir, bool missing_textures,
                        const CompileOptions& options) {
    const auto compiler = compiler_file(options);
    if (!compiler) {
        logger.info("Autocompile enabled, but could not proceed. " +
                    configured_compiler_text(options) + " was not found or is not a file.");
        return 1;
    }
    if (!start_compile(missing_textures)) {
        return 1;
    }
    try {
        return run_compiler(*compiler, model, outputdir, options);
    } catch (const std::exception& error) {
        logger.error_with_trace("Model compilation failed with exception", error);
        return 1;
    }
}

long long compile(const RawModel& model, const fs::path& outputdir, const BaseReader& reader,
                  const CompileOptions& options) {
    return compile_model(model, outputdir, reader.missing_textures, options);
}

} // namespace brushcast
