/*
 * Runs a parsed level's export: models are prepared from the reader, their textures' images
 * written, normals smoothed and chrome textures renamed. Then each model with faces is laid out
 * into body parts and passed through every output that model_outputs returns, in that order. All
 * layouts are made, and their part names checked, before any model file is written, and layouts[i]
 * belongs to to_write[i]. The outputs' results add up into the run's result, and the layouts
 * afterwards give the counts of what was written.
 */
#include "export/process_models.hpp"

#include "export/fit/body_parts.hpp"
#include "export/fit/tile_cuts.hpp"
#include "export/model/assembly.hpp"
#include "export/model/chrome_names.hpp"
#include "export/model/smoothing.hpp"
#include "export/model_outputs.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// Results are never negative; the total stays positive however large the exit codes.
int add_saturated(int total, long long result) {
    // Compared in long long, so a result beyond int range cannot overflow: with total INT_MAX - 5
    // and result 10, 10 > 5 gives INT_MAX; with total 3 and result 4 the sum is 7.
    return result > INT_MAX - total ? INT_MAX : total + static_cast<int>(result);
}

void log_prepared(const ModelMap& models, std::size_t to_write, const std::string& filename) {
    // Counts all prepared models, so a single model with no faces still gets the one-file wording
    // while to_write is 0.
    if (models.size() == 1) {
        logger.info(filename + " prepared.");
    } else {
        logger.info(std::to_string(to_write) + " models from " + filename + " prepared.");
    }
}

// Every model's body parts, their names checked before any file of the run is written.
// Fitting first cuts the models' triangles along their texture tiles.
std::vector<BodyLayout> lay_out_bodies(std::span<RawModel* const> models, AxisOrder axes,
                                       const ExportOptions& options) {
    std::vector<BodyLayout> layouts;
    layouts.reserve(models.size());
    for (RawModel* model : models) {
        if (options.fit_limits) {
            // The cut comes before lay_out_body, so the body parts hold the cut triangles; the
            // model is changed in place.
            cut_model_along_tiles(*model, axes);
        }
        layouts.push_back(lay_out_body(*model, axes, options.fit_limits));
    }
    // Checked across all layouts at once, so a name clash ends the run before the output loop
    // writes anything.
    check_part_names(layouts);
    return layouts;
}

// What the run wrote: models, their body parts, triangles and distinct texture names.
WrittenSizes written_sizes(std::span<const BodyLayout> layouts) {
    WrittenSizes sizes;
    // Views into the polygons' own strings, each distinct name counted once across all models.
    std::set<std::string_view> textures;
    sizes.models = layouts.size();
    for (const BodyLayout& layout : layouts) {
        sizes.body_parts += layout.parts.size();
        for (const BodyPart& part : layout.parts) {
            sizes.triangles += part.polygons.size();
            for (const Polygon* polygon : part.polygons) {
                textures.insert(polygon->texture);
            }
        }
    }
    sizes.textures = textures.size();
    return sizes;
}

// The texture names of the models' faces.
std::unordered_set<std::string> model_textures(const ModelMap& models) {
    std::unordered_set<std::string> names;
    for (const RawModel& model : models) {
        for (const Polygon* polygon : model.polygons) {
            names.insert(polygon->texture);
        }
    }
    return names;
}

} // namespace

ExportRun export_models(const std::string& filename, const fs::path& outputdir, BaseReader& reader,
                        const ExportOptions& options) {
    ModelMap models = prepare_models(filename, reader, options);
    // Images are written for every model's textures, even those of models later skipped for having
    // no faces.
    reader.write_model_images(model_textures(models));
    apply_smooth(models);
    rename_chrome(models, outputdir);
    ExportRun run;
    if (models.empty()) {
        // A level compile fails without props: the log file, which its message names, says why.
        const std::string text = "No props found in " + filename;
        options.mapcompile ? logger.warning(text) : logger.info(text);
        run.result = 1;
        return run;
    }
    std::vector<RawModel*> to_write;
    for (RawModel& model : models) {
        // Faceless models get no files and no layout; to_write holds pointers into models, which
        // is not resized after this.
        if (!model.polygons.empty()) {
            to_write.push_back(&model);
        }
    }
    log_prepared(models, to_write.size(), filename);
    const AxisOrder axes = axis_order_of(reader.kind());
    const std::vector<BodyLayout> layouts = lay_out_bodies(to_write, axes, options);
    const std::vector<std::unique_ptr<ModelOutput>> outputs =
        model_outputs(options, axes, reader.missing_textures, run.previews);
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < to_write.size(); ++i) {
        const RawModel& model = *to_write[i];
        long long result = 0;
        for (const std::unique_ptr<ModelOutput>& output : outputs) {
            // Every output runs even after an earlier one failed; the source output adds 0, so a
            // non-zero sum comes from the compile.
            result += output->write(model, layouts[i], outputdir);
        }
        if (result != 0) {
            failed.push_back(model.outname);
        }
        run.result = add_saturated(run.result, result);
    }
    if (options.autocompile) {
        if (run.result == 0) {
            logger.info("Successfully compiled " + std::to_string(models.size()) + " models!");
        } else {
            logger.info("Something went wrong during model compilation, check the logs.");
            logger.info("The following models did not compile: " + comma_list(failed));
        }
    }
    // Counted from the layouts, so triangles are those after tile cuts.
    run.written = written_sizes(layouts);
    run.not_compiled = options.autocompile ? failed.size() : 0;
    return run;
}

int process_models(const std::string& filename, const fs::path& outputdir, BaseReader& reader,
                   const ExportOptions& options) {
    return export_models(filename, outputdir, reader, options).result;
}

} // namespace brushcast
