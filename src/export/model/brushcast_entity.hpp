#pragma once
// The entity this tool adds to levels: a func_brushcast is one model of its own, and under
// in-map compilation the point entity that shows it.

#include "formats/scene.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace brushcast {

inline constexpr std::string_view FUNC_BRUSHCAST = "func_brushcast";

// Every key the program reads from or writes into a func_brushcast. They are Brushcast's own:
// the point entity that replaces it under in-map compilation keeps every other key (the render
// keys, the compile tools' and the game's), and none of these.
inline constexpr std::array<std::string_view, 16> BRUSHCAST_KEYS{
    "classname", "targetname", "parent_model", "spawnflags", "convert_to", "model",
    "angles",    "origin",     "own_model",    "outname",    "subdir",     "scale",
    "smoothing", "chrome",     "qc_flags",     "collision"};

[[nodiscard]] bool is_brushcast_key(std::string_view key);

// Spawn flag 1 switches an entity off: it gets no model and no replacement.
[[nodiscard]] bool is_disabled(const BaseEntity& entity);

// Spawn flag 2 keeps a named prop hidden in the game until a trigger shows it.
[[nodiscard]] bool starts_hidden(const BaseEntity& entity);

// The yaw that an own model takes from its entity's "angles" (added to the model's rotation):
// the second field when the value splits at single blanks into exactly three fields that are
// not "0", "0", "0". Nothing otherwise, and the model is not turned.
[[nodiscard]] std::optional<std::string_view> model_yaw(std::string_view angles);

// A WARNING naming the entity when a set "angles" value has not three fields (pitch, yaw,
// roll); what the value does stays as it was. An empty value is a field cleared in the editor,
// taken as unset.
void warn_unless_three_angles(const BaseEntity& entity, std::string_view angles);

} // namespace brushcast
