#pragma once
// The entity this tool adds to levels: a func_brushcast is one model of its own, and under
// in-map compilation the point entity that shows it.

#include "formats/scene.hpp"

#include <string_view>

namespace brushcast {

inline constexpr std::string_view FUNC_BRUSHCAST = "func_brushcast";

// Spawn flag 1 switches an entity off: it gets no model and no replacement.
[[nodiscard]] bool is_disabled(const BaseEntity& entity);

} // namespace brushcast
