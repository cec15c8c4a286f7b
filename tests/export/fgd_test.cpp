// brushcast.fgd, the entity definition that level editors read, held against the program: it
// offers the keys the program reads from a func_brushcast, the replacing classes of its table,
// the spawn flag it honours, and defaults that convert as the program does without the keys.
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/assembly.hpp"
#include "export/model/brushcast_entity.hpp"
#include "export/toolchain/map_rewrite.hpp"
#include "export/toolchain/prop_collision.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<std::string, std::string>>;

// ---- A small FGD reader, as strict as the editors -----------------------------------------

struct FgdChoice {
    std::string value;
    std::string label;
    std::string on; // flags only: "1" when the flag is set by default
};

struct FgdKey {
    std::string name;
    std::string type;
    std::string label;
    std::string default_value;
    std::string description;
    std::vector<FgdChoice> choices; // the choices, or the flags, of the "= [ ... ]" block
};

struct FgdClass {
    std::string kind;                 // "SolidClass", "PointClass", ...
    std::vector<std::string> helpers; // "base(...)", "size(...)" ... as written
    std::string name;
    std::string description;
    std::vector<FgdKey> keys;

    [[nodiscard]] const FgdKey* key(std::string_view wanted) const {
        const auto found = std::find_if(keys.begin(), keys.end(),
                                        [&](const FgdKey& key) { return key.name == wanted; });
        return found != keys.end() ? &*found : nullptr;
    }
};

enum class Token { Word, Text, Mark, End };

// Classes "@Kind helper(...) = name : "description" [ keys ]", keys
// "name(type) : "Label" : default : "description"", with "= [ ... ]" blocks for choices and
// flags. Anything else, and any byte beyond ASCII, is an error naming the line.
class FgdReader {
public:
    explicit FgdReader(std::string_view text) : text_(text) { advance(); }

    std::vector<FgdClass> classes() {
        std::vector<FgdClass> list;
        while (kind_ != Token::End) {
            list.push_back(read_class());
        }
        return list;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("line " + std::to_string(line_) + ": " + what + ", found '" +
                                 token_ + "'");
    }

