/*
 * Writes a model's .mdl inside the process instead of starting a compiler, and logs counts of what
 * was written. Missing textures stop it before any write, a failed write becomes a warning with
 * result 1, and success is logged with the same message as a compiler run, so a caller can treat
 * it like compile_model.
 */
#include "export/builtin_compile.hpp"

#include "export/compile.hpp"
#include "export/studio/studio_writer.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"

#include <exception>
#include <string>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

std::string summary_text(const WrittenStudioModel& written) {
    const StudioModelSummary& s = written.summary;
    return "Wrote " + path_text(written.path) + ": " + std::to_string(s.body_parts) +
           " body parts, " + std::to_string(s.vertices) + " vertices, " +
           std::to_string(s.normals) + " normals, " + std::to_string(s.triangles) + " triangles, " +
           std::to_string(s.textures) + " textures, " + std::to_string(s.bytes) + " bytes";
}

} // namespace

long long write_builtin_model(const RawModel& model, const fs::path& outputdir,
                              bool missing_textures) {
    if (!start_compile(missing_textures)) {
        return 1;
    }
    try {
        // The writer is given only the path of the model's .qc, outputdir/<outname>.qc (outname
        // "crate" gives crate.qc).
        const WrittenStudioModel written =
            write_studio_model(outputdir / to_path(model.outname + ".qc"));
        logger.info(summary_text(written));
    } catch (const std::exception& error) {
        logger.warning("Model " + model.outname + " was not written: " + error.what());
        return 1;
    }
    // Reached only when the write did not throw.
    log_compiled(model, outputdir);
    return 0;
}

} // namespace brushcast
