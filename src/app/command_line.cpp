/*
 * Parses a command line against one static option table and renders the usage and help text from
 * that same table. ParseRun walks the tokens once, sending each to the positional, long-name or
 * short-cluster handler. Each handler ends in apply, which checks exclusivity, gathers the values
 * and writes them into Args through the member pointer held in the option's variant. --help and
 * --version stop the walk by filling early_output. Unknown tokens are gathered and reported
 * together at the end. Help is built from usage_text plus each section in SECTION_ORDER, wrapped
 * at HELP_WIDTH with option text aligned at HELP_COLUMN.
 */
#include "app/command_line.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <algorithm>

namespace brushcast {

namespace {

// help_text finds an option's section by comparing its section text with these titles, so an
// option whose section is not in SECTION_ORDER never shows up in the help.
constexpr std::string_view POSITIONAL = "positional arguments";
constexpr std::string_view OPTIONS = "options";
constexpr std::string_view GENERAL = "general arguments";
constexpr std::string_view QC = ".qc options";
constexpr std::string_view MISC = "misc options";

// An invocation of up to 22 characters shares its line with the help text, because help_entry
// wants two blanks before the column; a longer one puts the text on the next line.
constexpr std::size_t HELP_WIDTH = 78;
constexpr std::size_t HELP_COLUMN = 24;

using Role = OptionRole;

// Table order sets the order of the usage line and of entries within each section. --forcermf and
// --forcejmf are the exclusive pair. A config key makes the help show that key's fallback as the
// default.
const std::vector<OptionDef> OPTION_TABLE{
    {Role::Positional, "", "input", &Args::input, "input", POSITIONAL,
     ".map/.rmf/.jmf/.obj file to convert"},
    {Role::Help, "-h", "--help", {}, "", OPTIONS, "show this help message and exit"},
    {Role::Version, "-v", "--version", {}, "", OPTIONS, "display current version"},
    {Role::Store, "-a", "--autocompile", &Args::autocompile, "", OPTIONS,
     "compile model after conversion", false, "autocompile"},
    {Role::Store, "-x", "--autoexit", &Args::autoexit, "", OPTIONS,
     "don't ask for input after finish", false, "autoexit"},
    {Role::Store, "-c", "--mapcompile", &Args::mapcompile, "", OPTIONS,
     "modify .map input to replace func_brushcast with model entities after compile"},
    {Role::Store, "", "--forcermf", &Args::force_rmf, "", OPTIONS,
     "when using --mapcompile forces the use of the .rmf file as input instead of .map", true},
    {Role::Store, "", "--forcejmf", &Args::force_jmf, "", OPTIONS,
     "when using --mapcompile forces the use of the .jmf file as input instead of .map", true},
    {Role::Store, "", "--preview", &Args::preview, "", OPTIONS,
     "draw each compiled model as {model}.png beside it", false, "preview"},
    {Role::Store, "", "--preview-only", &Args::preview_only, "MODEL.mdl [MODEL.mdl ...]", OPTIONS,
     "draw the given models as {model}.png beside each, and convert nothing"},
    {Role::Store, "-o", "--output", &Args::output, "", GENERAL, "specify an output directory",
     false, "output directory"},
    {Role::Store, "-g", "--game_config", &Args::game_config, "", GENERAL,
     "game setup to use from config.ini", false, "game config"},
    {Role::Store, "-m", "--studiomdl", &Args::studiomdl, "", GENERAL,
     "path to SC studiomdl.exe, or builtin: write the .mdl without a compiler", false, "studiomdl"},
    {Role::Store, "-w", "--wad_list", &Args::wad_list, "", GENERAL,
     "path to text file listing .wad files", false, "wad list"},
    {Role::Store, "-n", "--wad_cache", &Args::wad_cache, "", GENERAL,
     "max number of .wad files to keep in memory", false, "wad cache"},
    {Role::Store, "-s", "--smoothing", &Args::smoothing, "", GENERAL,
     "angle threshold for applying smoothing (use 0.0 to smooth all edges)", false,
     "smoothing threshold"},
    {Role::Store, "-t", "--timeout", &Args::timeout, "", GENERAL,
     "timeout for running studiomdl.exe (default %(default)s)", false, "timeout"},
    {Role::Store, "", "--outputname", &Args::outputname, "", QC, "filename for the finished model"},
    {Role::Store, "", "--scale", &Args::scale, "1.0", QC, "scale the model by this amount"},
    {Role::Store, "", "--gamma", &Args::gamma, "1.8", QC,
     "darken/brighten textures (default %(default)s)"},
    {Role::Store, "", "--offset", &Args::offset, "x y z", QC, "X Y Z offset to apply to the model"},
    {Role::Store, "", "--rotate", &Args::rotate, "0.0", QC,
     "rotate the model by this many degrees"},
    {Role::Store, "", "--fit-limits", &Args::fit_limits, "", QC,
     "split models into body parts that fit the stock GoldSrc compiler and engine", false,
     "fit limits"},
    {Role::Store, "", "--renamechrome", &Args::renamechrome, "", MISC,
     "rename chrome textures (disables chrome)", false, "rename chrome"},
};

constexpr std::array<std::string_view, 5> SECTION_ORDER{POSITIONAL, OPTIONS, GENERAL, QC, MISC};

// How many values an option takes, from the type of its field; a list takes at least one.
bool takes_list(const OptionDef& option) {
    // Only --preview-only has a vector field; collect_values then keeps reading values until the
    // next option-like token, a "--" or the end.
    return std::holds_alternative<std::vector<std::string> Args::*>(option.field);
}

// Positional, Help and Version entries and flags take no value; the three-string field (--offset)
// takes 3; every other stored field takes 1.
std::size_t value_count(const OptionDef& option) {
    if (option.role != Role::Store || std::holds_alternative<bool Args::*>(option.field)) {
        return 0;
    }
    return std::holds_alternative<std::optional<std::array<std::string, 3>> Args::*>(option.field)
               ? 3
               : 1;
}

// "-o/--output", as errors name an option.
std::string display_name(const OptionDef& option) {
    if (option.short_name.empty()) {
        return std::string(option.long_name);
    }
    return std::string(option.short_name) + "/" + std::string(option.long_name);
}

// "-8", "-0.5", "-.5": a value, not an option name.
bool is_negative_number(std::string_view text) {
    // Traces: "-.5" gives body ".5", and the empty part before the point counts as all digits, so
    // it is a number. "-5." is not, since no digit follows the point. "--" is not, since its body
    // is "-".
    if (text.size() < 2 || text.front() != '-') {
        return false;
    }
    const std::string_view body = text.substr(1);
    const auto point = body.find('.');
    const auto all_digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string_view::npos) {
        return all_digits(body);
    }
    return all_digits(body.substr(0, point)) && point + 1 < body.size() &&
           all_digits(body.substr(point + 1));
}

// A lone "-" is too short to be an option, so it is read as a positional or a value. Negative
// numbers stay values, so "--rotate -90" gives rotate the value "-90".
bool looks_like_option(std::string_view text) {
    return text.size() > 1 && text.front() == '-' && !is_negative_number(text);
}

// The option's own default, else the fallback of its config.ini key (which the file's value
// replaces at run time).
std::string default_text(const OptionDef& option) {
    // Built once. In Args only gamma has a value by default, so only gamma shows its own default.
    // Other options show their config key's fallback when that fallback holds a double, and
    // otherwise "None".
    static const Args defaults{};
    if (const auto* real = std::get_if<std::optional<double> Args::*>(&option.field)) {
        if (const auto& value = defaults.*(*real)) {
            return float_text(*value);
        }
    }
    if (!option.config_key.empty()) {
        const DefaultValue& fallback = default_entry(option.config_key).fallback;
        if (const double* real = std::get_if<double>(&fallback)) {
            return float_text(*real);
        }
    }
    return "None";
}

std::string expand_help(const OptionDef& option) {
    std::string text(option.help);
    constexpr std::string_view DEFAULT_REF = "%(default)s";
    // Only the first "%(default)s" in the help text is replaced.
    if (const auto at = text.find(DEFAULT_REF); at != std::string::npos) {
        text.replace(at, DEFAULT_REF.size(), default_text(option));
    }
    return text;
}

// Words of `text` laid out in lines no wider than `width`; the first line starts with
// `first`, the following ones with `indent` blanks.
std::string wrap(std::string_view first, std::string_view text, std::size_t indent,
                 std::size_t width) {
    // line_has_word starts false even when `first` is not empty, so the first word always stays on
    // the first line. A word wider than the line is never split; it just overflows its own line.
    std::string out(first);
    std::size_t line_length = out.size();
    bool line_has_word = false;
    for (const auto word : split_whitespace(text)) {
        // Example: a word of 6 characters on a line already 72 long gives 72+1+6 = 79 > 78, so the
        // word starts a new line indented by `indent`.
        if (line_has_word && line_length + 1 + word.size() > width) {
            out.append("\n").append(indent, ' ');
            line_length = indent;
            line_has_word = false;
        }
        if (line_has_word) {
            out.push_back(' ');
            ++line_length;
        }
        out.append(word);
        line_length += word.size();
        line_has_word = true;
    }
    return out;
}

// "--scale 1.0"; just the name when the placeholder is empty.
std::string with_placeholder(std::string_view name, std::string_view metavar) {
    std::string text(name);
    if (!metavar.empty()) {
        text.append(" ").append(metavar);
    }
    return text;
}

std::string bracketed(std::string_view text) {
    std::string out("[");
    return out.append(text).append("]");
}

// "-o, --output", "--scale 1.0", "input".
std::string invocation(const OptionDef& option) {
    // The positional shows only its metavar, "input"; it has no short name and no brackets.
    if (option.role == Role::Positional) {
        return std::string(option.metavar);
    }
    std::string text;
    if (!option.short_name.empty()) {
        text.append(with_placeholder(option.short_name, option.metavar)).append(", ");
    }
    return text.append(with_placeholder(option.long_name, option.metavar));
}

std::string help_entry(const OptionDef& option) {
    // "  -o, --output" is 14 characters, and 14+2 <= 24, so it is padded to column 24. "
    // --preview-only MODEL.mdl [MODEL.mdl ...]" is too long, so its text goes on the next line,
    // indented 24.
    std::string head = "  " + invocation(option);
    if (head.size() + 2 <= HELP_COLUMN) {
        head.append(HELP_COLUMN - head.size(), ' ');
        return wrap(head, expand_help(option), HELP_COLUMN, HELP_WIDTH) + "\n";
    }
    // The text starts on a line of its own, so that its lines wrap from the column.
    return head + "\n" +
           wrap(std::string(HELP_COLUMN, ' '), expand_help(option), HELP_COLUMN, HELP_WIDTH) + "\n";
}

// Parses one command line; state lives here so the parser itself stays const.
class ParseRun {
public:
    // Holds references to the parser and to the arguments, so it must not outlive them; parse
    // makes a fresh instance for each call.
    ParseRun(const CommandLineParser& parser, const std::vector<std::string>& arguments)
        : parser_(parser), arguments_(arguments) {}

