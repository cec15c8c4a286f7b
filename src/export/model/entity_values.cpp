/*
 * Turns entity key values into numbers and builds the names and messages that point a designer at
 * a bad value. The real, whole and yaw readers share read_or_refuse, which replaces a bare
 * ParseError with one whose text comes from value_message. entity_label and entity_name supply the
 * entity's part of that text, and printable escapes control bytes in every value shown.
 */
#include "export/model/entity_values.hpp"

#include "geometry/bounds.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <vector>

namespace brushcast {

namespace {

constexpr std::string_view WORLDSPAWN = "worldspawn";

// Passes on the caller's source location, so the rethrown error's trace points at the code that
// read the key rather than at this helper.
template <typename Read>
auto read_or_refuse(const BaseEntity& entity, std::string_view key, std::string_view value,
                    std::string_view problem, Read read, std::source_location where)
    -> decltype(read(value)) {
    try {
        return read(value);
    } catch (const ParseError&) {
        throw ParseError(value_message(entity, key, value, problem), where);
    }
}

} // namespace

std::string entity_name(const BaseEntity& entity) {
    if (const std::string* targetname = entity.properties.non_empty("targetname")) {
        return printable(*targetname);
    }
    // Brushes without points add no corners. When no brush has any, the name falls back to the
    // "origin" key.
    std::vector<Vector3D> corners;
    for (const auto& brush : entity.brushes) {
        if (brush->has_points()) {
            const Bounds bounds = brush->bounds();
            corners.push_back(bounds.min);
            corners.push_back(bounds.max);
        }
    }
    if (!corners.empty()) {
        // A single brush from 0 0 0 to 64 64 32 names the entity by the centre 32 32 16.
        return "at " + bounds_center(bounds_from_points(corners)).key_text();
    }
    if (const std::string* origin = entity.properties.non_empty("origin")) {
        return "at " + printable(*origin);
    }
    return "without brushes";
}

std::string entity_label(const BaseEntity& entity) {
    // The world gets its class name alone, with no targetname or position.
    if (entity.classname == WORLDSPAWN) {
        return std::string(WORLDSPAWN);
    }
    return printable(entity.classname) + " " + entity_name(entity);
}

std::string printable(std::string_view value) {
    return escape_control_bytes(value, HexDigits::Upper);
}

std::string value_message(const BaseEntity& entity, std::string_view key, std::string_view value,
                          std::string_view problem) {
    return entity_label(entity) + ": the \"" + printable(key) + "\" value \"" + printable(value) +
           "\" " + std::string(problem);
}

double real_value(const BaseEntity& entity, std::string_view key, std::string_view value,
                  std::source_location where) {
    return read_or_refuse(entity, key, value, "is not a number; write a number or remove the key",
                          parse_double, where);
}

long long whole_value(const BaseEntity& entity, std::string_view key, std::string_view value,
                      std::source_location where) {
    return read_or_refuse(entity, key, value,
                          "is not a whole number; write a whole number or remove the key",
                          parse_integer, where);
}

double yaw_value(const BaseEntity& entity, std::string_view angles, std::string_view yaw,
                 std::source_location where) {
    // The lambda ignores its argument and parses only the yaw field, so the message quotes the
    // whole "angles" value while the number read is the yaw.
    return read_or_refuse(
        entity, "angles", angles,
        "has a yaw, \"" + printable(yaw) +
            "\", that is not a number; write pitch, yaw and roll as three "
            "numbers, such as \"0 90 0\"",
        [yaw](std::string_view) { return parse_double(yaw); }, where);
}

bool is_whole_number(std::string_view value) {
    try {
        (void)parse_integer(value);
        return true;
    } catch (const ParseError&) {
        return false;
    }
}

} // namespace brushcast
