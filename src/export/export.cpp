/*
 * Drives the export of one parsed level. Models are assembled, their normals smoothed and their
 * chrome textures renamed. Then the models that have polygons get their body parts laid out, and
 * the parts' names are checked across all models before any .smd or .qc is written. Each model is
 * then written and, when autocompile is set, compiled, and the results add up into the returned
 * status.
 */
#include "export/export.hpp"

#include "export/assembly.hpp"
#include "export/body_parts.hpp"
#include "export/compile.hpp"
#include "export/qc_writer.hpp"
#include "export/smd_writer.hpp"
#include "export/smoothing.hpp"
#include "export/tile_cuts.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// The name chrome renaming gives a texture, or nothing when the name holds no "CHROME".
std::optional<std::string> chrm_name(std::string_view name) {
    // The whole name is upper-cased, not just the match: "chrome_gold" gives "CHRM_GOLD".
    std::string upper = latin1_upper(name);
    std::size_t at = upper.find("CHROME");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Searching again from at + 4 starts just past the "CHRM" that was written: "CHROMECHROME"
    // becomes "CHRMCHROME", then "CHRMCHRM".
    for (; at != std::string::npos; at = upper.find("CHROME", at + 4)) {
        upper.replace(at, 6, "CHRM");
    }
    return upper;
}

// Copies the image of a chrome texture under its new name.
void rename_image(const std::string& name, const std::string& renamed, const fs::path& outputdir) {
    const fs::path image = outputdir / to_path(name + ".bmp");
    if (!fs::exists(image)) {
        throw FileNotFoundError("Could not find " + to_native(image));
    }
    const fs::path target = outputdir / to_path(renamed + ".bmp");
    // An image already under the new name is kept, so when "chrome1" and "CHROME1" both become
    // "CHRM1", only the first copy is made.
    if (!fs::exists(target)) {
        copy_file_with_times(image, target);
    }
}

// Masked names follow the polygons' new names; a name that becomes a duplicate stays in
// its first place only.
void rename_masked(RawModel& model) {
    std::vector<std::string> renamed;
    for (const std::string& name : model.maskedtextures) {
        std::string now = chrm_name(name).value_or(name);
        // "chrome1" and "CHROME1" both become "CHRM1" and are kept once, at the place of the
        // first.
        if (std::find(renamed.begin(), renamed.end(), now) == renamed.end()) {
            renamed.push_back(std::move(now));
        }
    }
    model.maskedtextures = std::move(renamed);
}

// Results are never negative; the total stays positive however large the exit codes.
int add_saturated(int total, long long result) {
    // Comparing against INT_MAX - total before adding keeps the sum from overflowing: a total of
    // 10 plus a result of INT_MAX gives INT_MAX.
    return result > INT_MAX - total ? INT_MAX : total + static_cast<int>(result);
}

void log_prepared(const ModelMap& models, std::size_t to_write, const std::string& filename) {
    // A single model is announced by the file name alone; otherwise the count is of the models
    // with polygons only.
    if (models.size() == 1) {
        logger.info(filename + " prepared.");
    } else {
        logger.info(std::to_string(to_write) + " models from " + filename + " prepared.");
    }
}

// Every model's body parts, their names checked before any file of the run is written.
// Fitting first cuts the models' triangles along their texture tiles.
std::vector<BodyLayout> lay_out_bodies(std::span<RawModel* const> models, const BaseReader& reader,
                                       const Settings& settings) {
    std::vector<BodyLayout> layouts;
    layouts.reserve(models.size());
    for (RawModel* model : models) {
        // Cutting changes the model's triangles in place, so the layout and the written .smd both
        // see the cut triangles.
        if (settings.fit_limits) {
            cut_model_along_tiles(*model);
        }
        layouts.push_back(lay_out_body(*model, settings, reader.kind(), settings.fit_limits));
    }
    // A clash throws here, so the run stops before the write loop has written any file.
    check_part_names(layouts);
    return layouts;
}

void write_model(const RawModel& model, const BodyLayout& layout, const fs::path& outputdir,
                 const BaseReader& reader, const Settings& settings) {
    // Only warnings: the model is written whatever the limits say.
    report_stock_limits(model, layout, settings.fit_limits);
    for (const BodyPart& part : layout.parts) {
        write_smd(part.name, part.polygons, outputdir, reader);
    }
    write_qc(model, outputdir, settings, layout.parts.size());
}

} // namespace

void rename_chrome(ModelMap& models, const fs::path& outputdir) {
    // Each name is looked at once: its new name (image checked and copied), or none.
    std::map<std::string, std::optional<std::string>, std::less<>> done;
    for (RawModel& model : models) {
        if (!model.rename_chrome) {
            continue;
        }
        for (Polygon* polygon : model.polygons) {
            auto found = done.find(polygon->texture);
            if (found == done.end()) {
                std::optional<std::string> renamed = chrm_name(polygon->texture);
                if (renamed) {
                    rename_image(polygon->texture, *renamed, outputdir);
                }
                // The key is the old name, so later polygons that still carry it find this entry.
                found = done.emplace(polygon->texture, std::move(renamed)).first;
            }
            if (found->second) {
                polygon->texture = *found->second;
            }
        }
        // Masked names are renamed on their own, whether or not a polygon uses them.
        rename_masked(model);
    }
}

int process_models(const std::string& filename, const fs::path& outputdir, BaseReader& reader,
                   const Settings& settings) {
    ModelMap models = prepare_models(filename, reader, settings);
    apply_smooth(models);
    rename_chrome(models, outputdir);
    if (models.empty()) {
        logger.info("No props found in " + filename);
        return 1;
    }
    std::vector<RawModel*> to_write;
    for (RawModel& model : models) {
        if (!model.polygons.empty()) {
            to_write.push_back(&model);
        }
    }
    log_prepared(models, to_write.size(), filename);
    // layouts[i] belongs to to_write[i]; the write loop relies on this.
    const std::vector<BodyLayout> layouts = lay_out_bodies(to_write, reader, settings);
    int total = 0;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < to_write.size(); ++i) {
        const RawModel& model = *to_write[i];
        write_model(model, layouts[i], outputdir, reader, settings);
        // Without autocompile every result is 0, so a run that found models returns 0.
        const long long result =
            settings.autocompile ? compile(model, outputdir, reader, settings) : 0;
        if (result != 0) {
            failed.push_back(model.outname);
        }
        total = add_saturated(total, result);
    }
    if (settings.autocompile) {
        if (total == 0) {
            logger.info("Successfully compiled " + std::to_string(models.size()) + " models!");
        } else {
            logger.info("Something went wrong during model compilation, check the logs.");
            logger.info("The following models did not compile: " + comma_list(failed));
        }
    }
    return total;
}

} // namespace brushcast