    ParsedCommandLine run() {
        // The walk stops as soon as help or version fills early_output. Later tokens are never
        // read, so "--help --bogus" prints help with no error.
        while (index_ < arguments_.size() && !result_.early_output) {
            const std::string& token = arguments_[index_++];
            // The first "--" turns every later token into a positional, including "-x" and any
            // later "--".
            if (!only_positionals_ && token == "--") {
                only_positionals_ = true;
            } else if (only_positionals_ || !looks_like_option(token)) {
                take_positional(token);
            } else if (token.starts_with("--")) {
                take_long(token);
            } else {
                take_short_cluster(token);
            }
        }
        // Gathering the unknown tokens lets one error name them all, e.g. "unrecognized arguments:
        // extra --bogus". The error is skipped when help or version was asked for.
        if (!result_.early_output && !unrecognized_.empty()) {
            throw ConfigError("unrecognized arguments: " + unrecognized_);
        }
        return std::move(result_);
    }

private:
    void take_positional(const std::string& token) {
        // Only the first positional entry of the table is used; a second positional token is
        // treated as unrecognized.
        const auto& options = CommandLineParser::options();
        const auto positional = std::find_if(options.begin(), options.end(), [](const auto& o) {
            return o.role == Role::Positional;
        });
        if (positional_taken_ || positional == options.end()) {
            note_unrecognized(token);
            return;
        }
        positional_taken_ = true;
        // The positional's field must be the optional<string> alternative, because std::get would
        // throw for any other.
        result_.args.*std::get<std::optional<std::string> Args::*>(positional->field) = token;
    }

