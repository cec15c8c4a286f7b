#include "export/model/assembly.hpp"

#include "export/model/brushcast_entity.hpp"
#include "export/model/entity_values.hpp"
#include "export/model/output_setting.hpp"
#include "geometry/bounds.hpp"
#include "geometry/degrees.hpp"
#include "geometry/records.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

constexpr std::string_view WORLDSPAWN = "worldspawn";

// ---- Values that become file names or script lines -------------------------------------

[[noreturn]] void refuse(const BaseEntity& entity, std::string_view key, std::string_view value,
                         std::string_view reason) {
    throw Error(value_message(entity, key, value, "is refused: " + std::string(reason)));
}

void check_script_text(const BaseEntity& entity, std::string_view key, std::string_view value) {
    for (const char c : value) {
        if (is_control_byte(c)) {
            refuse(entity, key, value, "line breaks and control characters are not allowed");
        }
    }
}

// Names that become files and folders under the output directory and lines of the .qc;
// `value` is the entity's text, `name` what it becomes.
void check_relative_name(const BaseEntity& entity, std::string_view key, std::string_view value,
                         std::string_view name) {
    check_script_text(entity, key, value);
    if (!name.empty() && leaves_folder(name)) {
        refuse(entity, key, value, "it leads out of the output directory");
    }
}

// ---- Entity keys ------------------------------------------------------------------------

// Each package as an absolute, normalised path without drive and root, "/"-separated.
std::string wad_value(const std::vector<fs::path>& wads) {
    std::string value;
    for (const fs::path& wad : wads) {
        if (!value.empty()) {
            value.push_back(';');
        }
        for (const fs::path& part : fs::absolute(wad).lexically_normal().relative_path()) {
            if (!part.empty()) {
                value.append("/").append(to_native(part));
            }
        }
    }
    return value;
}

// Whether a brush is a tool brush of a kind, asking the brush only when its first face
// could make it one (most brushes are not, and the full test lower-cases every face).
class ToolTest {
public:
    explicit ToolTest(const BaseBrush& brush) : brush_(brush) {
        if (!brush.faces().empty()) {
            first_ = latin1_lower(brush.faces().front()->texture().name);
        }
    }
    [[nodiscard]] bool is(std::string_view kind) const {
        return (!first_ || *first_ == kind) && brush_.is_tool_brush(kind);
    }

private:
    const BaseBrush& brush_;
    std::optional<std::string> first_;
};

// A template child takes its template's model; it only records where its ORIGIN brush is.
void mark_template_child(BaseEntity& entity) {
    for (const auto& brush : entity.brushes) {
        if (brush->has_points() && ToolTest(*brush).is("origin")) {
            entity.properties.set("origin", bounds_center(brush->bounds()).key_text());
            return;
        }
    }
}

struct Placement {
    std::string name;
    std::string subdir;
    bool own_model = false;
};

struct Context {
    const std::string& filename;
    BaseReader& reader;
    const ExportOptions& options;
    ModelMap& models;
    long long counter = 0;
};

std::string own_model_name(const BaseEntity& entity, Context& context) {
    if (const std::string* outname = entity.properties.non_empty("outname")) {
        std::string name = *outname;
        for (auto at = name.find(".mdl"); at != std::string::npos; at = name.find(".mdl", at)) {
            name.erase(at, 4);
        }
        check_relative_name(entity, "outname", *outname, name);
        if (context.models.contains(name)) {
            name.append("_").append(std::to_string(context.counter++));
        }
        return name;
    }
    return context.filename + "_" + std::to_string(context.counter++);
}

// The folders of the model's path below the output directory, as deep as its sub-folder
// goes; the driver has made the output directory itself.
void create_model_folder(const Placement& placement, const Context& context) {
    const std::string model = placement.subdir + placement.name;
    const fs::path inside = to_path(model + ".mdl").parent_path();
    if (const auto failure = make_folders_below(context.reader.outputdir, inside)) {
        throw Error("Could not create the folder " + to_native(failure->folder) + " for model " +
                    model + ": " + failure->reason);
    }
}

