/*
 * Checks how ConfigUtil settles a Settings from the config.ini in a fresh temporary folder and a
 * list of command-line arguments, and how it reports errors and exit messages. The fixture resets
 * logging and sends errors raised before logging set-up to bare_errors, so tests can read exactly
 * what a user would see then. Each test writes or removes config.ini before calling make, because
 * a ConfigUtil reads the file when it is built. The cases pin the precedence of an option over a
 * key of the chosen game section over a [default] key, and that 0 or an empty option counts as not
 * given.
 */
#include "app/configutil.hpp"
#include "app/settings.hpp"
#include "app_test_support.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace brushcast {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

class ConfigUtilTest : public ::testing::Test {
protected:
    // Logging is reset so each test starts in the state before set-up, where construction errors
    // are written to the pre-setup stream, here bare_errors.
    void SetUp() override {
        reset_logging();
        set_pre_setup_stream(&bare_errors);
    }
    void TearDown() override {
        reset_logging();
        // Observers set in tests capture a local records vector by reference; clearing the
        // observer keeps a later log call from reaching a vector that no longer exists.
        set_log_observer(nullptr);
    }

    // Every ConfigUtil reads the fixture's config.ini; app_exit text goes to exit_messages so
    // tests can compare it.
    ConfigUtil make(const std::vector<std::string>& arguments) {
        return ConfigUtil(dir / "config.ini", arguments, exit_messages);
    }
    void write_config(std::string_view text) { write_bytes(dir / "config.ini", text); }

    // gtest builds a new fixture for each test, so config.ini is missing at the start of each one.
    TempDir dir;
    std::ostringstream bare_errors;
    std::ostringstream exit_messages;
};

// The Steam folder named by the default content; expected compiler and mod paths are built from
// it.
constexpr std::string_view STEAM = "C:/Program Files (x86)/Steam";

// With no file, the default content is written in the platform's line endings and then read like
// any other file; creating it puts nothing on bare_errors.
TEST_F(ConfigUtilTest, MissingConfigIniIsCreatedAndUsed) {
    const ConfigUtil config = make({});
    EXPECT_EQ(read_bytes(dir / "config.ini"),
              test::platform_lines(ConfigUtil::default_configini().text()));
    const Settings& s = config.settings();
    EXPECT_EQ(s.game_config, "halflife");
    EXPECT_TRUE(s.autocompile);
    EXPECT_EQ(s.output_dir, fs::path("/converted"));
    EXPECT_EQ(s.steamdir, fs::path(STEAM));
    EXPECT_EQ(s.studiomdl, fs::path(std::string(STEAM) +
                                    "/steamapps/common/Sven Co-op SDK/modelling/studiomdl.exe"));
    EXPECT_EQ(config.mod_path(), fs::path(STEAM) / "steamapps/common" / "Half-Life" / "valve");
    EXPECT_EQ(s.wad_cache, 10);
    EXPECT_EQ(s.smoothing, 60.0);
    EXPECT_EQ(s.timeout, 60.0);
    EXPECT_FALSE(s.autoexit);
    EXPECT_FALSE(s.renamechrome);
    EXPECT_FALSE(s.fit_limits);
    EXPECT_TRUE(s.wad_list.empty());
    EXPECT_FALSE(s.input);
    EXPECT_EQ(s.qc_offset, "0 0 0");
    EXPECT_EQ(s.qc_rotate, 270.0);
    EXPECT_EQ(s.qc_scale, 1.0);
    EXPECT_EQ(s.qc_gamma, 1.8);
    EXPECT_EQ(bare_errors.str(), "");
}

// The CRLF bytes come back unchanged. Keys the file lacks get built-in values that differ from the
// default content: autocompile off, output "." and no Steam folder, so no mod path can be formed.
TEST_F(ConfigUtilTest, ExistingConfigIniIsReadAndNeverRewritten) {
    const std::string text = "[default]\r\ngame config = mine\r\n[mine]\r\nmod = m\r\n";
    write_config(text);
    const ConfigUtil config = make({});
    EXPECT_EQ(read_bytes(dir / "config.ini"), text);
    EXPECT_FALSE(config.settings().autocompile);
    EXPECT_EQ(config.settings().wad_cache, 10);
    EXPECT_EQ(config.settings().output_dir, fs::path("."));
    EXPECT_FALSE(config.settings().steamdir);
    EXPECT_FALSE(config.mod_path());
}

