/*
 * Tests of the command-line parser, run through one shared parser built from the program's name,
 * description and version. Tables of argument lists pass through parse(). Successful parses are
 * checked field by field in Args, failures by the exact ConfigError text, and help or version
 * requests by the text returned in early_output. Further checks cover the help text's section
 * order and line width, and whether every option's config.ini key is one that default_entry knows.
 */
#include "app/command_line.hpp"
#include "app/configutil.hpp"
#include "platform/errors.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

// Built once as a function-local static, so every test and every case parses with the same
// instance, and help_text() is taken from the very parser whose output it is compared with.
const CommandLineParser& parser() {
    static const CommandLineParser instance(ConfigUtil::PROGRAM_NAME, ConfigUtil::DESCRIPTION,
                                            ConfigUtil::VERSION);
    return instance;
}

// One successful parse: the name labels the failure trace, and check runs its expectations on the
// resulting Args.
struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    std::function<void(const Args&)> check;
};

using Offset = std::array<std::string, 3>;

// Each case must parse without early output and then pass its own check, so no case here may ask
// for help or version.
TEST(CommandLine, ParsesOptionsIntoArgs) {
    const std::vector<ParseCase> cases{
        {"nothing",
         {},
         [](const Args& a) {
             // Unset options stay empty optionals rather than taking defaults, so nothing has to
             // be told apart from a given value.
             EXPECT_FALSE(a.input);
             EXPECT_FALSE(a.autocompile);
             // Absent, so that config.ini's keys take effect.
             EXPECT_FALSE(a.smoothing);
             EXPECT_FALSE(a.timeout);
             // Gamma is the exception among these fields: with no argument it already holds 1.8,
             // the default the help text shows.
             EXPECT_EQ(a.gamma, 1.8);
             EXPECT_FALSE(a.scale);
             EXPECT_FALSE(a.offset);
             EXPECT_FALSE(a.wad_cache);
         }},
        {"positional and flags",
         {"-a", "level.map", "-x", "-c", "--renamechrome"},
         [](const Args& a) {
             // The positional can sit between flags; the four flags are each set by their short or
             // long form.
             EXPECT_EQ(a.input, "level.map");
             EXPECT_TRUE(a.autocompile && a.autoexit && a.mapcompile && a.renamechrome);
         }},
        {"texts",
         {"-o", "out", "-g", "svencoop", "-m", "s.exe", "-w", "w.txt", "--outputname", "m"},
         [](const Args& a) {
             EXPECT_EQ(a.output, "out");
             EXPECT_EQ(a.game_config, "svencoop");
             EXPECT_EQ(a.studiomdl, "s.exe");
             EXPECT_EQ(a.wad_list, "w.txt");
             EXPECT_EQ(a.outputname, "m");
         }},
        {"numbers",
         {"-n", "4", "-s", "0", "-t", "12.5", "--scale", "2", "--gamma", "2.2"},
         [](const Args& a) {
             EXPECT_EQ(a.wad_cache, 4);
             // An explicit -s 0 is held as a present 0.0, unlike the absent smoothing of the empty
             // case.
             EXPECT_EQ(a.smoothing, 0.0);
             EXPECT_EQ(a.timeout, 12.5);
             EXPECT_EQ(a.scale, 2.0);
             EXPECT_EQ(a.gamma, 2.2);
         }},
        {"negative values",
         {"--offset", "-8", "0", "16", "--rotate", "-30", "-n", "-5"},
         [](const Args& a) {
             // Arguments such as -8, -30 and -5 are taken as values, not options, and the offset
             // is kept as its three texts.
             EXPECT_EQ(a.offset, (Offset{"-8", "0", "16"}));
             EXPECT_EQ(a.rotate, -30.0);
             EXPECT_EQ(a.wad_cache, -5);
         }},
        {"negative fractions",
         {"--rotate", "-.5", "--scale", "-0.25"},
         [](const Args& a) {
             // A dash before a bare fraction, as in -.5, still reads as a negative number.
             EXPECT_EQ(a.rotate, -0.5);
             EXPECT_EQ(a.scale, -0.25);
         }},
        {"offset texts unchanged",
         {"--offset", "1", "-2", "3.5"},
         [](const Args& a) {
             // The offset texts come back exactly as typed, for example 3.5 and -2 unchanged.
             EXPECT_EQ(a.offset, (Offset{"1", "-2", "3.5"}));
         }},
        {"long prefixes",
         {"--outputn", "m", "--ren", "--forcer", "--gamm", "1", "--of", "1", "2", "3"},
         [](const Args& a) {
             // A prefix that fits one long option selects it: --gamm can only be --gamma, while
             // --gam is refused as ambiguous below.
             EXPECT_EQ(a.outputname, "m");
             EXPECT_TRUE(a.renamechrome);
             EXPECT_TRUE(a.force_rmf);
             EXPECT_EQ(a.gamma, 1.0);
             EXPECT_EQ(a.offset, (Offset{"1", "2", "3"}));
         }},
        {"exact name beats longer names",
         {"--output", "o"},
         [](const Args& a) {
             // --output is itself a prefix of --outputname, yet an exact name is taken as is, so
             // outputname stays unset.
             EXPECT_EQ(a.output, "o");
             EXPECT_FALSE(a.outputname);
         }},
        {"joined values",
         {"-oone", "--game_config=two", "-m=three"},
         [](const Args& a) {
             // A short option takes the rest of its argument as the value, and with -m=three the
             // '=' is dropped, leaving three.
             EXPECT_EQ(a.output, "one");
             EXPECT_EQ(a.game_config, "two");
             EXPECT_EQ(a.studiomdl, "three");
         }},
        {"flags in a row",
         {"-axc"},
         [](const Args& a) { EXPECT_TRUE(a.autocompile && a.autoexit && a.mapcompile); }},
        {"flag then joined value",
         {"-xofolder"},
         [](const Args& a) {
             // In -xofolder, x is a flag, then o takes the remainder, folder, as its value.
             EXPECT_TRUE(a.autoexit);
             EXPECT_EQ(a.output, "folder");
         }},
        {"later value wins",
         {"-o", "a", "--output", "b"},
         [](const Args& a) { EXPECT_EQ(a.output, "b"); }},
        {"same exclusive option twice",
         {"--forcermf", "--forcermf"},
         [](const Args& a) { EXPECT_TRUE(a.force_rmf); }},
        {"after -- everything is positional",
         {"--", "-level.map"},
         [](const Args& a) { EXPECT_EQ(a.input, "-level.map"); }},
        {"lone dash is a value", {"-o", "-"}, [](const Args& a) { EXPECT_EQ(a.output, "-"); }},
        {"empty value", {"-o", ""}, [](const Args& a) { EXPECT_EQ(a.output, ""); }},
        {"previews",
         {"--preview", "--preview-only", "a.mdl", "b c.mdl", "-x", "--preview-only=d.mdl"},
         [](const Args& a) {
             // --preview-only gathers values until the next option, and its joined form appends to
             // the same list; the .mdl names are all consumed, so no input is left.
             EXPECT_TRUE(a.preview && a.autoexit);
             EXPECT_EQ(a.preview_only, (std::vector<std::string>{"a.mdl", "b c.mdl", "d.mdl"}));
             EXPECT_FALSE(a.input);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = parser().parse(c.arguments);
        // early_output is set only for help or version, which these cases never request.
        EXPECT_FALSE(parsed.early_output);
        c.check(parsed.args);
    }
}

// An argument list that must fail, with the exact message the ConfigError carries.
struct ErrorCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST(CommandLine, ErrorsNameTheOptionAndTheProblem) {
    // Among these cases, -x after --rotate is an option, not a value; -- ends options, so -o gets
    // nothing; and --offset=1 counts as one of the three values it needs.
    const std::vector<ErrorCase> cases{
        {{"-n", "abc"}, "argument -n/--wad_cache: invalid int value: 'abc'"},
        {{"-n", "1.5"}, "argument -n/--wad_cache: invalid int value: '1.5'"},
        {{"-s", "steep"}, "argument -s/--smoothing: invalid float value: 'steep'"},
        {{"--rotate", "-x"}, "argument --rotate: expected one argument"},
        {{"-o"}, "argument -o/--output: expected one argument"},
        {{"-o", "--", "x"}, "argument -o/--output: expected one argument"},
        {{"--offset", "1", "2"}, "argument --offset: expected 3 arguments"},
        {{"--offset", "1", "2", "-a"}, "argument --offset: expected 3 arguments"},
        {{"--offset=1", "2", "3"}, "argument --offset: expected 3 arguments"},
        {{"--forcermf", "--forcejmf"}, "argument --forcejmf: not allowed with argument --forcermf"},
        {{"--forcej", "--forcer"}, "argument --forcermf: not allowed with argument --forcejmf"},
        {{"--out", "x"}, "ambiguous option: --out could match --output, --outputname"},
        {{"--force"}, "ambiguous option: --force could match --forcermf, --forcejmf"},
        {{"--gam", "1"}, "ambiguous option: --gam could match --game_config, --gamma"},
        {{"a.map", "b.map"}, "unrecognized arguments: b.map"},
        {{"--bogus", "a.map", "-q"}, "unrecognized arguments: --bogus -q"},
        {{"-1e5"}, "unrecognized arguments: -1e5"},
        {{"--autocompile=yes"}, "argument -a/--autocompile: ignored explicit argument 'yes'"},
        {{"-aq"}, "argument -a/--autocompile: ignored explicit argument 'q'"},
        {{"--preview-only", "-x"}, "argument --preview-only: expected at least one argument"},
        {{"--prev"}, "ambiguous option: --prev could match --preview, --preview-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)parser().parse(c.arguments);
            // Reached only if parse returns, which would mean a malformed list was accepted.
            ADD_FAILURE() << "no error";
        } catch (const ConfigError& error) {
            // The whole message is compared, so it must name both the option and the problem.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Help and version return their text instead of Args, even beside an extra positional or an
// unknown option that would otherwise be an error, and even when folded into a group such as -xh.
TEST(CommandLine, HelpAndVersionComeBackAsText) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"-v"}, "Brushcast 1.0.1\n"},
        {{"--vers"}, "Brushcast 1.0.1\n"},
        {{"a.map", "--version", "b.map"}, "Brushcast 1.0.1\n"},
        {{"-h"}, parser().help_text()},
        {{"--bogus", "--help"}, parser().help_text()},
        {{"-xh"}, parser().help_text()},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments.front());
        EXPECT_EQ(parser().parse(arguments).early_output, expected);
    }
    // An error met before the help option still wins.
    EXPECT_THROW((void)parser().parse({"-n", "x", "-h"}), ConfigError);
}

