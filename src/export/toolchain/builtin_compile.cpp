/*
 * Writes a model's .mdl in process from its "{outname}.qc" in the output directory, and reports
 * the outcome in the log instead of throwing. A refusal from start_compile, or any exception from
 * write_studio_model, becomes a single WARNING naming the model, with a hint appended when the
 * error is a StudioLimitError. Success logs the written file's summary and then the compiled
 * message.
 */
#include "export/toolchain/builtin_compile.hpp"

#include "export/fit/body_parts.hpp"
#include "export/toolchain/compile.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "studio/limits.hpp"
#include "studio/writer.hpp"

#include <exception>
#include <string>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// Formats the counts of the written model's summary for the INFO line, naming the path that
// write_studio_model reports.
std::string summary_text(const WrittenStudioModel& written) {
    const StudioModelSummary& s = written.summary;
    return "Wrote " + path_text(written.path) + ": " + std::to_string(s.body_parts) +
           " body parts, " + std::to_string(s.vertices) + " vertices, " +
           std::to_string(s.normals) + " normals, " + std::to_string(s.triangles) + " triangles, " +
           std::to_string(s.textures) + " textures, " + std::to_string(s.bytes) + " bytes";
}

// Maps the remedy carried by a limit error to a hint that follows the reason after "; ". None
// yields an empty string, so the message is only the reason.
std::string advice(StudioRemedy remedy) {
    switch (remedy) {
    case StudioRemedy::FitOrSplit:
        return "; " + part_limit_advice(false);
    case StudioRemedy::Split:
        return "; " + std::string(OWN_MODELS);
    case StudioRemedy::CutTiles:
        return "; convert with --fit-limits, which cuts the triangles along their texture "
               "tiles, or use a smaller texture image";
    case StudioRemedy::MoveCloser:
        return "; move its brushes closer to the origin, or convert with a smaller --scale";
    case StudioRemedy::ShorterName:
        return "; give it a shorter name";
    case StudioRemedy::None:
        break;
    }
    return "";
}

void warn_not_written(const RawModel& model, std::string_view why) {
    logger.warning("Model " + model.outname + " was not written: " + std::string(why));
}

} // namespace

long long write_builtin_model(const RawModel& model, const fs::path& outputdir,
                              bool missing_textures, HeldSources& held) {
    // When textures are missing, start_compile has already logged why, so the model is refused
    // before any file is read or written.
    if (!start_compile(missing_textures)) {
        return 1;
    }
    try {
        const WrittenStudioModel written =
            write_studio_model(outputdir / to_path(model.outname + ".qc"), TileRule::Keep, held);
        logger.info(summary_text(written));
    } catch (const StudioLimitError& error) {
        warn_not_written(model, error.what() + advice(error.remedy()));
        return 1;
    } catch (const std::exception& error) {
        warn_not_written(model, error.what());
        return 1;
    }
    // Logged only after the write returned without throwing.
    log_compiled(model, outputdir);
    return 0;
}

} // namespace brushcast
