/*
 * Runs the whole program in-process against temporary folders and checks what each run leaves
 * behind: its exit status, the console text on standard output, the one-line message on standard
 * error, the files it writes and the day's error log. BrushcastRun gives each test two fresh
 * folders, one acting as the executable's folder (config.ini and logs) and one holding the input
 * levels, so relative output settings resolve beside the level rather than beside the program. The
 * OutputDirectory tests call output_directory directly, and TopLevelHandler drives run_guarded
 * with logging pointed at string streams. Statuses seen here are 0 for success, 1 for errors, 2
 * for a run without input and 3 when no model could be written or compiled.
 */
#include "app/brushcast.hpp"
#include "app/settings.hpp"
#include "app_test_support.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using test::contains;
using test::lines_of;
using test::read_bytes;
using test::run_brushcast;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

// The prompt a run prints last when it waits for Enter; a test that expects the run to end at once
// checks that the console text lacks it.
constexpr std::string_view PAUSE = "Press Enter to exit...";

// Each test gets its own pair of folders, so config.ini, logs and outputs from one test never
// reach another.
class BrushcastRun : public ::testing::Test {
protected:
    // The error log is looked up by its "error_" prefix rather than by today's date; when there is
    // none this is the path today's log would have, so checking that it does not exist means no
    // record was logged.
    [[nodiscard]] fs::path log_file() const { return test::error_log_in(exe / "logs"); }
    // Input files live apart from the executable's folder.
    [[nodiscard]] std::string input(std::string_view name) const {
        // maps / "" ends with a separator, so input("") is the maps folder as a prefix that a
        // relative name can be appended to as text, as NonAsciiFoldersWork does.
        return (maps / fs::path(name)).string();
    }
    // Replaces the whole file in binary mode, so each call must give every key the run should see;
    // a config.ini written by an earlier run in the same test is overwritten.
    void write_config(std::string_view text) const { write_bytes(exe / "config.ini", text); }

    TempDir exe;
    TempDir maps;
};