    static bool word_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == '+';
    }

    void skip_blanks_and_comments() {
        while (at_ < text_.size()) {
            if (text_[at_] == '\n') {
                ++line_;
                ++at_;
            } else if (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r') {
                ++at_;
            } else if (text_.substr(at_).starts_with("//")) {
                at_ = std::min(text_.find('\n', at_), text_.size());
            } else {
                return;
            }
        }
    }

    void advance() {
        skip_blanks_and_comments();
        if (at_ == text_.size()) {
            kind_ = Token::End;
            token_ = "end of file";
            return;
        }
        const char c = text_[at_];
        if (c == '"') {
            const std::size_t close = text_.find_first_of("\"\n", at_ + 1);
            if (close == std::string_view::npos || text_[close] != '"') {
                token_ = "\"";
                fail("a quoted text that ends on its line");
            }
            kind_ = Token::Text;
            token_ = std::string(text_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
        } else if (std::string_view("@=:()[],").find(c) != std::string_view::npos) {
            kind_ = Token::Mark;
            token_ = std::string(1, c);
            ++at_;
        } else if (word_char(c)) {
            const std::size_t start = at_;
            while (at_ < text_.size() && word_char(text_[at_])) {
                ++at_;
            }
            kind_ = Token::Word;
            token_ = std::string(text_.substr(start, at_ - start));
        } else {
            token_ = std::string(1, c);
            fail("a word, a quoted text or one of @=:()[],");
        }
        for (const char byte : token_) {
            if (static_cast<unsigned char>(byte) > 0x7F) {
                fail("ASCII only");
            }
        }
    }

    bool at_mark(char mark) const { return kind_ == Token::Mark && token_[0] == mark; }

    void expect_mark(char mark) {
        if (!at_mark(mark)) {
            fail(std::string("'") + mark + "'");
        }
        advance();
    }

    std::string take(Token kind, const char* what) {
        if (kind_ != kind) {
            fail(what);
        }
        std::string text = token_;
        advance();
        return text;
    }

    // ":" followed by a quoted text, or nothing.
    std::string optional_text() {
        if (!at_mark(':')) {
            return {};
        }
        advance();
        return take(Token::Text, "a quoted text");
    }

    FgdClass read_class() {
        FgdClass entity;
        expect_mark('@');
        entity.kind = take(Token::Word, "a class kind");
        while (kind_ == Token::Word) {
            std::string helper = token_ + "(";
            advance();
            expect_mark('(');
            while (!at_mark(')')) {
                if (kind_ == Token::End) {
                    fail("')'");
                }
                helper += token_ + " ";
                advance();
            }
            advance();
            entity.helpers.push_back(helper + ")");
        }
        expect_mark('=');
        entity.name = take(Token::Word, "a class name");
        entity.description = optional_text();
        expect_mark('[');
        while (!at_mark(']')) {
            entity.keys.push_back(read_key());
        }
        advance();
        return entity;
    }

    FgdKey read_key() {
        FgdKey key;
        key.name = take(Token::Word, "a key name or ']'");
        expect_mark('(');
        key.type = take(Token::Word, "a key type");
        expect_mark(')');
        key.label = optional_text();
        if (at_mark(':')) {
            advance();
            if (kind_ == Token::Word || kind_ == Token::Text) {
                key.default_value = token_;
                advance();
            }
            key.description = optional_text();
        }
        const bool listed = key.type == "choices" || key.type == "flags";
        if (listed != at_mark('=')) {
            fail(listed ? "'= [' after a key of type " + key.type : "no '=' after " + key.type);
        }
        if (listed) {
            advance();
            read_list(key);
        }
        return key;
    }

    void read_list(FgdKey& key) {
        expect_mark('[');
        while (!at_mark(']')) {
            FgdChoice choice;
            if (kind_ != Token::Word && kind_ != Token::Text) {
                fail("a value or ']'");
            }
            choice.value = token_;
            advance();
            expect_mark(':');
            choice.label = take(Token::Text, "a quoted label");
            if (key.type == "flags") {
                expect_mark(':');
                choice.on = take(Token::Word, "0 or 1");
            }
            key.choices.push_back(std::move(choice));
        }
        advance();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    Token kind_ = Token::End;
    std::string token_;
};

std::vector<FgdClass> read_fgd(std::string_view text) {
    return FgdReader(text).classes();
}

// The shipped file, beside the tests folder at the repository's root.
std::vector<FgdClass> shipped_classes() {
    const fs::path path = fs::path(BRUSHCAST_TEST_DATA) / ".." / "brushcast.fgd";
    if (!fs::is_regular_file(path)) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return read_fgd(test::read_bytes(path));
}

FgdClass shipped_entity() {
    std::vector<FgdClass> classes = shipped_classes();
    if (classes.size() != 1) {
        throw std::runtime_error("brushcast.fgd holds " + std::to_string(classes.size()) +
                                 " classes");
    }
    return std::move(classes.front());
}

std::vector<std::string> names_of(const std::vector<FgdKey>& keys) {
    std::vector<std::string> names;
    for (const FgdKey& key : keys) {
        names.push_back(key.name);
    }
    return names;
}

std::vector<std::string> values_of(const FgdKey& key) {
    std::vector<std::string> values;
    for (const FgdChoice& choice : key.choices) {
        values.push_back(choice.value);
    }
    return values;
}

std::vector<std::string> numbers_up_to(int last) {
    std::vector<std::string> values;
    for (int i = 0; i <= last; ++i) {
        values.push_back(std::to_string(i));
    }
    return values;
}

// The reader must refuse what an editor refuses, or the checks below would pass on a file
// that no editor loads.
TEST(FgdReader, RefusesBrokenFilesAndKeepsHelpers) {
    const std::pair<const char*, const char*> broken[] = {
        {"unterminated text", "@SolidClass = a : \"A [ ]\n"},
        {"unclosed choices", "@SolidClass = a [ k(choices) : \"K\" : 0 = [ 0 : \"x\" ]"},
        {"choices without a list", "@SolidClass = a [ k(choices) : \"K\" : 0 ]"},
        {"list on a string", "@SolidClass = a [ k(string) : \"K\" = [ 0 : \"x\" ] ]"},
        {"flag without its state", "@SolidClass = a [ spawnflags(flags) = [ 1 : \"D\" ] ]"},
        {"include", "@include \"base.fgd\"\n@SolidClass = a [ ]"},
        {"beyond ASCII", "@SolidClass = a : \"A \xE2\x80\x94 B\" [ ]"},
    };
    for (const auto& [what, text] : broken) {
        EXPECT_THROW((void)read_fgd(text), std::runtime_error) << what;
    }
    const auto classes = read_fgd("// c\n@SolidClass base(Targetname, Angles) = a : \"A\" [\n"
                                  "\tk(integer) : \"K\" : : \"desc\"\n]\n");
    ASSERT_EQ(classes.size(), 1U);
    EXPECT_EQ(classes[0].helpers, (std::vector<std::string>{"base(Targetname , Angles )"}));
    ASSERT_EQ(classes[0].keys.size(), 1U);
    EXPECT_EQ(classes[0].keys[0].default_value, "");
    EXPECT_EQ(classes[0].keys[0].description, "desc");
}

// One solid class that needs no other file: base() would name classes that only the game's
// own FGD may hold. Every key is labelled and described for the editor's key list.
TEST(FgdFile, IsOneSolidClassThatStandsAlone) {
    const std::vector<FgdClass> classes = shipped_classes();
    ASSERT_EQ(classes.size(), 1U);
    const FgdClass& entity = classes.front();
    EXPECT_EQ(entity.kind, "SolidClass");
    EXPECT_EQ(entity.name, FUNC_BRUSHCAST);
    EXPECT_EQ(entity.helpers, std::vector<std::string>{});
    EXPECT_FALSE(entity.description.empty());
    std::set<std::string> seen;
    for (const FgdKey& key : entity.keys) {
        EXPECT_TRUE(seen.insert(key.name).second) << key.name << " twice";
        if (key.type != "flags") {
            EXPECT_FALSE(key.label.empty()) << key.name;
            EXPECT_FALSE(key.description.empty()) << key.name;
        }
    }
}

// The keys the program reads from a func_brushcast, and the keys the replacing entity keeps
// that matter to the game or the compile tools for any class; no others: a key with no effect
// would promise the designer one. ("model" and "origin" are the program's own: model assembly
// sets them, from the model it writes and the entity's ORIGIN brush.)
TEST(FgdFile, OffersExactlyTheKeysTheProgramReads) {
    const std::set<std::string> read_keys{
        "spawnflags",   // brushcast_entity.cpp: bit 1 switches the entity off, 2 starts it hidden
        "targetname",   // map_rewrite.cpp: names a template, copied to the replacing entity
        "own_model",    // assembly.cpp: "1" gives the entity a model of its own
        "outname",      // assembly.cpp: the own model's name
        "subdir",       // assembly.cpp: the own model's sub-folder
        "parent_model", // assembly.cpp (no model of its own), map_rewrite.cpp (its template)
        "convert_to",   // map_rewrite.cpp: the replacing entity's class
        "scale",        // assembly.cpp, apply_entity_settings
        "angles",       // assembly.cpp (the model's turn), map_rewrite.cpp (the replacement's)
        "smoothing",    // assembly.cpp, apply_entity_settings
        "chrome",       // assembly.cpp, apply_entity_settings
        "qc_flags",     // assembly.cpp, apply_entity_settings
        "collision",    // prop_collision.cpp: the clip brushes kept in the world
    };
    // Brushcast's own keys are those it reads, "classname" and the two it sets.
    std::set<std::string> own(read_keys);
    own.insert({"classname", "model", "origin"});
    EXPECT_EQ(std::set<std::string>(BRUSHCAST_KEYS.begin(), BRUSHCAST_KEYS.end()), own);
    const std::set<std::string> kept{"rendermode",    "renderamt",         "rendercolor",
                                     "renderfx",      "zhlt_studioshadow", "zhlt_shadowmode",
                                     "zhlt_copylight"};
    for (const std::string& key : kept) {
        EXPECT_FALSE(is_brushcast_key(key)) << key;
    }
    std::set<std::string> expected(read_keys);
    expected.insert(kept.begin(), kept.end());
    const std::vector<std::string> offered = names_of(shipped_entity().keys);
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), expected);
}

