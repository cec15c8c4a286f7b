/*
 * Builds a model's .mdl in process from sources held in memory. WrittenSources is the SourceSet
 * the builder reads: before each model, start_model sets the folder and drops the previous model's
 * .qc and .smd entries, then hold_smd or hold_smd_text registers its triangle files. Skins are
 * read from the folder on first request and cached for the whole run. write_builtin_model builds
 * the file from the .qc text, replaces the target with its bytes, and turns limit, parse and
 * source errors into a logged WARNING and a return of 1.
 */
#include "export/toolchain/builtin_writer.hpp"

#include "export/fit/body_parts.hpp"
#include "export/toolchain/compile.hpp"
#include "platform/byte_reader.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "studio/limits.hpp"
#include "studio/model_build.hpp"

#include <string>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// The key of a source: its name as the .qc gives it, "./" and the like taken out.
fs::path key_of(const std::string& name) {
    // Normalising lets differently spelled names share one key: "./parts/a.smd" and "parts/a.smd"
    // both become "parts/a.smd".
    return to_path(name).lexically_normal();
}

std::string summary_text(const fs::path& path, const StudioModelSummary& s) {
    return "Wrote " + path_text(path) + ": " + std::to_string(s.body_parts) + " body parts, " +
           std::to_string(s.vertices) + " vertices, " + std::to_string(s.normals) + " normals, " +
           std::to_string(s.triangles) + " triangles, " + std::to_string(s.textures) +
           " textures, " + std::to_string(s.bytes) + " bytes";
}

// The same remedy-to-hint mapping as in the in-process compile; None adds nothing.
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

// skins_ is deliberately left alone, so each skin is read at most once per run; only per-model
// state is reset.
void WrittenSources::start_model(const fs::path& outputdir) {
    folder_ = outputdir;
    qc_.clear();
    smds_.clear();
    smd_texts_.clear();
}

void WrittenSources::hold_smd(const std::string& name, SmdFile values) {
    // Holding the same name again replaces the earlier values.
    smds_.insert_or_assign(key_of(name), std::move(values));
}

void WrittenSources::hold_smd_text(const std::string& name, std::string text) {
    smd_texts_.insert_or_assign(key_of(name), std::move(text));
}

// Parsed values are served first. Otherwise held text is parsed on its first request and cached,
// so later calls return the cached result. The returned reference stays valid until start_model
// clears the map.
const SmdFile& WrittenSources::smd(const std::string& name) {
    const fs::path key = key_of(name);
    if (const auto found = smds_.find(key); found != smds_.end()) {
        return found->second;
    }
    const auto text = smd_texts_.find(key);
    if (text == smd_texts_.end()) {
        throw SourceError(describe(name) + ": not a triangle file written for this model");
    }
    SmdFile values = parse_smd(text->second, describe(name));
    // The text is dropped once parsed, so each name lives in only one of the two maps.
    smd_texts_.erase(text);
    return smds_.emplace(key, std::move(values)).first->second;
}

const SkinImage& WrittenSources::skin(const std::string& name) {
    // try_emplace reserves an empty entry; if reading fails it is erased, so a later request
    // retries instead of returning an empty image.
    const auto [held, added] = skins_.try_emplace(key_of(name));
    if (added) {
        const fs::path path = folder_ / to_path(name);
        try {
            held->second = parse_skin_bmp(read_file_bytes(path), path_text(path));
        } catch (const ParseError&) {
            skins_.erase(held);
            throw;
        } catch (const Error& error) {
            skins_.erase(held);
            throw SourceError(error.what());
        }
    }
    return held->second;
}

// Names a source by its full path under the folder, for error messages.
std::string WrittenSources::describe(const std::string& name) const {
    return path_text(folder_ / to_path(name));
}

long long write_builtin_model(const RawModel& model, const fs::path& outputdir,
                              bool missing_textures, std::string_view qc, SourceSet& sources) {
    if (!start_compile(missing_textures)) {
        return 1;
    }
    const fs::path qc_file = outputdir / to_path(model.outname + ".qc");
    try {
        const StudioModelFile file =
            studio_model_file(qc, path_text(qc_file), sources, TileRule::Keep);
        // The target takes the file name the build reports, which can differ from "{outname}.mdl".
        const fs::path target = outputdir / to_path(file.name);
        // A model is written again by the next run, so a complete file is enough.
        replace_file(
            target,
            std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
            ReplaceSafety::Complete);
        logger.info(summary_text(target, file.summary));
    } catch (const StudioLimitError& error) {
        warn_not_written(model, error.what() + advice(error.remedy()));
        return 1;
    } catch (const ParseError& error) {
        warn_not_written(model, error.what());
        return 1;
    } catch (const SourceError& error) {
        warn_not_written(model, error.what());
        return 1;
    }
    // Reached only after replace_file completed.
    log_compiled(model, outputdir);
    return 0;
}

} // namespace brushcast