TEST_F(ConfigUtilTest, GameSectionsChooseModAndCompiler) {
    // The mod path is the Steam folder, then steamapps/common, then the section's game and mod
    // folders.
    const ConfigUtil sven = make({"-g", "svencoop"});
    EXPECT_EQ(sven.mod_path()->generic_string(),
              std::string(STEAM) + "/steamapps/common/Sven Co-op/svencoop");
    EXPECT_EQ(sven.settings().studiomdl->generic_string(),
              std::string(STEAM) + "/steamapps/common/Sven Co-op SDK/modelling/studiomdl.exe");

    // A game's own Steam folder reaches the inherited compiler path too.
    write_config("[default]\nsteam directory = C:/Steam\n"
                 "studiomdl = %(steam directory)s/sdk/studiomdl.exe\n"
                 "[other]\nsteam directory = E:/Games\ngame = HL\nmod = ag\n");
    // The %(steam directory)s reference in the inherited [default] studiomdl is filled from the
    // [other] section, so E:/Games gives E:/Games/sdk/studiomdl.exe and the mod path
    // E:/Games/steamapps/common/HL/ag.
    const ConfigUtil other = make({"-g", "other"});
    EXPECT_EQ(other.settings().steamdir, fs::path("E:/Games"));
    EXPECT_EQ(other.settings().studiomdl, fs::path("E:/Games/sdk/studiomdl.exe"));
    EXPECT_EQ(other.mod_path()->generic_string(), "E:/Games/steamapps/common/HL/ag");
}

// One precedence case: the file text, the arguments, and a check run on the settled Settings.
struct SettleCase {
    std::string name;
    std::string config; // config.ini text; empty: the default content
    std::vector<std::string> arguments;
    std::function<void(const Settings&)> check;
};

