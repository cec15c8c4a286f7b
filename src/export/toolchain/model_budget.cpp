/*
 * Counts the models a level makes the engine load, from the map text that the compile tools will
 * read, and logs the count against the engine's limit. read_entities reduces each entity to its
 * class, its "model" value and whether it has brushes. count_loaded_models sorts each one into
 * brush entities, props' models or other models, and lowers names so that a repeated model counts
 * once. prop_models supplies the lowered func_brushcast model names that tell props from the rest.
 * log_model_budget reports the total, and breaks it down only above the limit.
 */
#include "export/toolchain/model_budget.hpp"

#include "export/model/brushcast_entity.hpp"
#include "formats/map_outline.hpp"
#include "platform/logger.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brushcast {

namespace {

const Logger logger{"export"};

// One entity of the text: whether it has brushes, its class and its "model" value.
struct EntitySummary {
    std::string classname;
    std::string model;
    bool brushes = false;
};

// Splitting `"key" "value"` at quotes gives five pieces (empty, key, blank, value, empty), so the
// key is piece 1 and the value piece 3. The class is lowered as Latin-1, so "WorldSpawn" still
// matches "worldspawn" below.
void read_pair(std::string_view line, EntitySummary& entity) {
    const std::vector<std::string_view> pieces = split(line, '"');
    if (pieces.size() < 5) {
        return; // not a pair: the compile tools refuse such a map, the count need not
    }
    const std::string key = ascii_lower(trim(pieces[1]));
    if (key == "classname") {
        entity.classname = latin1_lower(trim(pieces[3]));
    } else if (key == "model") {
        entity.model = std::string(trim(pieces[3]));
    }
}

std::vector<EntitySummary> read_entities(std::string_view map_text) {
    std::vector<EntitySummary> entities;
    for_each_outline_entity(map_text, [&entities](const OutlineEntity& outline) {
        EntitySummary& entity = entities.emplace_back();
        for (const std::string_view pair : outline.pairs) {
            read_pair(pair, entity);
        }
        entity.brushes = !outline.brushes.empty();
    });
    return entities;
}

// The parts of the count, largest first, those of none left out.
std::string count_parts(const ModelBudget& budget) {
    std::vector<std::pair<std::size_t, std::string>> parts{
        {budget.prop_models, "props' models " + std::to_string(budget.prop_models) + " (shown by " +
                                 std::to_string(budget.props) + " props)"},
        {budget.brush_entities, "brush entities " + std::to_string(budget.brush_entities)},
        {budget.other_models, "other models and sprites " + std::to_string(budget.other_models)}};
    // stable_sort keeps the written order for equal counts, so with 3 props' models and 3 brush
    // entities the props' models come first.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (const auto& [count, what] : parts) {
        if (count > 0) {
            text += what + ", ";
        }
    }
    // The world is always last and counted once, matching the 1 that total() adds.
    return text + "the world 1";
}

} // namespace

ModelNames prop_models(const BaseReader& reader) {
    ModelNames names;
    for (const auto& entity : reader.entities) {
        const std::string* model = entity->properties.non_empty("model");
        if (entity->classname == FUNC_BRUSHCAST && model != nullptr) {
            names.insert(ascii_lower(*model));
        }
    }
    return names;
}

ModelBudget count_loaded_models(std::string_view map_text, const ModelNames& props) {
    ModelBudget budget;
    std::unordered_set<std::string> models;
    for (const EntitySummary& entity : read_entities(map_text)) {
        // The world is the 1 of total(), so it is skipped here.
        if (entity.classname == "worldspawn") {
            continue;
        }
        // An entity with brushes counts once per entity, whatever its "model" value.
        if (entity.brushes) {
            ++budget.brush_entities;
            continue;
        }
        // An empty value loads nothing, and "*n" names a brush model that was already counted with
        // its entity.
        if (entity.model.empty() || entity.model.starts_with('*')) {
            continue;
        }
        std::string name = ascii_lower(entity.model);
        const bool prop = props.contains(name);
        // props counts entities, while prop_models counts only distinct names: three props showing
        // one model give props 3 and prop_models 1.
        budget.props += prop ? 1 : 0;
        if (models.insert(std::move(name)).second) {
            ++(prop ? budget.prop_models : budget.other_models);
        }
    }
    return budget;
}

void log_model_budget(const ModelBudget& budget) {
    const std::size_t total = budget.total();
    const std::string line = "The map loads at least " + std::to_string(total) +
                             " models of the engine's " + std::to_string(ENGINE_MAX_MODELS);
    if (total <= ENGINE_MAX_MODELS) {
        logger.info(line);
        return;
    }
    logger.warning(line);
    logger.warning("Of these: " + count_parts(budget) +
                   "; a template (a func_brushcast that others name in \"parent_model\") is one "
                   "model however many props show it, so make props that look alike copies of "
                   "one template");
}

} // namespace brushcast
