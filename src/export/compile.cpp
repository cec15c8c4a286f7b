#include "export/compile.hpp"

#include "app/logutil.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

#include <optional>
#include <system_error>

namespace brushcast {

namespace {

const Logger logger{"export"};

// The configured compiler made absolute against our working directory, so that the file
// tested here is exactly the file started (the child runs in another folder); unset when
// none is configured or it is not a file.
std::optional<std::filesystem::path> compiler_file(const Settings& settings) {
    if (!settings.studiomdl) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(*settings.studiomdl, error);
    if (error || !std::filesystem::is_regular_file(file, error) || error) {
        return std::nullopt;
    }
    return file;
}

std::string configured_compiler_text(const Settings& settings) {
    return settings.studiomdl ? path_text(*settings.studiomdl) : std::string("None");
}

void append_utf8(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

long long run_compiler(const std::filesystem::path& compiler, std::string_view outname,
                       const std::filesystem::path& outputdir, const Settings& settings) {
    const ProcessResult result = run_process({compiler,
                                              {std::string(outname) + ".qc"},
                                              std::filesystem::absolute(outputdir),
                                              settings.timeout});
    const std::string output = decode_compiler_output(result.out);
    if (result.status == 0) {
        logger.info(output);
        logger.info(path_text(outputdir / to_path(outname)) + ".mdl compiled successfully!");
    } else {
        logger.warning(output);
        logger.info("Something went wrong. Check the compiler output above for errors.");
    }
    return result.status;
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

long long compile_model(std::string_view outname, const std::filesystem::path& outputdir,
                        bool missing_textures, const Settings& settings) {
    const auto compiler = compiler_file(settings);
    if (!compiler) {
        logger.info("Autocompile enabled, but could not proceed. " +
                    configured_compiler_text(settings) + " was not found or is not a file.");
        return 1;
    }
    if (missing_textures) {
        logger.info("Autocompile enabled, but could not proceed. Model has missing textures. "
                    "Check logs for more info.");
        return 1;
    }
    logger.info("Autocompile enabled, compiling model...");
    try {
        return run_compiler(*compiler, outname, outputdir, settings);
    } catch (const std::exception& error) {
        logger.error_with_trace("Model compilation failed with exception", error);
        return 1;
    }
}

long long compile(const RawModel& model, const std::filesystem::path& outputdir,
                  const BaseReader& reader, const Settings& settings) {
    return compile_model(model.outname, outputdir, reader.missing_textures, settings);
}

} // namespace brushcast