// Rotation is added to the default 270 and brought into [0, 360): 90 gives 360, so 0; -300 gives
// -30, so 330; -630 gives -360, so 0; 45.5 gives 315.5. A scale or gamma of 0 keeps the default,
// and -s, -t or -n of 0 hands over to the key. A value given on the command line stops its key
// from being parsed, so "steep" or "many" causes no error there.
TEST_F(ConfigUtilTest, SettlesEverySettingWithItsPrecedence) {
    const std::vector<SettleCase> cases{
        {"rotate 90",
         "",
         {"--rotate", "90"},
         [](const Settings& s) { EXPECT_EQ(s.qc_rotate, 0.0); }},
        {"rotate -300",
         "",
         {"--rotate", "-300"},
         [](const Settings& s) { EXPECT_EQ(s.qc_rotate, 330.0); }},
        {"rotate -630 lands on 0",
         "",
         {"--rotate", "-630"},
         [](const Settings& s) { EXPECT_EQ(s.qc_rotate, 0.0); }},
        {"rotate 0 keeps 270",
         "",
         {"--rotate", "0"},
         [](const Settings& s) { EXPECT_EQ(s.qc_rotate, 270.0); }},
        {"rotate 45.5",
         "",
         {"--rotate", "45.5"},
         [](const Settings& s) { EXPECT_EQ(s.qc_rotate, 315.5); }},
        {"scale 0", "", {"--scale", "0"}, [](const Settings& s) { EXPECT_EQ(s.qc_scale, 1.0); }},
        {"scale 2.5",
         "",
         {"--scale", "2.5"},
         [](const Settings& s) { EXPECT_EQ(s.qc_scale, 2.5); }},
        {"gamma 0", "", {"--gamma", "0"}, [](const Settings& s) { EXPECT_EQ(s.qc_gamma, 1.8); }},
        {"gamma 2.2",
         "",
         {"--gamma", "2.2"},
         [](const Settings& s) { EXPECT_EQ(s.qc_gamma, 2.2); }},
        {"offset texts unchanged",
         "",
         {"--offset", "1", "-2", "3.5"},
         [](const Settings& s) { EXPECT_EQ(s.qc_offset, "1 -2 3.5"); }},
        {"offset not tested as numbers",
         "",
         {"--offset", "a", "b", "c"},
         [](const Settings& s) { EXPECT_EQ(s.qc_offset, "a b c"); }},
        {"outputname",
         "",
         {"--outputname", "crate"},
         [](const Settings& s) { EXPECT_EQ(s.qc_outputname, "crate"); }},
        {"-s 0 takes the key",
         "[default]\nsmoothing threshold = 45\n",
         {"-s", "0"},
         [](const Settings& s) { EXPECT_EQ(s.smoothing, 45.0); }},
        {"-s 0 with the default content",
         "",
         {"-s", "0"},
         [](const Settings& s) { EXPECT_EQ(s.smoothing, 60.0); }},
        {"-s wins and the key is not read",
         "[default]\nsmoothing threshold = steep\n",
         {"-s", "30"},
         [](const Settings& s) { EXPECT_EQ(s.smoothing, 30.0); }},
        {"smoothing key without -s",
         "[default]\nsmoothing threshold = 10\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.smoothing, 10.0); }},
        {"-s wins over the key",
         "[default]\nsmoothing threshold = 10\n",
         {"-s", "20"},
         [](const Settings& s) { EXPECT_EQ(s.smoothing, 20.0); }},
        {"-t 0 takes the key",
         "[default]\ntimeout = 5\n",
         {"-t", "0"},
         [](const Settings& s) { EXPECT_EQ(s.timeout, 5.0); }},
        {"timeout key without -t",
         "[default]\ntimeout = 2.0\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.timeout, 2.0); }},
        {"timeout key of the game section",
         "[default]\ngame config = mine\ntimeout = 2.0\n[mine]\ntimeout = 7.5\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.timeout, 7.5); }},
        {"-t wins over the key",
         "[default]\ntimeout = 2.0\n",
         {"-t", "30"},
         [](const Settings& s) { EXPECT_EQ(s.timeout, 30.0); }},
        {"no smoothing or timeout key gives 60",
         "[default]\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.smoothing + s.timeout, 120.0); }},
        {"-n 0 takes the key",
         "[default]\nwad cache = 3\n",
         {"-n", "0"},
         [](const Settings& s) { EXPECT_EQ(s.wad_cache, 3); }},
        {"wad cache key",
         "[default]\nwad cache = 0\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.wad_cache, 0); }},
        {"-n wins",
         "[default]\nwad cache = many\n",
         {"-n", "2"},
         [](const Settings& s) { EXPECT_EQ(s.wad_cache, 2); }},
        {"-a wins over a bad key",
         "[default]\nautocompile = maybe\n",
         {"-a"},
         [](const Settings& s) { EXPECT_TRUE(s.autocompile); }},
        {"autocompile key off",
         "[default]\nautocompile = off\n",
         {},
         [](const Settings& s) { EXPECT_FALSE(s.autocompile); }},
        {"--mapcompile forces autoexit",
         "[default]\nautoexit = no\n",
         {"-c"},
         [](const Settings& s) { EXPECT_TRUE(s.mapcompile && s.autoexit); }},
        {"--mapcompile skips a bad autoexit key",
         "[default]\nautoexit = later\n",
         {"-c"},
         [](const Settings& s) { EXPECT_TRUE(s.autoexit); }},
        {"-x", "", {"-x"}, [](const Settings& s) { EXPECT_TRUE(s.autoexit); }},
        {"autoexit key",
         "[default]\nautoexit = yes\n",
         {},
         [](const Settings& s) { EXPECT_TRUE(s.autoexit); }},
        {"rename chrome key",
         "[default]\nrename chrome = 1\n",
         {},
         [](const Settings& s) { EXPECT_TRUE(s.renamechrome); }},
        {"--renamechrome",
         "",
         {"--renamechrome"},
         [](const Settings& s) { EXPECT_TRUE(s.renamechrome); }},
        {"fit limits key of the game section",
         "[default]\ngame config = mine\n[mine]\nfit limits = yes\n",
         {},
         [](const Settings& s) { EXPECT_TRUE(s.fit_limits); }},
        {"fit limits key inherited from the defaults",
         "[default]\nfit limits = on\n",
         {},
         [](const Settings& s) { EXPECT_TRUE(s.fit_limits); }},
        {"--fit-limits wins over the key",
         "[default]\nfit limits = no\n",
         {"--fit-limits"},
         [](const Settings& s) { EXPECT_TRUE(s.fit_limits); }},
        {"force switches",
         "",
         {"--forcejmf", "-c"},
         [](const Settings& s) { EXPECT_TRUE(s.force_jmf && !s.force_rmf); }},
        {"-o wins",
         "[default]\noutput directory = conf\n",
         {"-o", "cli"},
         [](const Settings& s) { EXPECT_EQ(s.output_dir, fs::path("cli")); }},
        {"empty -o hands over to the key",
         "[default]\noutput directory = conf\n",
         {"-o", ""},
         [](const Settings& s) { EXPECT_EQ(s.output_dir, fs::path("conf")); }},
        {"empty output key gives .",
         "[default]\noutput directory =\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.output_dir, fs::path(".")); }},
        {"-m wins",
         "",
         {"-m", "my.exe"},
         [](const Settings& s) { EXPECT_EQ(s.studiomdl, fs::path("my.exe")); }},
        {"empty studiomdl key",
         "[default]\nstudiomdl =\n",
         {},
         [](const Settings& s) { EXPECT_FALSE(s.studiomdl); }},
        {"empty steam directory",
         "[default]\nsteam directory =\n[g]\ngame = x\n",
         {"-g", "g"},
         [](const Settings& s) {
             // An empty Steam folder counts as none, and then no mod path is formed even though
             // the game section names a game.
             EXPECT_FALSE(s.steamdir);
             EXPECT_FALSE(s.mod_path());
         }},
        {"game config key",
         "[default]\ngame config = g\n[g]\noutput directory = gout\n",
         {},
         [](const Settings& s) {
             // The section chosen by the game config key supplies the output directory.
             EXPECT_EQ(s.game_config, "g");
             EXPECT_EQ(s.output_dir, fs::path("gout"));
         }},
        {"-g default",
         "",
         {"-g", "default"},
         [](const Settings& s) { EXPECT_EQ(s.game_config, "default"); }},
        {"no game config key",
         "[default]\n",
         {},
         [](const Settings& s) { EXPECT_EQ(s.game_config, "default"); }},
        {"input",
         "",
         {"maps/level.map"},
         [](const Settings& s) { EXPECT_EQ(s.input, "maps/level.map"); }},
    };
    // All cases share one folder, so each case writes its own file or removes it; a removed file
    // makes make() write the default content again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.config.empty()) {
            fs::remove(dir / "config.ini");
        } else {
            write_config(c.config);
        }
        // A new ConfigUtil per case, so no setting carries over from the case before.
        c.check(make(c.arguments).settings());
    }
}

// The key is split at commas without trimming, as the leading blank kept in " C:/b.wad" shows, and
// empty items such as the one between ",," are dropped. Indented continuation lines add items, and
// a trailing comma adds none.
TEST_F(ConfigUtilTest, WadListFromTheKey) {
    const std::vector<std::pair<std::string, std::vector<fs::path>>> cases{
        {"wad list = C:/a.wad, C:/b.wad\n", {"C:/a.wad", " C:/b.wad"}},
        {"wad list = C:/a.wad,\n  C:/b.wad,\n  C:/c.wad,\n", {"C:/a.wad", "C:/b.wad", "C:/c.wad"}},
        {"wad list = C:/a.wad,,C:/b.wad, ,\n", {"C:/a.wad", "C:/b.wad"}},
        {"wad list = a.wad,  , b.wad\n", {"a.wad", "  ", " b.wad"}},
        {"wad list =\n", {}},
        {"", {}},
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(entry);
        write_config("[default]\n" + entry);
        EXPECT_EQ(make({}).settings().wad_list, expected);
    }
}

// A -w file gives one path per line and takes the place of the key. Trailing blanks, tabs and CR
// are cut but leading blanks stay, so "  C:/a.wad  " becomes "  C:/a.wad"; blank and all-blank
// lines are dropped and a last line without a newline is still read. A missing file throws
// FileNotFoundError while the ConfigUtil is built.
TEST_F(ConfigUtilTest, WadListFromAFileWins) {
    write_config("[default]\nwad list = C:/ignored.wad\n");
    write_bytes(dir / "wads.txt", "  C:/a.wad  \r\n\r\nC:/b.wad\t\n   \nC:/c.wad");
    const auto wads = make({"-w", (dir / "wads.txt").string()}).settings().wad_list;
    EXPECT_EQ(wads, (std::vector<fs::path>{"  C:/a.wad", "C:/b.wad", "C:/c.wad"}));
    EXPECT_THROW(make({"-w", (dir / "missing.txt").string()}), FileNotFoundError);
}

// An unknown section throws ConfigError as one Error record of unit "configutil". Before set-up
// only the bare message reaches the stream, while the record's trace names the wanted section, the
// file's native path and the file's sections in their order.
TEST_F(ConfigUtilTest, ConstructionErrorsAreReportedBeforeLoggingExists) {
    std::vector<LogRecord> records;
    set_log_observer([&records](const LogRecord& r) { records.push_back(r); });
    EXPECT_THROW(make({"-g", "quake"}), ConfigError);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].unit, "configutil");
    // The bare text only: the trace is kept for the log file.
    EXPECT_EQ(bare_errors.str(), "Config file parsing failed.\n");
    // The sections the file has are named, to pick from.
    EXPECT_TRUE(records[0].trace.starts_with("ConfigError: game config 'quake' has no section "
                                             "[quake] in " +
                                             to_native(dir / "config.ini") +
                                             "; its sections are [default], [halflife], "
                                             "[svencoop], [cstrike]\n  raised at "))
        << records[0].trace;
}

// The unindented lines are not read as continuations but as entries of their own, which repeat a
// key; the error is the first record and the Info hint about alignment is the second.
TEST_F(ConfigUtilTest, RepeatedKeyAddsTheWadListHint) {
    std::vector<LogRecord> records;
    set_log_observer([&records](const LogRecord& r) { records.push_back(r); });
    write_config("[default]\nwad list = C:/a.wad,\nC:/b.wad,\nC:/c.wad\n");
    EXPECT_THROW(make({}), DuplicateKeyError);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1].level, LogLevel::Info);
    EXPECT_EQ(records[1].message, "If using wad_list in config.ini, make sure each consequtive "
                                  "line is left-aligned with the first line.\n");
    // Below WARNING before set-up: not shown.
    EXPECT_EQ(bare_errors.str().find("If using"), std::string::npos);
}