// config.ini does not exist yet, so this run writes the default one; -v then ends before the logs
// folder is made.
TEST_F(BrushcastRun, VersionCreatesConfigIniAndEndsAtOnce) {
    const auto run = run_brushcast(exe.path(), {"-v"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Brushcast 1.0.1\n");
    EXPECT_EQ(run.err, "");
    // The default file is compared byte for byte, with the platform's text-mode line ends, so any
    // change to a default key or to the section order shows here.
    EXPECT_EQ(read_bytes(exe / "config.ini"),
              test::platform_lines(
                  "[default]\nsmoothing threshold = 60.0\nrename chrome = no\n"
                  "output directory = /converted\nsteam directory = C:/Program Files (x86)/Steam\n"
                  "game config = halflife\nwad cache = 10\nstudiomdl = %(steam directory)s/"
                  "steamapps/common/Sven Co-op SDK/modelling/studiomdl.exe\nautocompile = yes\n"
                  "autoexit = no\ntimeout = 60.0\nwad list = \n\n[halflife]\ngame = Half-Life\n"
                  "mod = valve\n\n[svencoop]\ngame = Sven Co-op\nmod = svencoop\n\n[cstrike]\n"
                  "game = Half-Life\nmod = cstrike\n\n"));
    EXPECT_FALSE(fs::exists(exe / "logs"));
}

TEST_F(BrushcastRun, HelpPrintsTheOptionsWithoutPause) {
    const auto run = run_brushcast(exe.path(), {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: Brushcast")) << run.out;
    EXPECT_TRUE(contains(run.out, "\n.qc options:\n"));
    EXPECT_FALSE(contains(run.out, PAUSE));
    EXPECT_FALSE(fs::exists(exe / "logs"));
}

// With no input the program prints the usage text, then the pause, and ends with status 2.
TEST_F(BrushcastRun, NoInputPrintsHelpPausesAndEndsWithTwo) {
    const auto run = run_brushcast(exe.path(), {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.starts_with("usage: Brushcast")) << run.out;
    EXPECT_TRUE(run.out.ends_with("--renamechrome        rename chrome textures (disables "
                                  "chrome)\nPress Enter to exit..."))
        << run.out;
    EXPECT_EQ(run.err, "");
    // The logs directory exists, but nothing was worth a log file.
    EXPECT_TRUE(fs::is_directory(exe / "logs"));
    // error_log_in falls back to today's name when no log exists, so this asserts that no record
    // was logged.
    EXPECT_FALSE(fs::exists(log_file()));

    // The second run turns the pause off through config.ini; "\n" is given as standard input so
    // that a pause, if one came, would not wait.
    write_config("[default]\nautoexit = yes\n");
    // An empty -o still leaves the input missing, so the status stays 2.
    const auto quiet = run_brushcast(exe.path(), {"-o", ""}, "\n");
    EXPECT_EQ(quiet.status, 2);
    EXPECT_FALSE(contains(quiet.out, PAUSE));
}

// Standard error says what is wrong once, in lines of its own; the trace of where it arose is
// for developers, in the day's log file.
TEST_F(BrushcastRun, ConfigErrorsEndWithOneBeforeLoggingAndKeepTheTraceInTheLogFile) {
    // The section list comes from the default config.ini that this very run writes, since the
    // folder starts empty.
    const std::string sections = "game config 'quake' has no section [quake] in " +
                                 to_native(exe / "config.ini") +
                                 "; its sections are [default], [halflife], [svencoop], [cstrike]";
    const auto run = run_brushcast(exe.path(), {"-g", "quake"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Config file parsing failed.\n" + sections + "\n");
    EXPECT_EQ(run.out, "");
    const std::string log = read_bytes(log_file());
    // The log record's header names the level, the module and a line number, none of which
    // standard error shows.
    EXPECT_TRUE(contains(log, "]ERROR|configutil|line#")) << log;
    EXPECT_TRUE(contains(
        log, test::platform_lines("| : Config file parsing failed.\nConfigError: " + sections +
                                  "\n  raised at ")))
        << log;

    // Conflicting arguments are reported under the same "Config file parsing failed." header as
    // config errors; the log is the same day's file as before, so only the new line is looked for.
    const auto both = run_brushcast(exe.path(), {"--forcermf", "--forcejmf", "a.map"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "Config file parsing failed.\nargument --forcejmf: not allowed with "
                        "argument --forcermf\n");
    EXPECT_TRUE(contains(read_bytes(log_file()),
                         test::platform_lines("not allowed with argument --forcermf\n")));
}

// The output folder is resolved against the input's folder and created before the file type is
// checked, so maps/converted exists even though the run fails.
TEST_F(BrushcastRun, UnsupportedTypeCreatesTheOutputDirectoryAndFails) {
    write_bytes(maps / "notes.txt", "hello");
    const std::string notes = input("notes.txt");
    const auto run = run_brushcast(exe.path(), {notes, "-o", "converted"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_directory(maps / "converted"));
    EXPECT_EQ(run.err, "File type must be .map, .obj, .rmf, or .jmf!\n");
    // Console lines pad the level name to nine characters before ": ": INFO gets five spaces,
    // WARNING two and ERROR four. No -x is given and autoexit defaults to no, so the pause closes
    // the text.
    EXPECT_EQ(run.out, "INFO     : " + notes + "\n" +
                           "INFO     : Invalid file type. Must be .map, .obj, .rmf, or .jmf, but "
                           "was .txt\n" +
                           "ERROR    : File type must be .map, .obj, .rmf, or .jmf!\n" +
                           std::string(PAUSE));
    // The ERROR record went to the day's log file, with the trace that the console leaves out.
    const std::string log = read_bytes(log_file());
    EXPECT_TRUE(contains(log, "]ERROR|brushcast|line#")) << log;
    EXPECT_TRUE(contains(
        log, test::platform_lines("| : File type must be .map, .obj, .rmf, or .jmf!\n"
                                  "InvalidFileException: File type must be .map, .obj, .rmf, or "
                                  ".jmf!\n  raised at brushcast.cpp:")))
        << log;
}

// With DEBUG set the console shows the trace too, for the developer who asked for details;
// standard error never does.
TEST_F(BrushcastRun, DebugConsoleShowsTheTrace) {
    write_bytes(maps / "notes.txt", "hello");
    // The fifth argument sets DEBUG to "1" for this run only.
    const auto run = run_brushcast(exe.path(), {input("notes.txt"), "-o", "out", "-x"}, "", "1");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "ERROR    : File type must be .map, .obj, .rmf, or .jmf!\n"
                                  "InvalidFileException: File type must be .map, .obj, .rmf, or "
                                  ".jmf!\n  raised at brushcast.cpp:"))
        << run.out;
    // Standard error keeps the bare message even in debug mode.
    EXPECT_EQ(run.err, "File type must be .map, .obj, .rmf, or .jmf!\n");
}

// The output folder's failures name the folder, the system's reason and where the folder is
// set; a folder at the root is one that a normal user may not create.
TEST_F(BrushcastRun, OutputFolderFailuresSayWhyAndWhereTheFolderIsSet) {
    write_bytes(maps / "level.map", "");
    write_bytes(maps / "blocked", "a file where a folder must be");
    const std::string level = input("level.map");
    const std::string config_ini = to_native(exe / "config.ini");
    // A file at the root of the level's drive that takes the folder's place; the setting
    // names it without the drive, as the default "/converted" does.
    const std::string blocker = "/" + maps.path().filename().string();
    const fs::path blocker_file = maps.path().root_path() / maps.path().filename();
    write_bytes(blocker_file, "blocks the output folder");
    // Only the start and end of standard error are compared; the system's reason in between
    // differs by platform.
    const struct {
        const char* name;
        std::string config;
        std::vector<std::string> arguments;
        std::string start;
        std::string end;
    } cases[] = {
        {"-o under a file",
         "[default]\nautocompile = no\n",
         {level, "-o", "blocked/out", "-x"},
         "Could not create the output directory " + to_native(maps / "blocked/out") + ": ",
         " (the folder is set with -o)"},
        {"a file of the name",
         "[default]\nautocompile = no\noutput directory = blocked\n",
         {level, "-x"},
         "Could not create the output directory " + to_native(maps / "blocked") +
             ": a file of that name exists",
         " (the folder is set by \"output directory\" in " + config_ini + ")"},
        {"at the root",
         "[default]\nautocompile = no\noutput directory = " + blocker + "\n",
         {level, "-x"},
         "Could not create the output directory ",
         " (the folder is set by \"output directory\" in " + config_ini + "; " + blocker +
             " is a folder at " + std::string(driveless_root_place()) +
             ", which a normal user may not be allowed to create)"},
        // Below a missing folder, not at the root: the hint names the missing one.
        {"below a missing folder",
         "[default]\nautocompile = no\n",
         {level, "-o", "props/new/models", "-x"},
         "Could not create the output directory " + to_native(maps / "props/new/models") + ": ",
         " (the folder is set with -o; the folder above it, " + to_native(maps / "props/new") +
             ", does not exist)"},
    };
    // config.ini is rewritten for each case, and SCOPED_TRACE names the case in any failure
    // message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_config(c.config);
        const auto run = run_brushcast(exe.path(), c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with(c.start)) << run.err;
        EXPECT_TRUE(run.err.ends_with(c.end + "\n")) << run.err;
    }
    // The blocker sits at the drive's root, outside both temporary folders, so it is removed by
    // hand.
    fs::remove(blocker_file);
}

// The path does not exist at all; the run warns, fails with status 1 and, because of -x, does not
// pause.
TEST_F(BrushcastRun, MissingInputWarnsOnConsoleAndInTheLogFile) {
    const std::string ghost = input("ghost.txt");
    const auto run = run_brushcast(exe.path(), {ghost, "-o", "out", "-x"});
    EXPECT_EQ(run.status, 1);
    // The warning text is matched exactly as the program words it.
    EXPECT_TRUE(run.out.starts_with("WARNING  : Input file " + ghost + " does not found\n"))
        << run.out;
    const std::string log = read_bytes(log_file());
    EXPECT_TRUE(contains(log, "]WARNING|brushcast|line#")) << log;
    EXPECT_TRUE(contains(log, "| : Input file " + ghost + " does not found")) << log;
    EXPECT_FALSE(contains(run.out, PAUSE));
}

// "x" has no extension and no file, so after the warning the run tries x.map, which exists;
// "{\n}\n" holds no func_brushcast, and the run still ends with 0.
TEST_F(BrushcastRun, NameWithoutExtensionFallsBackToMap) {
    write_bytes(maps / "x.map", "{\n}\n");
    const std::string x = input("x");
    const auto run = run_brushcast(exe.path(), {x, "-o", "out", "-x"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("WARNING  : Input file " + x +
                                    " does not found\nINFO     : " + x + "\n"))
        << run.out;
    // The .map reader read x.map, and the models are named after x.
    EXPECT_TRUE(contains(run.out, "INFO     : No props found in x\n")) << run.out;
    // The output folder is made beside the level even when nothing is written into it.
    EXPECT_TRUE(fs::is_directory(maps / "out"));
}

// Level.MAP passes the type check and is found as given, so no warning appears; the model name
// keeps the stem's own case.
TEST_F(BrushcastRun, ExtensionIsLowerCased) {
    write_bytes(maps / "Level.MAP", "");
    const auto run = run_brushcast(exe.path(), {input("Level.MAP"), "-o", "out", "-x"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "INFO     : No props found in Level\n")) << run.out;
    EXPECT_FALSE(contains(run.out, "WARNING"));
}

TEST_F(BrushcastRun, ObjWithMapcompileIsRefusedFirst) {
    write_bytes(maps / "box.obj", "");
    // With a .obj input, --mapcompile is refused before any INFO line is written.
    const auto run = run_brushcast(exe.path(), {input("box.obj"), "--mapcompile"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "Invalid file type. --mapcompile can only be used with map formats, but file was .obj\n");
    EXPECT_TRUE(run.out.starts_with("ERROR    : Invalid file type.")) << run.out;
    EXPECT_FALSE(contains(run.out, "INFO"));
    EXPECT_FALSE(contains(run.out, PAUSE)); // --mapcompile always sets autoexit
}

TEST_F(BrushcastRun, MapcompileNeedsAnExistingModFolder) {
    write_bytes(maps / "a.map", "");
    // The steam directory points to a folder that is never created, so the mod folder it would
    // hold under steamapps/common is missing.
    write_config("[default]\ngame config = g\nsteam directory = " + (maps / "steam").string() +
                 "\n[g]\ngame = Half-Life\nmod = valve\n");
    const auto run = run_brushcast(exe.path(), {input("a.map"), "-c"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Mod folder not configured or does not exist  for game config 'g'. Check "
                       "config.ini\n");
    EXPECT_TRUE(contains(run.out, "INFO     : Using --mapcompile\n"));

    // With the mod folder present the output goes under its models folder.
    const fs::path mod = maps / "steam" / "steamapps" / "common" / "Half-Life" / "valve";
    fs::create_directories(mod / "models");
    // With the mod folder and its models folder in place, -o props resolves under mod/models
    // rather than beside the level.
    const auto ok = run_brushcast(exe.path(), {input("a.map"), "-c", "-o", "props"});
    EXPECT_TRUE(fs::is_directory(mod / "models" / "props"));
    // An empty level has no func_brushcast to compile; the log file that the message names
    // says so.
    EXPECT_EQ(ok.status, 3);
    EXPECT_EQ(ok.err, test::compile_failed_message(exe.path()));
    const std::string logged = read_bytes(log_file());
    EXPECT_TRUE(contains(logged, "WARNING|export|")) << logged;
    EXPECT_TRUE(contains(logged, ": No props found in a")) << logged;
}

TEST_F(BrushcastRun, ForcedRmfIsReadInsteadOfTheMap) {
    // Only a.map is written; with --forcermf the run turns to the a.rmf sibling, which does not
    // exist, so it ends with 1 and standard error names a.rmf.
    write_bytes(maps / "a.map", "");
    fs::create_directories(maps / "steam" / "steamapps" / "common" / "G" / "m" / "models");
    write_config("[default]\ngame config = g\nsteam directory = " + (maps / "steam").string() +
                 "\n[g]\ngame = G\nmod = m\n");
    const std::string a = input("a.map");
    const auto run = run_brushcast(exe.path(), {a, "-c", "--forcermf", "-o", "out"});
    EXPECT_TRUE(run.out.starts_with("WARNING  : Input file " + a + " does not found\n")) << run.out;
    // The .rmf sibling was chosen; it does not exist, so reading it fails.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "a.rmf")) << run.err;
}

TEST_F(BrushcastRun, LogDirectoryThatCannotBeMadeEndsWithOne) {
    // A file named logs takes the folder's place, so logging cannot be set up; the run still
    // reports on standard error and ends with 1 without pausing.
    write_bytes(exe / "logs", "in the way");
    const auto run = run_brushcast(exe.path(), {"a.map"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(contains(run.out, PAUSE));
}

TEST_F(BrushcastRun, NonAsciiFoldersWork) {
    // UTF-8 text, as wmain hands it over on Windows.
    const fs::path folder = maps / fs::path(u8"J\u00fcrgen");
    fs::create_directories(folder);
    write_bytes(folder / "notes.txt", "");
    // u8string gives the relative part as UTF-8 code units, reinterpreted as char and appended to
    // the maps prefix, so the argument holds exactly those bytes.
    const auto utf8 = (fs::path(u8"J\u00fcrgen") / "notes.txt").u8string();
    const std::string argument =
        input("") + std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    const auto run = run_brushcast(exe.path(), {argument, "-o", "converted", "-x"});
    EXPECT_EQ(run.err, "File type must be .map, .obj, .rmf, or .jmf!\n");
    // The output folder is created inside the non-ASCII folder and no missing-input warning
    // appears, so the path was read back intact.
    EXPECT_TRUE(fs::is_directory(folder / "converted"));
    EXPECT_FALSE(contains(run.out, "WARNING"));
}

// Autocompile without a compiler: every model fails, the run fails with it, the advice comes
// once, and the last line says what was written.
TEST_F(BrushcastRun, ACompileThatFailedIsAFailedRun) {
    // studiomdl names a file that does not exist, so each compile fails.
    write_config("[default]\nautocompile = yes\nstudiomdl = " + (maps / "none.exe").string() +
                 "\n");
    write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16));
    // Two func_brushcast boxes, each with own_model 1, give two models: each box has 6 faces of 2
    // triangles, 12 each and 24 in all, both from the one CRATE texture.
    write_bytes(maps / "a.map", test::box_level("CRATE", "\"own_model\" \"1\"\n") +
                                    test::box_level("CRATE", "\"own_model\" \"1\"\n"));
    const auto run = run_brushcast(exe.path(), {input("a.map"), "-o", "out", "-x"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, test::compile_failed_message(exe.path()));
    const std::string advice = "WARNING  : Give the model compiler with -m or \"studiomdl\" in " +
                               to_native(exe / "config.ini") +
                               ", write models without one with -m builtin, or turn autocompile "
                               "off";
    const std::vector<std::string> lines = lines_of(run.out);
    // The compiler advice is counted among whole lines, so it must appear exactly once although
    // two compiles failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), advice), 1) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("INFO     : Done: 2 models, 24 triangles, 2 body parts, 1 "
                                         "textures, 0 compiled, 2 not compiled, "))
        << lines.back();
    // The last line ends with an elapsed time in seconds, which varies, so only its two ends are
    // compared.
    EXPECT_TRUE(lines.back().ends_with(" s")) << lines.back();
    EXPECT_TRUE(contains(read_bytes(log_file()), "was not found or is not a file."));
}

// Without autocompile the last line leaves the compiles out; a run without models ends as
// before, without it.
TEST_F(BrushcastRun, TheLastLineSaysWhatTheRunWrote) {
    write_config("[default]\nautocompile = no\n");
    write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16));
    // With no key lines box_level puts the box in worldspawn, and it still yields one model of 12
    // triangles.
    write_bytes(maps / "a.map", test::box_level("CRATE", ""));
    const auto run = run_brushcast(exe.path(), {input("a.map"), "-o", "out", "-x"});
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(
        "INFO     : Done: 1 models, 12 triangles, 1 body parts, 1 textures, "))
        << lines.back();
    // With autocompile off the summary has no compiled counts.
    EXPECT_EQ(lines.back().find("compiled"), std::string::npos) << lines.back();

    write_config("[default]\nautocompile = yes\n");
    // A level with only worldspawn has no models; autocompile is on, yet nothing is compiled and
    // the run ends with 0 and no summary line.
    write_bytes(maps / "empty.map", "{\n\"classname\" \"worldspawn\"\n}\n");
    const auto empty = run_brushcast(exe.path(), {input("empty.map"), "-o", "out", "-x"});
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_FALSE(contains(empty.out, "Done:")) << empty.out;
}

// TrenchBroom writes the worldspawn's "wad" pair before its "classname" pair; the package it
// names, away from the level's folder, is searched all the same.
TEST_F(BrushcastRun, PackagesNamedBeforeTheClassNameAreSearched) {
    write_config("[default]\nautocompile = no\n");
    // The package lies in its own temporary folder, away from the level, so only the path in the
    // "wad" pair can lead to it.
    TempDir packs;
    test::write_file(packs / "props.wad", test::make_wad_of({"CRATE"}, 16));
    std::string level = test::box_level("CRATE", "");
    // Replacing the first two characters, "{\n", puts the "wad" pair first inside worldspawn,
    // ahead of its classname pair.
    level.replace(0, 2, "{\n\"wad\" \"" + (packs / "props.wad").string() + "\"\n");
    write_bytes(maps / "a.map", level);
    const auto run = run_brushcast(exe.path(), {input("a.map"), "-o", "out", "-x"});
    EXPECT_EQ(run.status, 0) << run.out;
    // The texture is extracted from the package into the output folder as CRATE.bmp.
    EXPECT_TRUE(fs::exists(maps / "out" / "CRATE.bmp")) << run.out;
}

// On Windows a setting rooted without a drive takes the input's drive; on both platforms a
// relative one joins the input's folder, "." is kept unnormalised, and an input without a folder
// leaves the setting as it is.
TEST(OutputDirectory, JoinsByThePlatformRules) {
    Settings settings;
#ifdef _WIN32
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"D:\\maps\\a.map", "/converted", "D:/converted"},
        {"D:\\maps\\a.map", "\\converted", "D:/converted"},
        {"D:\\maps\\a.map", "converted", "D:/maps/converted"},
        {"D:\\maps\\a.map", "E:/out", "E:/out"},
        {"D:\\maps\\a.map", ".", "D:/maps/."},
        {"a.map", "/converted", "/converted"},
    };
#else
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"/maps/a.map", "/converted", "/converted"},
        {"/maps/a.map", "converted", "/maps/converted"},
        {"/maps/a.map", ".", "/maps/."},
        {"a.map", "out", "out"},
    };
#endif
    // generic_string turns separators into "/", so one expected text serves each comparison.
    for (const auto& [input_path, output, expected] : cases) {
        SCOPED_TRACE(input_path + " + " + output);
        settings.output_dir = output;
        EXPECT_EQ(output_directory(input_path, settings).generic_string(), expected);
    }
}

// Under mapcompile the output setting is placed below the mod's models folder.
TEST(OutputDirectory, MapcompileUsesTheModModelsFolder) {
    TempDir steam;
    Settings settings;
    settings.mapcompile = true;
    settings.game_config = "g";
    settings.steamdir = steam.path();
    settings.game_name = "G";
    settings.mod_name = "m";
    settings.output_dir = "sub";
    // The mod folder does not exist yet, so output_directory throws Error.
    EXPECT_THROW((void)output_directory("a.map", settings), Error);
    // Only the mod folder is made; its models folder need not exist for the path to be returned.
    fs::create_directories(steam / "steamapps/common/G/m");
    EXPECT_EQ(output_directory("a.map", settings),
              steam.path() / "steamapps/common" / "G" / "m" / "models" / "sub");
}

class TopLevelHandler : public ::testing::Test {
protected:
    // Logging is global state: it is reset before setup and after each test, so every test's
    // records go only to its own streams and its own logs folder.
    void SetUp() override {
        reset_logging();
        setup_logger(LogSetup{dir / "logs", &console, &errors, false});
    }
    void TearDown() override { reset_logging(); }

    TempDir dir;
    std::ostringstream console;
    std::ostringstream errors;
};

// No model was written: the run says so and fails, in the log file too.
TEST_F(TopLevelHandler, MissingTextureIsAWarningAndStatusThree) {
    // Without -c among the arguments, the standard-error message speaks of the model; exit_status
    // reads the status that run_guarded set.
    ConfigUtil config(dir / "config.ini", {}, errors);
    // A missing texture is a warning on the console, not an error, and ends with 3.
    run_guarded(config, [] { throw MissingTextureException("Could not find texture crate"); });
    EXPECT_EQ(config.exit_status(), 3);
    EXPECT_EQ(console.str(), "WARNING  : Could not find texture crate\n");
    EXPECT_EQ(errors.str(), "Textures are missing; no model was written\n");
}

// A compile chain stops: the map was not rewritten.
TEST_F(TopLevelHandler, MissingTextureUnderMapcompileEndsWithThree) {
    // With -c the run is part of a map compile, so standard error says the map was left unchanged
    // rather than that no model was written.
    ConfigUtil config(dir / "config.ini", {"-c", "level.map"}, errors);
    run_guarded(config, [] { throw MissingTextureException("Could not find texture crate"); });
    EXPECT_EQ(config.exit_status(), 3);
    EXPECT_EQ(console.str(), "WARNING  : Could not find texture crate\n");
    EXPECT_EQ(errors.str(), "Textures are missing; the map was not changed\n");
}

TEST_F(TopLevelHandler, OtherErrorsAreLoggedWithTraceAndEndWithOne) {
    ConfigUtil config(dir / "config.ini", {}, errors);
    run_guarded(config, [] { throw ParseError("bad number"); });
    EXPECT_EQ(config.exit_status(), 1);
    EXPECT_EQ(console.str(), "ERROR    : bad number\n");
    EXPECT_EQ(errors.str(), "bad number\n");
    // The logger is shut down before the log file is read; the record there carries the trace that
    // the console leaves out.
    shutdown_logger(Logger{"test"});
    const std::string log = read_bytes(test::error_log_in(dir / "logs"));
    EXPECT_TRUE(contains(log, test::platform_lines("| : bad number\nParseError: bad number\n"
                                                   "  raised at brushcast_test.cpp:")))
        << log;

    // An empty text still gives a record, but nothing on the error stream.
    ConfigUtil quiet(dir / "config.ini", {}, errors);
    // An Error with empty text still ends with 1 but adds nothing to standard error, which still
    // holds only the earlier "bad number" line since the stream is shared.
    run_guarded(quiet, [] { throw Error(""); });
    EXPECT_EQ(quiet.exit_status(), 1);
    EXPECT_EQ(errors.str(), "bad number\n");

    // app_exit inside the body is kept as it is.
    ConfigUtil early(dir / "config.ini", {}, errors);
    // A status set with app_exit inside the guarded body is left as it is rather than replaced by
    // 1.
    run_guarded(early, [&early] { early.app_exit(3, "!"); });
    EXPECT_EQ(early.exit_status(), 3);
}

} // namespace
} // namespace brushcast