// The choices are the digits the rewrite maps, each labelled with its class, read from the
// program's own table, and a line of how the class behaves in the game.
TEST(FgdFile, ConvertToChoicesAreTheMappingTable) {
    const FgdClass entity = shipped_entity();
    const FgdKey* convert_to = entity.key("convert_to");
    ASSERT_NE(convert_to, nullptr);
    EXPECT_EQ(convert_to->type, "choices");
    ASSERT_EQ(convert_to->choices.size(), CONVERT_TO_MAPPING.size());
    for (std::size_t i = 0; i < CONVERT_TO_MAPPING.size(); ++i) {
        EXPECT_EQ(convert_to->choices[i].value, std::to_string(i));
        const std::string& label = convert_to->choices[i].label;
        const std::string named = std::string(CONVERT_TO_MAPPING[i]) + ": ";
        EXPECT_TRUE(label.starts_with(named) && label.size() > named.size()) << label;
    }
}

// The collision choices are the words the program takes, each as the editor writes it; no
// default, so that an entity left unset keeps the default by class (none for monster_*).
TEST(FgdFile, CollisionChoicesAreTheProgramsWords) {
    const FgdClass entity = shipped_entity();
    const FgdKey* collision = entity.key("collision");
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->type, "choices");
    EXPECT_EQ(collision->default_value, "");
    const std::vector<std::pair<std::string, Collision>> expected{
        {"clip", Collision::Clip}, {"box", Collision::Box}, {"none", Collision::None}};
    ASSERT_EQ(collision->choices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(collision->choices[i].value, expected[i].first);
        const auto set = test::entity_of("func_brushcast", {{"collision", expected[i].first}});
        EXPECT_EQ(collision_choice(*set, "monster_generic"), expected[i].second);
    }
}