// Each value fails only when it is actually read: "many" fails under -n 0 because 0 hands over to
// the key, and an unresolved reference fails unless -m makes the key unneeded. A repeated section
// or key fails even if nothing reads it.
TEST_F(ConfigUtilTest, BadValuesFailOnlyWhereRead) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> failing{
        {"[default]\nautocompile = maybe\n", {}},
        {"[default]\nwad cache = many\n", {"-n", "0"}},
        {"[default]\ntimeout = soon\n", {"-t", "0"}},
        {"[default]\ntimeout = soon\n", {}},
        {"[default]\nsmoothing threshold = steep\n", {}},
        {"[default]\nrename chrome = 2\n", {}},
        {"[default]\nstudiomdl = %(nowhere)s/x.exe\n", {}},
        {"[default]\ngame config = g\n[g]\n[g]\n", {}},
        {"[default]\nk = v\nk = w\n", {}},
    };
    for (const auto& [text, arguments] : failing) {
        SCOPED_TRACE(text);
        write_config(text);
        EXPECT_THROW(make(arguments), ConfigError);
    }
    write_config("[default]\nstudiomdl = %(nowhere)s/x.exe\n");
    EXPECT_EQ(make({"-m", "s.exe"}).settings().studiomdl, fs::path("s.exe"));
}