// The help must contain each fragment in the listed order, and no line may be wider than 78
// characters.
TEST(CommandLine, HelpListsEverySectionInOrder) {
    const std::string help = parser().help_text();
    EXPECT_TRUE(help.starts_with("usage: Brushcast [-h] [-v] [-a] [-x] [-c] [--forcermf | "
                                 "--forcejmf]"))
        << help;
    const std::vector<std::string> in_order{
        "Converts a .map/.rmf/.jmf or J.A.C.K .obj into goldsrc .smd files",
        "\npositional arguments:\n",
        "  input                 .map/.rmf/.jmf/.obj file to convert\n",
        "\noptions:\n",
        "  -h, --help ",
        "  -v, --version         display current version\n",
        "  -a, --autocompile     compile model after conversion\n",
        "  -x, --autoexit        don't ask for input after finish\n",
        "  -c, --mapcompile ",
        "  --forcermf ",
        "  --forcejmf ",
        "  --preview             draw each compiled model as {model}.png beside it\n",
        "  --preview-only MODEL.mdl [MODEL.mdl ...]\n"
        "                        draw the given models as {model}.png beside each, and\n"
        "                        convert nothing\n",
        "\ngeneral arguments:\n",
        "  -o, --output          specify an output directory\n",
        "  -g, --game_config     game setup to use from config.ini\n",
        "  -m, --studiomdl       path to SC studiomdl.exe, or builtin: write the .mdl\n"
        "                        without a compiler\n",
        "  -w, --wad_list        path to text file listing .wad files\n",
        "  -n, --wad_cache       max number of .wad files to keep in memory\n",
        "  -s, --smoothing ",
        "  -t, --timeout         timeout for running studiomdl.exe (default 60.0)\n",
        "\n.qc options:\n",
        "  --outputname          filename for the finished model\n",
        "  --scale 1.0           scale the model by this amount\n",
        "  --gamma 1.8           darken/brighten textures (default 1.8)\n",
        "  --offset x y z        X Y Z offset to apply to the model\n",
        "  --rotate 0.0          rotate the model by this many degrees\n",
        "  --fit-limits          split models into body parts that fit the stock\n"
        "                        GoldSrc compiler and engine\n",
        "\nmisc options:\n",
        "  --renamechrome        rename chrome textures (disables chrome)\n",
    };
    // The search starts where the previous fragment ended, so a fragment found only earlier in the
    // text counts as out of order.
    std::size_t at = 0;
    for (const auto& part : in_order) {
        const auto found = help.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << help;
        at = found + part.size();
    }
    // Long help texts wrap onto indented lines; no line is wider than the layout.
    EXPECT_NE(help.find("with model\n                        entities after compile\n"),
              std::string::npos);
    // Each line, measured between newlines, must fit 78 characters; the lines that wrap continue
    // at a 24-space indent, as the checks above show.
    for (std::size_t start = 0; start < help.size();) {
        const auto end = help.find('\n', start);
        EXPECT_LE(end - start, 78U) << help.substr(start, end - start);
        start = end + 1;
    }
}

// The help text shows the fallback of an option's key: a key that config.ini does not know
// would fail every --help.
TEST(CommandLine, EveryConfigKeyIsAKeyOfConfigIni) {
    // Options without a config key are skipped, and default_entry must not throw for the key of
    // any other option.
    for (const OptionDef& option : CommandLineParser::options()) {
        if (!option.config_key.empty()) {
            SCOPED_TRACE(option.long_name);
            EXPECT_NO_THROW((void)default_entry(option.config_key));
        }
    }
}

} // namespace
} // namespace brushcast