    void note_unrecognized(std::string_view token) {
        if (!unrecognized_.empty()) {
            unrecognized_.push_back(' ');
        }
        unrecognized_.append(token);
    }

    void take_long(const std::string& token) {
        // The name is split off at the first '=' only, so the value may hold more '=' characters.
        // "--output=" gives an empty value, which differs from giving no value.
        const auto equals = token.find('=');
        const std::string_view name = std::string_view(token).substr(0, equals);
        const OptionDef* option = find_long(name);
        if (option == nullptr) {
            note_unrecognized(token);
            return;
        }
        std::optional<std::string> explicit_value;
        if (equals != std::string::npos) {
            explicit_value = token.substr(equals + 1);
        }
        apply(*option, explicit_value);
    }

    // "-a", "-ax" (flags in a row), "-ofolder" and "-o=folder" (a value joined on).
    void take_short_cluster(const std::string& token) {
        std::string_view rest = std::string_view(token).substr(1);
        const OptionDef* previous = nullptr;
        // Traces: "-ax" sets both flags. "-ofolder" and "-o=folder" give output "folder". "-o"
        // alone reads the next argument. "-az" throws "ignored explicit argument 'z'" against -a.
        // "-z" is unrecognized.
        while (!rest.empty() && !result_.early_output) {
            const OptionDef* option = find_short(rest.front());
            if (option == nullptr) {
                if (previous == nullptr) {
                    note_unrecognized(token);
                    return;
                }
                throw ConfigError("argument " + display_name(*previous) +
                                  ": ignored explicit argument '" + std::string(rest) + "'");
            }
            rest.remove_prefix(1);
            // A letter that takes a value uses the rest of the token, so nothing after it is read
            // as another letter.
            if (value_count(*option) > 0) {
                std::optional<std::string> joined;
                if (!rest.empty()) {
                    joined = std::string(rest.front() == '=' ? rest.substr(1) : rest);
                }
                apply(*option, joined);
                return;
            }
            apply(*option, std::nullopt);
            previous = option;
        }
    }