// The editor's "Disabled" and "Start hidden" boxes set the bits the program takes for them,
// each alone, and are clear on a new entity.
TEST(FgdFile, FlagsAreTheBitsTheProgramHonours) {
    const FgdClass entity = shipped_entity();
    const FgdKey* flags = entity.key("spawnflags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->type, "flags");
    ASSERT_EQ(flags->choices.size(), 2U);
    const FgdChoice& disabled = flags->choices[0];
    const FgdChoice& hidden = flags->choices[1];
    EXPECT_EQ(disabled.label, "Disabled");
    EXPECT_EQ(hidden.label, "Start hidden");
    for (const FgdChoice* flag : {&disabled, &hidden}) {
        EXPECT_EQ(flag->on, "0");
        const auto set = test::entity_of("func_brushcast", {{"spawnflags", flag->value}});
        EXPECT_EQ(is_disabled(*set), flag == &disabled) << flag->label;
        EXPECT_EQ(starts_hidden(*set), flag == &hidden) << flag->label;
    }
}

// A default an editor shows must be one of the choices; the render lists are the engine's
// (six render modes, twenty-one render effects), in order.
TEST(FgdFile, ChoiceListsHoldTheirDefaults) {
    const FgdClass entity = shipped_entity();
    for (const FgdKey& key : entity.keys) {
        if (key.type != "choices") {
            continue;
        }
        const std::vector<std::string> values = values_of(key);
        EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), values.size())
            << key.name;
        if (!key.default_value.empty()) {
            EXPECT_NE(std::find(values.begin(), values.end(), key.default_value), values.end())
                << key.name;
        }
    }
    const std::pair<const char*, std::vector<std::string>> lists[] = {
        {"own_model", numbers_up_to(1)},
        {"chrome", numbers_up_to(1)},
        {"rendermode", numbers_up_to(5)},
        {"renderfx", numbers_up_to(20)},
    };
    for (const auto& [name, expected] : lists) {
        const FgdKey* key = entity.key(name);
        ASSERT_NE(key, nullptr) << name;
        EXPECT_EQ(values_of(*key), expected) << name;
    }
}

