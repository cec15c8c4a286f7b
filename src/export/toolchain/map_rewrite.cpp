#include "export/toolchain/map_rewrite.hpp"

#include "export/model/brushcast_entity.hpp"
#include "export/model/entity_values.hpp"
#include "export/toolchain/map_backup.hpp"
#include "export/toolchain/prop_collision.hpp"
#include "formats/scene.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// A template, with the "angles" its model was made with (the registry sets them to 0 0 0).
struct Template {
    const BaseEntity* entity = nullptr;
    std::optional<std::string> angles;
};

// Templates by "targetname", first entity wins.
using Registry = std::map<std::string, Template, std::less<>>;

std::string origin_text(const BaseEntity& entity) {
    const std::string* origin = entity.properties.non_empty("origin");
    return origin != nullptr ? *origin : "(no origin)";
}

// Map text has no escapes: a quote or a line break in a value would end it early and let
// the rest be read as further keys or entities.
void check_writable(std::string_view what, std::string_view text) {
    if (text.find_first_of("\"\r\n") != std::string_view::npos) {
        throw ParseError(
            "Cannot write " + std::string(what) +
            " to the map: it holds a double quote or a line break: " + std::string(text));
    }
}

void check_generated_entity(const BaseEntity& entity) {
    check_writable("the class name " + entity.classname, entity.classname);
    for (const auto& [key, value] : entity.properties.items()) {
        check_writable("the key " + key, key);
        check_writable("the value of " + key, value);
    }
}

Registry register_templates(BaseReader& reader) {
    Registry registry;
    for (const auto& entity : reader.entities) {
        const std::string* targetname = entity->properties.non_empty("targetname");
        if (entity->classname != FUNC_BRUSHCAST || targetname == nullptr) {
            continue;
        }
        // A copy: setting "angles" below may move the entity's values.
        const std::string name = *targetname;
        if (registry.contains(name)) {
            logger.info("Naming conflict: Multiple func_brushcast entities with name '" + name +
                        "'. Only the first one will be used as template parent");
            continue;
        }
        const std::string* angles = entity->properties.get("angles");
        Template entry{entity.get(), angles != nullptr ? std::optional(*angles) : std::nullopt};
        entity->properties.set("angles", "0 0 0");
        registry.emplace(name, std::move(entry));
    }
    return registry;
}

struct ClassChoice {
    std::string name;
    bool unknown_number = false; // digits that pick no class of the table
};

ClassChoice class_choice(const BaseEntity& entity) {
    const std::string* convert_to = entity.properties.non_empty("convert_to");
    if (convert_to == nullptr) {
        return {"env_sprite"};
    }
    const bool digits = std::all_of(convert_to->begin(), convert_to->end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        const std::string_view number =
            std::string_view(*convert_to)
                .substr(std::min(convert_to->find_first_not_of('0'), convert_to->size() - 1));
        if (number.size() == 1 &&
            static_cast<std::size_t>(number[0] - '0') < CONVERT_TO_MAPPING.size()) {
            return {std::string(CONVERT_TO_MAPPING[static_cast<std::size_t>(number[0] - '0')])};
        }
        return {*convert_to, true};
    }
    return {*convert_to};
}

std::string replacement_class(const BaseEntity& entity) {
    ClassChoice choice = class_choice(entity);
    if (choice.unknown_number) {
        const std::string& convert_to = choice.name;
        // Most likely a slip: a number was meant to pick a class from the table.
        logger.warning(value_message(entity, "convert_to", convert_to,
                                     "is no class number of the table (0 to " +
                                         std::to_string(CONVERT_TO_MAPPING.size() - 1) +
                                         "), so it becomes the class name; write 0 to " +
                                         std::to_string(CONVERT_TO_MAPPING.size() - 1) +
                                         " or a class name"));
    }
    return std::move(choice.name);
}

// The game's env_sprite starts switched off when it has a name and its flag 1 ("Start on") is
// clear: a named prop shows unless its func_brushcast asks to start hidden.
int replacement_spawnflags(std::string_view classname, const BaseEntity& entity) {
    int flags = 0;
    if (classname.starts_with("monster_")) {
        flags += 16;
    }
    if (classname == "monster_generic") {
        flags += 4;
    }
    if (classname == "env_sprite" && entity.properties.non_empty("targetname") != nullptr &&
        !starts_hidden(entity)) {
        flags += 1;
    }
    return flags;
}

// The second field of "angles", split at single blanks (empty fields count); 0 without one.
std::string yaw_field(std::string_view angles) {
    const auto fields = split(angles, ' ');
    return fields.size() >= 2 ? std::string(fields[1]) : std::string("0");
}

// The yaw the game turns the model by. Model assembly turned an own model (under in-map
// compilation every func_brushcast with brushes but a template child) by its entity's yaw
// already when its "angles" gave one, and the game must not turn it twice; a template child
// turns its template's model by its own yaw.
std::string replacement_yaw(const BaseEntity& entity, std::string_view angles) {
    const bool own_model =
        entity.properties.non_empty("parent_model") == nullptr && !entity.brushes.empty();
    return own_model && model_yaw(angles) ? std::string("0") : yaw_field(angles);
}