    const OptionDef* find_short(char letter) const {
        for (const auto& option : CommandLineParser::options()) {
            // A short name is "-" plus exactly one letter; the letter is compared with its second
            // character.
            if (option.short_name.size() == 2 && option.short_name[1] == letter) {
                return &option;
            }
        }
        return nullptr;
    }

    // An exact long name, or the one long name that starts with the text.
    const OptionDef* find_long(std::string_view name) const {
        // An exact name wins even after prefix matches were collected. Prefixes need more than two
        // characters: "--sc" gives --scale, while "--pre" matches --preview and --preview-only and
        // throws as ambiguous.
        std::vector<const OptionDef*> matches;
        for (const auto& option : CommandLineParser::options()) {
            if (option.role == Role::Positional) {
                continue;
            }
            if (option.long_name == name) {
                return &option;
            }
            if (name.size() > 2 && option.long_name.starts_with(name)) {
                matches.push_back(&option);
            }
        }
        if (matches.size() > 1) {
            std::string names;
            for (const auto* match : matches) {
                names.append(names.empty() ? "" : ", ").append(match->long_name);
            }
            throw ConfigError("ambiguous option: " + std::string(name) + " could match " + names);
        }
        return matches.empty() ? nullptr : matches.front();
    }

    void apply(const OptionDef& option, const std::optional<std::string>& explicit_value) {
        // Exclusivity is checked before any value is read, so a bad pair fails even when its
        // values are also wrong.
        check_exclusive(option);
        const auto values = collect_values(option, explicit_value);
        if (option.role == Role::Help) {
            result_.early_output = parser_.help_text();
        } else if (option.role == Role::Version) {
            result_.early_output = parser_.version_text();
        } else {
            store(option, values);
        }
    }