namespace brushcast {
namespace {

// In-map compilation with the default rooted output setting: the models land in the mod's
// models folder under "converted", and the rewritten map's keys name that very place.
TEST_F(BrushcastRun, MapcompileKeepsModelsAndKeysTogether) {
    // write_mod_config makes maps/steam/steamapps/common/G/m with its models folder, and a config
    // whose output directory is the rooted "/converted".
    const fs::path mod = test::write_mod_config(
        exe.path(), maps.path(), "autocompile = no\noutput directory = /converted\n");
    IndexedImage image;
    image.width = 16;
    image.height = 16;
    // A 16 by 16 image has 256 pixels, all index 0.
    image.pixels.assign(256, 0);
    write_bmp8(maps / "CRATE.bmp", image);
    write_bytes(maps / "a.map",
                "{\n\"classname\" \"worldspawn\"\n}\n"
                "{\n\"classname\" \"func_brushcast\"\n\"origin\" \"0 0 0\"\n{\n"
                "( 1 0 0 ) ( 0 1 0 ) ( 0 0 0 ) CRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                "( 0 1 16 ) ( 1 0 16 ) ( 0 0 16 ) CRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                "( 0 1 0 ) ( 0 0 1 ) ( 0 0 0 ) CRATE [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) CRATE [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                "( 0 0 1 ) ( 1 0 0 ) ( 0 0 0 ) CRATE [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) CRATE [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                "}\n}\n");
    const auto run = run_brushcast(exe.path(), {input("a.map"), "-c"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Under -c the rooted setting lands below the mod's models folder, not at the drive's root;
    // the first model is named after the level stem with index 0.
    EXPECT_TRUE(fs::exists(mod / "models" / "converted" / "a_0.qc")) << run.out;
    // The run also leaves a.bcb beside the level.
    EXPECT_TRUE(fs::exists(maps / "a.bcb"));
    const std::string rewritten = read_bytes(maps / "a.map");
    // The rewritten map's model key gives that same place relative to the mod folder, so the key
    // and the written models agree.
    EXPECT_TRUE(contains(rewritten, "\"model\" \"models/converted/a_0.mdl\"")) << rewritten;
}

} // namespace
} // namespace brushcast
