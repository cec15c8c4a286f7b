#pragma once
// In-map compilation: once the models of a level's func_brushcast entities are compiled, the
// level is written again with each such entity replaced by a point entity that shows its
// model, so that the level compile tools see only ordinary entities.

#include "formats/base_reader.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

namespace brushcast {

// The class of the replacing entity by the value of "convert_to" (leading zeros allowed).
inline constexpr std::array<std::string_view, 6> CONVERT_TO_MAPPING{
    "cycler",       "cycler_sprite",     "env_sprite",
    "item_generic", "monster_furniture", "monster_generic"};

// Rewrites the level read by `reader` from `filepath` (after model assembly has set the
// entities' "model" and "origin" keys). A .map input is first copied to "{stem}.bcb" beside
// it (back_up_map: an earlier backup is replaced, or kept under a numbered name when it holds
// func_brushcast brushes that the map lacks) and then replaced, keeping its lines
// before the first entity (the editor's header comments); for other inputs "{stem}.map" is
// written beside them. Templates get "angles" "0 0 0" in the reader's scene.
//
// The whole new text is built before the target is touched and replaces it in one step, so
// any failure (a bad "spawnflags", a value that cannot be written, a full disk) leaves the
// target as it was and the backup complete. Entities that cannot show a model are left out
// with an INFO line: a disabled one and one without a model (no brushes, or a template that
// got none); one whose "parent_model" names no template, a slip, with a WARNING. The replacement
// turns the model by the second field of "angles" (0 without one), but an own model that model
// assembly turned by it already gets 0. A named env_sprite gets spawn flag 1 ("Start on") unless
// the entity's flag 2 ("Start hidden") is set. Every key that is not Brushcast's own
// (BRUSHCAST_KEYS) follows the replacement's other pairs in the entity's order. A kept entity
// without "origin" (no ORIGIN brush) gets a WARNING (the game lights its model from 0 0 0), and so
// do a "convert_to" of digits that is no class number of the table and a template child's "angles"
// without three fields. The lines name an entity as entity_label does.
//
// Returns the file written. `before_replace` is a test seam: it runs when the new text is on the
// disk beside the target.
std::filesystem::path rewrite_map(const std::filesystem::path& filepath, BaseReader& reader,
                                  const std::function<void()>& before_replace = {});

} // namespace brushcast