    void check_exclusive(const OptionDef& option) {
        if (!option.exclusive) {
            return;
        }
        // Repeating the same exclusive option is allowed; only a different one throws, naming both
        // options.
        if (exclusive_seen_ != nullptr && exclusive_seen_ != &option) {
            throw ConfigError("argument " + display_name(option) + ": not allowed with argument " +
                              display_name(*exclusive_seen_));
        }
        exclusive_seen_ = &option;
    }

    std::vector<std::string> collect_values(const OptionDef& option,
                                            const std::optional<std::string>& explicit_value) {
        const std::size_t wanted = value_count(option);
        if (wanted == 0) {
            // A flag given with "=" throws; "--autoexit=1" fails rather than setting the flag.
            if (explicit_value) {
                throw ConfigError("argument " + display_name(option) +
                                  ": ignored explicit argument '" + *explicit_value + "'");
            }
            return {};
        }
        std::vector<std::string> values;
        // An explicit value always counts as exactly one value. "--offset=1" fails with "expected
        // 3 arguments", and "--preview-only=a.mdl" takes only that model, so the tokens after it
        // become positionals.
        if (explicit_value) {
            values.push_back(*explicit_value);
        } else {
            // arguments_.size() is just an upper bound for lists. The real stop is the next
            // option-like token, a "--" or the end of the arguments.
            const std::size_t most = takes_list(option) ? arguments_.size() : wanted;
            while (values.size() < most && index_ < arguments_.size() &&
                   arguments_[index_] != "--" && !looks_like_option(arguments_[index_])) {
                values.push_back(arguments_[index_++]);
            }
        }
        // Example: "--offset 1 2" at the end of the line collects two values, which is not 3, so
        // it throws "expected 3 arguments".
        if (takes_list(option) ? values.empty() : values.size() != wanted) {
            throw ConfigError("argument " + display_name(option) + ": expected " +
                              (takes_list(option) ? std::string("at least one argument")
                               : wanted == 1      ? std::string("one argument")
                                                  : std::to_string(wanted) + " arguments"));
        }
        return values;
    }

    // Scalar fields keep the last occurrence. The list field adds to what it has, so two
    // --preview-only options give both sets of models.
    void store(const OptionDef& option, const std::vector<std::string>& values) {
        Args& args = result_.args;
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, bool Args::*>) {
                    args.*field = true;
                } else if constexpr (std::is_same_v<Field, std::optional<std::string> Args::*>) {
                    args.*field = values.front();
                } else if constexpr (std::is_same_v<Field, std::optional<long long> Args::*>) {
                    args.*field = convert(option, values.front(), "int", parse_integer);
                } else if constexpr (std::is_same_v<Field, std::optional<double> Args::*>) {
                    args.*field = convert(option, values.front(), "float", parse_double);
                } else if constexpr (std::is_same_v<Field, std::vector<std::string> Args::*>) {
                    (args.*field).insert((args.*field).end(), values.begin(), values.end());
                } else if constexpr (!std::is_same_v<Field, std::monostate>) {
                    // The only case left is the three-string array; collect_values has already
                    // ensured exactly three values.
                    args.*field = std::array<std::string, 3>{values[0], values[1], values[2]};
                }
            },
            option.field);
    }

    // Turns a ParseError into a ConfigError that names the option, e.g. "argument -n/--wad_cache:
    // invalid int value: 'x'". Other exceptions pass through unchanged.
    template <typename Parse>
    static auto convert(const OptionDef& option, const std::string& value, std::string_view type,
                        Parse parse) -> decltype(parse(value)) {
        try {
            return parse(value);
        } catch (const ParseError&) {
            throw ConfigError("argument " + display_name(option) + ": invalid " +
                              std::string(type) + " value: '" + value + "'");
        }
    }

    const CommandLineParser& parser_;
    const std::vector<std::string>& arguments_;
    // The run loop and collect_values both advance this index, so tokens taken as values are
    // skipped as options.
    std::size_t index_ = 0;
    bool only_positionals_ = false;
    bool positional_taken_ = false;
    // The first exclusive option given; later exclusive options are compared with it.
    const OptionDef* exclusive_seen_ = nullptr;
    std::string unrecognized_;
    ParsedCommandLine result_;
};

} // namespace

