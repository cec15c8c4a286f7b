#include "export/toolchain/map_rewrite.hpp"

#include "export/model/brushcast_entity.hpp"
#include "export/model/entity_values.hpp"
#include "export/toolchain/map_backup.hpp"
#include "formats/scene.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// Templates by "targetname", first entity wins.
using Registry = std::map<std::string, const BaseEntity*, std::less<>>;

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
        entity->properties.set("angles", "0 0 0");
        registry.emplace(name, entity.get());
    }
    return registry;
}

std::string replacement_class(const BaseEntity& entity) {
    const std::string* convert_to = entity.properties.non_empty("convert_to");
    if (convert_to == nullptr) {
        return "env_sprite";
    }
    const bool digits = std::all_of(convert_to->begin(), convert_to->end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        const std::string_view number =
            std::string_view(*convert_to)
                .substr(std::min(convert_to->find_first_not_of('0'), convert_to->size() - 1));
        if (number.size() == 1 &&
            static_cast<std::size_t>(number[0] - '0') < CONVERT_TO_MAPPING.size()) {
            return std::string(CONVERT_TO_MAPPING[static_cast<std::size_t>(number[0] - '0')]);
        }
        // Most likely a slip: a number was meant to pick a class from the table.
        logger.warning(value_message(entity, "convert_to", *convert_to,
                                     "is no class number of the table (0 to " +
                                         std::to_string(CONVERT_TO_MAPPING.size() - 1) +
                                         "), so it becomes the class name; write 0 to " +
                                         std::to_string(CONVERT_TO_MAPPING.size() - 1) +
                                         " or a class name"));
    }
    return *convert_to;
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
        const std::string* model = found->second->properties.non_empty("model");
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

// The point entity that takes a func_brushcast's place; nothing for one left out.
std::optional<std::string> replacement(BaseEntity& entity, const Registry& registry) {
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
    // Only once the text is known to be writable: a failing rewrite warns of nothing.
    warn_without_origin(entity);
    return text.append("}\n");
}

std::string rewritten_text(BaseReader& reader, const Registry& registry) {
    const bool kept_texts = reader.kind() == ReaderKind::Map;
    std::string text;
    for (const auto& entity : reader.entities) {
        if (entity->classname != FUNC_BRUSHCAST) {
            if (!kept_texts) {
                check_generated_entity(*entity);
            }
            text.append(entity->raw());
        } else if (const auto replaced = replacement(*entity, registry)) {
            text.append(*replaced);
        }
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