void append_pair(std::string& text, std::string_view key, std::string_view value) {
    check_writable("the value of " + std::string(key), value);
    append_keyvalue_line(text, key, value);
}

// The model the entity shows: its template's for a template child (set on the entity too),
// else its own. Nothing when it has none, with the line that says why.
const std::string* shown_model(BaseEntity& entity, const Registry& registry) {
    if (const std::string* parent = entity.properties.non_empty("parent_model")) {
        const auto found = registry.find(*parent);
        if (found == registry.end()) {
            logger.warning(value_message(entity, "parent_model", *parent,
                                         "names no template (no func_brushcast has that "
                                         "targetname); the entity is left out of the map"));
            return nullptr;
        }
        const std::string* model = found->second.entity->properties.non_empty("model");
        if (model == nullptr) {
            logger.info("Template '" + *parent + "' has no model: func_brushcast near " +
                        origin_text(entity) + " left out");
            return nullptr;
        }
        entity.properties.set("model", *model);
    }
    const std::string* model = entity.properties.non_empty("model");
    if (model == nullptr) {
        logger.info("func_brushcast without a model near " + origin_text(entity) + " left out");
    }
    return model;
}

// Whether a pair of the func_brushcast reaches its replacement. The game reads keys without
// regard to case, and "angle" as the yaw of "angles": such a pair would override what the
// replacement is given (a "Model", an "Origin", a second turn).
bool is_kept_key(std::string_view key) {
    const std::string lower = ascii_lower(key);
    return lower != "angle" && !is_brushcast_key(lower);
}

// The pairs that are not Brushcast's own (render keys, the compile tools' and the game's keys)
// in the entity's own order; a template child's own, not its template's.
void append_kept_pairs(std::string& text, const BaseEntity& entity) {
    for (const auto& [key, value] : entity.properties.items()) {
        if (is_kept_key(key)) {
            check_writable("the key " + key, key);
            append_pair(text, key, value);
        }
    }
}

// The game lights a studio model from its entity's origin; without an ORIGIN brush model
// assembly set none, and the replacement stands (and takes its light) at 0 0 0.
void warn_without_origin(const BaseEntity& entity) {
    if (entity.properties.non_empty("origin") == nullptr) {
        logger.warning(entity_label(entity) +
                       " has no ORIGIN brush: the game lights its model from 0 0 0; add an "
                       "ORIGIN brush where the model should take its light");
    }
}

// The yaw an own model was made with (model assembly turned it by its "angles"), 0 without one.
double model_turn(const BaseEntity& entity, const std::optional<std::string>& angles) {
    const std::optional<std::string_view> yaw =
        angles ? model_yaw(*angles) : std::optional<std::string_view>();
    return yaw ? yaw_value(entity, *angles, *yaw) : 0.0;
}

// The "angles" an own model was made with: a template's as the registry kept them.
std::optional<std::string> made_with_angles(const BaseEntity& entity, const Registry& registry) {
    if (const std::string* name = entity.properties.non_empty("targetname")) {
        const auto found = registry.find(*name);
        if (found != registry.end() && found->second.entity == &entity) {
            return found->second.angles;
        }
    }
    const std::string* angles = entity.properties.get("angles");
    return angles != nullptr ? std::optional(*angles) : std::nullopt;
}

// The yaw the replacement turns its model by, as a number.
double replacement_turn(const BaseEntity& entity) {
    const std::string* angles = entity.properties.non_empty("angles");
    return angles == nullptr ? 0.0 : yaw_value(entity, *angles, replacement_yaw(entity, *angles));
}

// The collision brushes of a prop that shows a model, standing where the model shows its
// brushes: an own model's about its origin, turned as the model and its replacement turn it;
// a template child's as its template shows them, moved to the child's origin and turned by the
// child's own yaw. A child takes its template's choice unless its own is none.
std::vector<std::string> prop_collision(const BaseEntity& entity, std::string_view classname,
                                        const Registry& registry) {
    const Collision own = collision_choice(entity, classname);
    const std::string* parent = entity.properties.non_empty("parent_model");
    if (parent == nullptr) {
        return collision_brushes(entity, own, [&] {
            const Vector3D origin = origin_point(entity);
            return PropPose{origin, origin,
                            model_turn(entity, made_with_angles(entity, registry)) +
                                replacement_turn(entity)};
        });
    }
    if (own == Collision::None) {
        return {};
    }
    const Template& source = registry.find(*parent)->second;
    const BaseEntity& model_entity = *source.entity;
    const Collision choice = collision_choice(model_entity, class_choice(model_entity).name);
    return collision_brushes(model_entity, choice, [&] {
        return PropPose{origin_point(model_entity), origin_point(entity),
                        model_turn(model_entity, source.angles) + replacement_turn(entity)};
    });
}

