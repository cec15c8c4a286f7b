// The model budget: what a rewritten map makes the game load, and the lines that report it.
#include "export/toolchain/model_budget.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

// One brush block of map text. entity() repeats it to give an entity that many brushes.
const std::string BRUSH = "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) {GRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                          "}\n";

// Builds one entity block: an opening brace, the key lines as given, then `brushes` copies of
// BRUSH and a closing brace. The key lines must each end in a newline, as every caller's do. With
// the default of zero the entity has no brushes.
std::string entity(const std::string& keys, int brushes = 0) {
    std::string text = "{\n" + keys;
    for (int i = 0; i < brushes; ++i) {
        text += BRUSH;
    }
    return text + "}\n";
}

// The model value is inserted verbatim, so "" gives an empty "model" value, which the sprites case
// expects to count as nothing.
std::string point(const std::string& classname, const std::string& model) {
    return entity("\"classname\" \"" + classname + "\"\n\"model\" \"" + model + "\"\n");
}

// The prop models passed to count_loaded_models. The expectations count a matching path once in
// prop_models in any letter case, and any other model or sprite under other_models.
const ModelNames PROPS{"models/props/crate.mdl", "models/props/barrel.mdl"};

// One table row. Its name goes to SCOPED_TRACE so a failed expectation says which row it came
// from.
struct Case {
    const char* name;
    std::string text;
    ModelBudget expected;
};

// brush_entities, prop_models, props, other_models
TEST(ModelBudget, CountsWhatTheGameLoads) {
    // Three world brushes, which the first row expects to add nothing to the four counts.
    const std::string world = entity("\"classname\" \"worldspawn\"\n", 3);
    // The expected values are in the field order given by the comment above the test. In the prop
    // row, the crate is shown three times (once in upper case) and the barrel once: 2 prop models
    // and 4 props.
    const Case cases[] = {
        {"the world alone, its brushes no extra model", world, {0, 0, 0, 0}},
        {"each brush entity, whatever its class or keys",
         world + entity("\"classname\" \"func_door\"\n", 2) +
             entity("\"classname\" \"func_wall\"\n\"model\" \"x.mdl\"\n", 1),
         {2, 0, 0, 0}},
        {"a prop's model once however many show it, letter case aside",
         world + point("env_sprite", "models/props/crate.mdl") +
             point("cycler", "models/props/crate.mdl") + point("cycler", "Models/Props/CRATE.mdl") +
             point("monster_generic", "models/props/barrel.mdl"),
         {0, 2, 4, 0}},
        {"sprites and other models once each; brush models and empty values not",
         world + point("env_sprite", "sprites/glow01.spr") +
             point("env_glow", "sprites/glow01.spr") + point("cycler", "models/scientist.mdl") +
             point("trigger_x", "*3") + point("cycler", "") +
             entity("\"classname\" \"info_player_start\"\n"),
         {0, 0, 0, 2}},
        {"comment lines and keys of any case; a world of any letter case",
         entity("// entity 0\n\"ClassName\" \"WorldSpawn\"\n", 1) +
             entity("// brush 0\n\"classname\" \"env_sprite\"\n\"Model\" "
                    "\"models/props/crate.mdl\"\n"),
         {0, 1, 1, 0}},
        {"a map with header lines and no world still loads the world",
         "// Game: Half-Life\n// Format: Valve\n" + point("cycler", "a.mdl"),
         {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's text is counted against the same PROPS list.
        const ModelBudget budget = count_loaded_models(c.text, PROPS);
        EXPECT_EQ(budget.brush_entities, c.expected.brush_entities);
        EXPECT_EQ(budget.prop_models, c.expected.prop_models);
        EXPECT_EQ(budget.props, c.expected.props);
        EXPECT_EQ(budget.other_models, c.expected.other_models);
        // The total is one for the world plus brush entities, prop models and other models. props
        // does not add to it: the prop row gives 1 + 0 + 2 + 0 = 3, and the headerless map with no
        // world still gives 1 + 1 = 2.
        EXPECT_EQ(budget.total(),
                  1 + c.expected.brush_entities + c.expected.prop_models + c.expected.other_models);
    }
}

// Up to the engine's limit one INFO line; past it a WARNING and what makes up the count,
// largest part first, parts of none left out.
TEST(ModelBudget, WarnsPastTheEngineLimitWithWhatMakesUpTheCount) {
    // Captures what log_model_budget writes to the "export" logger, each line prefixed with its
    // level.
    const auto lines_for = [](const ModelBudget& budget) {
        const test::LogCapture log("export");
        log_model_budget(budget);
        return log.lines;
    };
    // 1 + 10 + 500 + 1 = 512 reaches the limit without passing it, so there is one INFO line. The
    // 900 props do not count toward the total.
    EXPECT_EQ(
        lines_for({10, 500, 900, 1}),
        std::vector<std::string>{"INFO The map loads at least 512 models of the engine's 512"});
    const std::string advice =
        "; a template (a func_brushcast that others name in \"parent_model\") is one model however "
        "many props show it, so make props that look alike copies of one template";
    // One more prop model gives 513, so both lines become warnings. The parts are listed largest
    // first (501, 10, 1, then the world's 1), the prop count follows in parentheses, and the
    // advice ends the line.
    EXPECT_EQ(lines_for({10, 501, 900, 1}),
              (std::vector<std::string>{
                  "WARNING The map loads at least 513 models of the engine's 512",
                  "WARNING Of these: props' models 501 (shown by 900 props), brush entities 10, "
                  "other models and sprites 1, the world 1" +
                      advice}));
    // With 600 brush entities and nothing else, the breakdown drops the zero parts: 600 + 1 = 601.
    EXPECT_EQ(
        lines_for({600, 0, 0, 0}),
        (std::vector<std::string>{"WARNING The map loads at least 601 models of the engine's 512",
                                  "WARNING Of these: brush entities 600, the world 1" + advice}));
}

} // namespace
} // namespace brushcast