CommandLineParser::CommandLineParser(std::string_view prog, std::string_view description,
                                     std::string_view version)
    : prog_(prog), description_(description), version_(version) {}

// The same static table serves every parser instance, whatever prog, description or version it was
// built with.
const std::vector<OptionDef>& CommandLineParser::options() {
    return OPTION_TABLE;
}

ParsedCommandLine CommandLineParser::parse(const std::vector<std::string>& arguments) const {
    return ParseRun(*this, arguments).run();
}

std::string CommandLineParser::usage_text() const {
    // Each non-positional option appears bracketed by its short name when it has one ("[-o]",
    // "[--scale 1.0]"). The exclusive options appear once, as "[--forcermf | --forcejmf]", where
    // the first of them sits. Positionals come last.
    std::string items;
    const auto add = [&items](std::string_view item) {
        // Keep each bracketed item whole when the line is wrapped.
        std::string glued(item);
        std::replace(glued.begin(), glued.end(), ' ', '\x01');
        items.append(items.empty() ? "" : " ").append(glued);
    };
    bool exclusive_done = false;
    for (const auto& option : OPTION_TABLE) {
        if (option.role == Role::Positional) {
            continue;
        }
        if (option.exclusive) {
            if (!exclusive_done) {
                std::string group;
                for (const auto& member : OPTION_TABLE) {
                    if (member.exclusive) {
                        group.append(group.empty() ? "[" : " | ").append(member.long_name);
                    }
                }
                add(group.append("]"));
                exclusive_done = true;
            }
            continue;
        }
        const std::string_view name =
            option.short_name.empty() ? option.long_name : option.short_name;
        add(bracketed(with_placeholder(name, option.metavar)));
    }
    for (const auto& option : OPTION_TABLE) {
        if (option.role == Role::Positional) {
            add(bracketed(option.metavar));
        }
    }
    // Wrapped lines are indented to the width of "usage: {prog} ", so items line up under the
    // first one.
    const std::string first = "usage: " + prog_ + " ";
    std::string text = wrap(first, items, first.size(), HELP_WIDTH);
    // Puts the spaces back inside the items after wrapping; this assumes no option text contains
    // '\x01'.
    std::replace(text.begin(), text.end(), '\x01', ' ');
    return text + "\n";
}

std::string CommandLineParser::help_text() const {
    std::string text = usage_text();
    // The description is wrapped with no indent and set off from the usage and the sections by
    // blank lines.
    text.append("\n").append(wrap("", description_, 0, HELP_WIDTH)).append("\n");
    for (const auto section : SECTION_ORDER) {
        // A heading is printed for each title in SECTION_ORDER, followed by that section's entries
        // in table order.
        text.append("\n").append(section).append(":\n");
        for (const auto& option : OPTION_TABLE) {
            if (option.section == section) {
                text.append(help_entry(option));
            }
        }
    }
    return text;
}

std::string CommandLineParser::version_text() const {
    return prog_ + " " + version_ + "\n";
}

} // namespace brushcast