struct Replacement {
    std::string text;
    std::vector<std::string> collision;
};

// The point entity that takes a func_brushcast's place, with its collision brushes; nothing
// for one left out.
std::optional<Replacement> replacement(BaseEntity& entity, const Registry& registry) {
    if (is_disabled(entity)) {
        logger.info(entity_label(entity) + " is disabled (spawnflags 1) and left out");
        return std::nullopt;
    }
    const std::string* model = shown_model(entity, registry);
    if (model == nullptr) {
        return std::nullopt;
    }
    const std::string classname = replacement_class(entity);
    std::string text = "{\n";
    append_pair(text, "classname", classname);
    append_pair(text, "model", *model);
    append_pair(text, "spawnflags", std::to_string(replacement_spawnflags(classname, entity)));
    if (const std::string* targetname = entity.properties.non_empty("targetname")) {
        append_pair(text, "targetname", *targetname);
    }
    if (const std::string* angles = entity.properties.non_empty("angles")) {
        if (entity.properties.non_empty("parent_model") != nullptr) {
            warn_unless_three_angles(entity, *angles); // model assembly read an own model's
        }
        append_pair(text, "angles", "360 " + replacement_yaw(entity, *angles) + " 360");
    }
    if (const std::string* origin = entity.properties.non_empty("origin")) {
        append_pair(text, "origin", *origin);
    }
    append_kept_pairs(text, entity);
    std::vector<std::string> collision = prop_collision(entity, classname, registry);
    // Only once the text is known to be writable: a failing rewrite warns of nothing.
    warn_without_origin(entity);
    return Replacement{text.append("}\n"), std::move(collision)};
}

bool is_world(const BaseEntity& entity) {
    return latin1_lower(entity.classname) == "worldspawn";
}

// Adds the props' collision brushes to the world entity whose closing line starts at
// `world_end` of the text.
void add_collision(std::string& text, std::optional<std::size_t> world_end,
                   const std::vector<std::string>& brushes) {
    const std::string count =
        std::to_string(brushes.size()) + (brushes.size() == 1 ? " CLIP brush" : " CLIP brushes");
    if (!world_end) {
        logger.warning("The map has no worldspawn entity to take the " + count +
                       " for the collision of its func_brushcast entities; they are left out, "
                       "and players walk through those props. Add a worldspawn entity");
        return;
    }
    std::string joined;
    for (const std::string& brush : brushes) {
        joined.append(brush);
    }
    text.insert(*world_end, joined);
    logger.info("Added " + count +
                " to the world for the collision of func_brushcast entities, where their models "
                "show them");
}

std::string rewritten_text(BaseReader& reader, const Registry& registry) {
    const bool kept_texts = reader.kind() == ReaderKind::Map;
    std::string text;
    std::optional<std::size_t> world_end;
    std::vector<std::string> collision;
    for (const auto& entity : reader.entities) {
        if (entity->classname != FUNC_BRUSHCAST) {
            if (!kept_texts) {
                check_generated_entity(*entity);
            }
            const std::string raw = entity->raw();
            if (!world_end && is_world(*entity)) {
                world_end = text.size() + closing_line_start(raw);
            }
            text.append(raw);
        } else if (auto replaced = replacement(*entity, registry)) {
            text.append(replaced->text);
            std::move(replaced->collision.begin(), replaced->collision.end(),
                      std::back_inserter(collision));
        }
    }
    if (!collision.empty()) {
        add_collision(text, world_end, collision);
    }
    return text;
}

// The lines before the first entity, each ended with "\n": level editors write the game and
// the format there ("// Game: Half-Life", "// Format: Valve") and read them back. An entity
// opens at the first line whose trimmed text begins with "{", as the reader takes it.
std::string leading_lines(std::string_view text) {
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const LineAt line = line_at(text, at);
        if (trim(line.text).starts_with('{')) {
            break;
        }
        lines.append(line.text).push_back('\n');
        at = line.next;
    }
    return lines;
}

} // namespace

fs::path rewrite_map(const fs::path& filepath, BaseReader& reader,
                     const std::function<void()>& before_replace) {
    const fs::path directory = folder_of(filepath);
    const std::string stem = path_stem(filepath);
    logger.info("Converting func_brushcast entities");
    fs::path target = filepath;
    std::string text;
    if (reader.kind() == ReaderKind::Map) {
        const std::string input = read_file_text(filepath);
        back_up_map(filepath, input);
        logger.info("Created backup of MAP at " + path_text(directory) + "/" + stem + ".bcb");
        text = leading_lines(input);
    } else {
        target = directory / to_path(stem + ".map");
    }
    const Registry registry = register_templates(reader);
    logger.info("Writing modified MAP to " + path_text(target));
    text.append(rewritten_text(reader, registry));
    replace_file(target, with_platform_line_ends(std::move(text)), ReplaceSafety::OnDisk,
                 before_replace);
    logger.info("MAP successfully written. Ready for CSG");
    return target;
}

} // namespace brushcast