// The output folder setting as the "model" keys name it: inside the mod's models folder
// under --mapcompile, where the driver writes the models.
std::filesystem::path model_key_folder(const ExportOptions& options) {
    return options.mapcompile ? mapcompile_output_setting(options.output_dir) : options.output_dir;
}

// Every "\" made "/", replaced in the path's own characters: in a double-byte code page the
// byte of "\" can also be the second half of a letter.
std::string with_forward_slashes(std::string_view text) {
    fs::path::string_type chars = to_path(text).native();
    std::replace(chars.begin(), chars.end(), fs::path::value_type('\\'), fs::path::value_type('/'));
    return to_native(fs::path(std::move(chars)));
}

// The "model" key names the compiled model for the game, which reads it on every platform
// (Linux servers too) and takes "/" between the parts of a model path.
std::string model_key(const ExportOptions& options, const Placement& placement) {
    return with_forward_slashes("models/" + path_text(model_key_folder(options)) + "/" +
                                placement.subdir + placement.name + ".mdl");
}

// The model and folder of a func_brushcast entity, or nothing when it gets no model.
std::optional<Placement> place_brushcast(BaseEntity& entity, Placement placement,
                                         Context& context) {
    if (is_disabled(entity)) {
        return std::nullopt;
    }
    if (entity.properties.non_empty("parent_model") != nullptr) {
        mark_template_child(entity);
        return std::nullopt;
    }
    const std::string* own = entity.properties.get("own_model");
    if ((own != nullptr && *own == "1") || context.options.mapcompile) {
        placement.own_model = true;
        placement.name = own_model_name(entity, context);
    }
    if (const std::string* subdir = entity.properties.non_empty("subdir")) {
        check_relative_name(entity, "subdir", *subdir, *subdir);
        placement.subdir = *subdir + "/";
    }
    create_model_folder(placement, context);
    entity.properties.set("model", model_key(context.options, placement));
    return placement;
}

struct ModelSettings {
    double scale;
    double rotation;
    double smoothing;
    bool chrome;
    std::string flags;
};

void apply_entity_settings(const BaseEntity& entity, ModelSettings& model) {
    if (const std::string* scale = entity.properties.non_empty("scale")) {
        model.scale = real_value(entity, "scale", *scale);
        if (model.scale == 0.0) {
            model.scale = 1.0;
        }
    }
    if (const std::string* angles = entity.properties.get("angles")) {
        warn_unless_three_angles(entity, *angles);
        if (const auto yaw = model_yaw(*angles)) {
            model.rotation = turned_degrees(model.rotation, yaw_value(entity, *angles, *yaw));
        }
    }
    if (const std::string* smoothing = entity.properties.get("smoothing")) {
        model.smoothing = real_value(entity, "smoothing", *smoothing);
    }
    if (const std::string* chrome = entity.properties.get("chrome")) {
        model.chrome = whole_value(entity, "chrome", *chrome) == 1;
    }
    if (const std::string* flags = entity.properties.non_empty("qc_flags")) {
        check_script_text(entity, "qc_flags", *flags);
        // Written as it stands, as before: the compiler reads the digits it starts with.
        if (!is_whole_number(*flags)) {
            logger.warning(value_message(entity, "qc_flags", *flags,
                                         "is not a whole number; the model compiler reads only "
                                         "the digits it starts with (0 without any)"));
        }
        model.flags = *flags;
    }
}

RawModel& model_for(const Placement& placement, const ModelSettings& values, ModelMap& models) {
    if (RawModel* model = models.find(placement.name)) {
        return *model;
    }
    RawModel model;
    model.outname = placement.name;
    model.subdir = placement.subdir;
    model.smoothing = values.smoothing;
    model.scale = values.scale;
    model.rotation = values.rotation;
    model.rename_chrome = values.chrome;
    model.qc_flags = values.flags;
    return models.add(std::move(model));
}

// ---- Brushes ----------------------------------------------------------------------------

struct ToolFlags {
    bool origin = false;
    bool box = false;
    bool clip = false;
};

