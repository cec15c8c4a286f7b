#pragma once
// An entity's key values as numbers, and how messages name an entity. A value that cannot be
// read ends the run with an error that names the key, the value and the entity, so that a
// designer finds the field to fix in the editor.

#include "formats/scene.hpp"

#include <source_location>
#include <string>
#include <string_view>

namespace brushcast {

// The entity as messages name it: its "targetname"; else "at X Y Z", the centre of its
// brushes' bounds (where the editor shows it, and the same all through the run: the "origin"
// key of a brush entity is written on the way); else, without brushes, "at" its "origin";
// else "without brushes".
[[nodiscard]] std::string entity_name(const BaseEntity& entity);
// "{class name} {entity_name}"; just "worldspawn" for the one world.
[[nodiscard]] std::string entity_label(const BaseEntity& entity);

// A value from a file as a message can show it: control characters as \xNN.
[[nodiscard]] std::string printable(std::string_view value);

// `value` (the entity's value of `key`) read as a real or a whole number; throws a
// ParseError naming the key, the value and the entity when it is not one. The error's trace
// names the caller, which read the key.
[[nodiscard]] double real_value(const BaseEntity& entity, std::string_view key,
                                std::string_view value,
                                std::source_location where = std::source_location::current());
[[nodiscard]] long long whole_value(const BaseEntity& entity, std::string_view key,
                                    std::string_view value,
                                    std::source_location where = std::source_location::current());

// The yaw field of a three-field "angles" value read as a real; the error names the whole
// value and the field.
[[nodiscard]] double yaw_value(const BaseEntity& entity, std::string_view angles,
                               std::string_view yaw,
                               std::source_location where = std::source_location::current());

[[nodiscard]] bool is_whole_number(std::string_view value);

// "{label}: the "{key}" value "{value}" {problem}", the start of every message about a value.
[[nodiscard]] std::string value_message(const BaseEntity& entity, std::string_view key,
                                        std::string_view value, std::string_view problem);

} // namespace brushcast