// ---- The defaults, through the program ----------------------------------------------------

// Every key the editor writes into a new entity: those with a default, and the flags as
// their default sum.
Keys editor_defaults(const FgdClass& entity) {
    Keys keys;
    for (const FgdKey& key : entity.keys) {
        if (key.type == "flags") {
            int sum = 0;
            for (const FgdChoice& flag : key.choices) {
                sum += flag.on == "1" ? std::stoi(flag.value) : 0;
            }
            keys.emplace_back(key.name, std::to_string(sum));
        } else if (!key.default_value.empty()) {
            keys.emplace_back(key.name, key.default_value);
        }
    }
    return keys;
}

struct Converted {
    std::vector<std::string> models; // each model's name and settings
    std::map<std::string, std::string> replacement;
};

// One func_brushcast converted and rewritten in a run whose settings differ from the
// program's defaults, so that a default in the file that stands in for a run setting shows.
Converted convert(const Keys& keys, bool mapcompile) {
    const test::TempDir root;
    Settings settings;
    settings.mapcompile = mapcompile;
    settings.smoothing = 30.0;
    settings.qc_scale = 2.0;
    settings.qc_rotate = 90.0;
    settings.renamechrome = true;
    fs::create_directory(root / "out");
    test::TestReader reader(root / "level.rmf", root / "out", settings, ReaderKind::Rmf);
    reader.entities.push_back(
        test::entity_of(std::string(FUNC_BRUSHCAST), keys,
                        test::brushes(test::box_brush({0, 0, 0}, {32, 32, 32}, {"BRICK"}),
                                      test::box_brush({8, 8, 8}, {24, 24, 24}, {"ORIGIN"}))));
    Converted converted;
    for (const RawModel& model : prepare_models("level", reader, settings)) {
        std::ostringstream line;
        line << model.outname << " subdir=" << model.subdir << " scale=" << model.scale
             << " rotation=" << model.rotation << " smoothing=" << model.smoothing
             << " chrome=" << model.rename_chrome << " flags=" << model.qc_flags
             << " polygons=" << model.polygons.size();
        converted.models.push_back(line.str());
    }
    if (!mapcompile) {
        return converted; // the map is rewritten under --mapcompile only
    }
    rewrite_map(root / "level.rmf", reader);
    std::istringstream map(test::read_text(root / "level.map"));
    for (std::string line; std::getline(map, line);) {
        if (line.starts_with('"')) {
            const std::size_t split = line.find("\" \"");
            converted.replacement[line.substr(1, split - 1)] =
                line.substr(split + 3, line.size() - split - 4);
        }
    }
    return converted;
}

// A new entity carries every default the editor writes; it must make the model the program
// makes without them, and the same replacing entity (which may carry the written keys too).
TEST(FgdDefaults, ConvertAsTheProgramDoesWithoutThem) {
    const Keys defaults = editor_defaults(shipped_entity());
    for (const bool mapcompile : {false, true}) {
        SCOPED_TRACE(mapcompile ? "--mapcompile" : "plain run");
        const Converted bare = convert({}, mapcompile);
        const Converted written = convert(defaults, mapcompile);
        EXPECT_EQ(written.models, bare.models);
        ASSERT_EQ(bare.replacement.empty(), !mapcompile);
        for (const auto& [key, value] : bare.replacement) {
            const auto found = written.replacement.find(key);
            ASSERT_NE(found, written.replacement.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
    }
}

} // namespace
} // namespace brushcast