// ORIGIN, BOUNDINGBOX and CLIP act while the model's value is unset; the first such brush
// of an owning entity sets it, and a second one of the same entity is only reported.
template <class SetValue>
void take_unset_tool(const BaseEntity& entity, const BaseBrush& brush, bool owning, bool& found,
                     std::string_view label, SetValue set_value) {
    if (found) {
        logger.info("Multiple " + std::string(label) + " brushes found in " + entity.classname +
                    " near " + brush.center().text());
        return;
    }
    if (owning) {
        set_value();
    }
    found = true;
}

// Handles a tool brush; false when the brush is geometry for the model.
bool take_tool(BaseEntity& entity, const BaseBrush& brush, bool owning, ToolFlags& flags,
               RawModel& model) {
    const ToolTest tool(brush);
    if (model.offset.near(Vector3D::zero()) && tool.is("origin")) {
        take_unset_tool(entity, brush, owning, flags.origin, "ORIGIN", [&] {
            model.offset = bounds_center(brush.bounds());
            entity.properties.set("origin", model.offset.key_text());
        });
        return true;
    }
    if (is_no_box(model.bounds) && tool.is("boundingbox")) {
        take_unset_tool(entity, brush, owning, flags.box, "BOUNDINGBOX",
                        [&] { model.bounds = brush.bounds(); });
        return true;
    }
    if (is_no_box(model.clip) && tool.is("clip")) {
        take_unset_tool(entity, brush, owning, flags.clip, "CLIP",
                        [&] { model.clip = brush.bounds(); });
        return true;
    }
    if (tool.is("clipbevel")) {
        if (owning) {
            model.neversmooth.push_back(brush.bounds());
        }
        return true;
    }
    if (tool.is("bevel")) {
        if (owning) {
            model.alwaysmooth.push_back(brush.bounds());
        }
        return true;
    }
    return false;
}

void add_geometry(const BaseEntity& entity, const BaseBrush& brush, RawModel& model) {
    for (const std::string& name : brush.maskedtextures()) {
        if (std::find(model.maskedtextures.begin(), model.maskedtextures.end(), name) ==
            model.maskedtextures.end()) {
            check_script_text(entity, "texture", name);
            model.maskedtextures.push_back(name);
        }
    }
    const auto& polygons = brush.all_polygons();
    model.polygons.insert(model.polygons.end(), polygons.begin(), polygons.end());
    if (brush.has_contentwater()) {
        const auto flipped = flip_faces(polygons, *model.made_store);
        model.polygons.insert(model.polygons.end(), flipped.begin(), flipped.end());
    }
}

void add_brushes(BaseEntity& entity, bool owning, RawModel& model) {
    ToolFlags flags;
    for (const auto& brush : entity.brushes) {
        if (!brush->has_points()) {
            continue;
        }
        if (!take_tool(entity, *brush, owning, flags, model)) {
            add_geometry(entity, *brush, model);
        }
    }
}

void process_entity(BaseEntity& entity, Context& context) {
    const ExportOptions& options = context.options;
    if (entity.brushes.empty()) {
        return;
    }
    if (options.mapcompile && entity.classname != FUNC_BRUSHCAST) {
        return;
    }
    Placement placement{options.qc_outputname.empty() ? context.filename : options.qc_outputname,
                        "", false};
    if (entity.classname == FUNC_BRUSHCAST) {
        auto placed = place_brushcast(entity, std::move(placement), context);
        if (!placed) {
            return;
        }
        placement = std::move(*placed);
    }
    const bool owning = entity.classname == WORLDSPAWN || placement.own_model;
    ModelSettings values{options.qc_scale, options.qc_rotate, options.smoothing,
                         options.renamechrome, ""};
    if (owning) {
        apply_entity_settings(entity, values);
    }
    add_brushes(entity, owning, model_for(placement, values, context.models));
}

} // namespace

ModelMap prepare_models(const std::string& filename, BaseReader& reader,
                        const ExportOptions& options) {
    ModelMap models;
    Context context{filename, reader, options, models};
    for (const auto& entity : reader.entities) {
        if (entity->classname == WORLDSPAWN && reader.kind() != ReaderKind::Map) {
            entity->properties.set("wad", wad_value(reader.texture_source().used_wads()));
            entity->properties.set("_note", "Produced by Brushcast");
        }
        process_entity(*entity, context);
    }
    return models;
}

} // namespace brushcast