TEST_F(ConfigUtilTest, HelpAndVersionLeaveTheSettingsAlone) {
    // Settings are not settled under --version, so an unknown game gives no error, yet config.ini
    // is still created.
    const ConfigUtil version = make({"--version", "-g", "quake"});
    EXPECT_EQ(version.early_output(), "Brushcast 1.0.1\n");
    EXPECT_TRUE(fs::exists(dir / "config.ini"));
    const ConfigUtil help = make({"-h"});
    EXPECT_EQ(help.early_output(), help.help_text());
    // Without -h or --version there is no early output at all, not an empty text.
    EXPECT_FALSE(make({}).early_output());
}

// The status starts at 0 and each call replaces it. Without a message nothing is written, a
// message gets a newline, and a message that already ends in one gets no second.
TEST_F(ConfigUtilTest, AppExitWritesTheMessageOnALineAndRecordsTheStatus) {
    ConfigUtil config = make({});
    EXPECT_EQ(config.exit_status(), 0);
    config.app_exit(2);
    EXPECT_EQ(config.exit_status(), 2);
    EXPECT_EQ(exit_messages.str(), "");
    config.app_exit(3, "Something went wrong");
    EXPECT_EQ(config.exit_status(), 3);
    EXPECT_EQ(exit_messages.str(), "Something went wrong\n");
    config.app_exit(1, "ended\n");
    EXPECT_EQ(exit_messages.str(), "Something went wrong\nended\n");
}

} // namespace
} // namespace brushcast
