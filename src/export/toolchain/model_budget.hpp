#pragma once
// The engine's model budget: a level loads at most 512 models (the world, every brush entity,
// every studio model and sprite that an entity names), and the game stops at load when a level
// asks for more. The count comes from the map text that the level compile tools will read.

#include "formats/base_reader.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brushcast {

inline constexpr std::size_t ENGINE_MAX_MODELS = 512;

// What a level makes the game load, by kind.
struct ModelBudget {
    std::size_t brush_entities = 0; // entities but the world with brushes
    std::size_t prop_models = 0;    // distinct models that props show
    std::size_t props = 0;          // point entities that show them
    std::size_t other_models = 0;   // distinct models and sprites of other point entities

    [[nodiscard]] std::size_t total() const noexcept {
        return 1 + brush_entities + prop_models + other_models; // 1: the world
    }
};

// Model names as the count compares them: without regard to case, so that it stays a lower
// bound.
using ModelNames = std::unordered_set<std::string>;

// The models that the level's func_brushcast entities show, once the map rewrite has given a
// template child its template's.
[[nodiscard]] ModelNames prop_models(const BaseReader& reader);

// Counts the entities of Valve-220 map text. A point entity's "model" value counts once however
// many entities name it; a value of "*{n}" names a brush model, counted already. `props` tells
// the props' models from the others.
[[nodiscard]] ModelBudget count_loaded_models(std::string_view map_text, const ModelNames& props);

// INFO "The map loads at least {n} models of the engine's 512"; over 512 the same line at
// WARNING, followed by one that says what makes up the count and how templates help.
void log_model_budget(const ModelBudget& budget);

} // namespace brushcast
