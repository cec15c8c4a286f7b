// The model compiler run, with the stand-in compiler in place of studiomdl.
#include "app/settings.hpp"
#include "export/toolchain/compile.hpp"
#include "export/write/qc_writer.hpp"
#include "platform/paths.hpp"
#include "support/log_capture.hpp"
#include "support/stand_in_compiler.hpp"
#include "textures/wad_test_writer.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kCompiling = "INFO Autocompile enabled, compiling model...";
const std::string kFailed =
    "INFO Something went wrong. Check the compiler output above for errors.";

class CompileTest : public ::testing::Test {
protected:
    CompileTest() {
        fs::create_directory(outdir);
        settings.studiomdl = test::stand_in_compiler();
    }

    static RawModel model(std::string outname, std::string subdir = "") {
        RawModel m;
        m.outname = std::move(outname);
        m.subdir = std::move(subdir);
        return m;
    }

    // Writes "{outname}.qc" as the stand-in's script and compiles it.
    long long compile(const std::string& outname, std::string_view script,
                      bool missing_textures = false) {
        test::write_script(outdir / (outname + ".qc"), script);
        return compile_model(model(outname), outdir, missing_textures, settings);
    }

    std::string success_line(const std::string& outname) const {
        return "INFO " + path_text(outdir / to_path(outname)) + ".mdl compiled successfully!";
    }
    static std::string not_written(const std::string& outname, const fs::path& file) {
        return "WARNING Model " + outname + " was not compiled: the compiler reported success, " +
               "but " + path_text(file) + " was not written.";
    }

    test::TempDir root;
    fs::path outdir = root / "models";
    Settings settings;
    test::LogCapture log{"export"};
};

TEST_F(CompileTest, LogsTheOutputAndTheResultOfEachRun) {
    struct Case {
        const char* script;
        long long result;
        Lines lines; // after the "compiling" line
    };
    const Case cases[] = {
        // Latin-1 bytes become their characters, line ends become "\n"; standard error is
        // dropped.
        {"touch box.mdl\nout Done.\\r\\nE\\xE9\\x81\\rX\\n\nerr not logged\\n\nexit 0\n",
         0,
         {"INFO Done.\nE\u00e9\u0081\nX\n", success_line("box")}},
        {"exit 2\n", 2, {"WARNING ", kFailed}},
        {"out Error: bad texture\\r\\n\nexit 1\n", 1, {"WARNING Error: bad texture\n", kFailed}},
#ifdef _WIN32
        // Exit codes from 0xC0000000 on are exceptions (an access violation, say).
        {"exit -1073741819\n",
         0xC0000005LL,
         {"WARNING ", "WARNING Model box was not compiled: the compiler ended with exception "
                      "0xC0000005"}},
        {"exit -1\n",
         4294967295LL,
         {"WARNING ", "WARNING Model box was not compiled: the compiler ended with exception "
                      "0xFFFFFFFF"}},
#else
        {"exit -1\n", 255, {"WARNING ", kFailed}},
        {"out stopped\\n\nsignal 15\n",
         143,
         {"WARNING stopped\n", "WARNING Model box was not compiled: the compiler was ended by "
                               "signal 15"}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        log.lines.clear();
        fs::remove(outdir / "box.mdl"); // else a failed compile takes the last one's for its own
        EXPECT_EQ(compile("box", c.script), c.result);
        Lines expected{kCompiling};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines, expected);
    }
}

// A model file that a failed compile wrote is truncated more often than not: it goes, and
// says so; one that the compile did not touch stays.
TEST_F(CompileTest, AFailedCompileTakesAwayTheModelItWrote) {
    EXPECT_EQ(compile("box", "touch box.mdl\nexit 3\n"), 3);
    EXPECT_EQ(log.lines, (Lines{kCompiling, "WARNING ", kFailed,
                                "WARNING Removed " + path_text(outdir / "box.mdl") +
                                    ", left by the failed compile of model box"}));
    EXPECT_FALSE(fs::exists(outdir / "box.mdl"));

    test::write_script(outdir / "old.mdl", "compiled an hour ago\n");
    fs::last_write_time(outdir / "old.mdl",
                        fs::last_write_time(outdir / "old.mdl") - std::chrono::hours(1));
    log.lines.clear();
    EXPECT_EQ(compile("old", "exit 2\n"), 2);
    EXPECT_EQ(log.lines, (Lines{kCompiling, "WARNING ", kFailed}));
    EXPECT_TRUE(fs::exists(outdir / "old.mdl"));
}

TEST_F(CompileTest, CompilerRunsInTheOutputDirectoryWithOneArgument) {
    const fs::path here = fs::current_path();
    EXPECT_EQ(compile("crate_0", "touch crate_0.mdl\ncwd\nargs\n"), 0);
    ASSERT_EQ(log.lines.size(), 3U);
    const std::string& output = log.lines[1];
    ASSERT_TRUE(output.starts_with("INFO ") && output.ends_with("\n")) << output;
    // Only the working directory line: no argument after the .qc name.
    const std::string folder = output.substr(5, output.size() - 6);
    EXPECT_TRUE(fs::equivalent(folder, outdir)) << folder;
    EXPECT_EQ(fs::current_path(), here);
}

TEST_F(CompileTest, RelativeOutputDirectoryIsTakenFromOurWorkingDirectory) {
    const fs::path relative = fs::relative(outdir, fs::current_path());
    if (relative.empty() || relative.is_absolute()) {
        GTEST_SKIP() << "no relative path from here to the temporary folder";
    }
    test::write_script(outdir / "rel.qc", "touch rel.mdl\ncwd\n");
    EXPECT_EQ(compile_model(model("rel"), relative, false, settings), 0);
    ASSERT_EQ(log.lines.size(), 3U);
    EXPECT_TRUE(fs::equivalent(log.lines[1].substr(5, log.lines[1].size() - 6), outdir));
    EXPECT_EQ(log.lines[2], "INFO " + path_text(relative / "rel") + ".mdl compiled successfully!");
}

TEST_F(CompileTest, TimeLimitKillsTheCompilerAndTheRunGoesOn) {
    settings.timeout = 1.0;
    const fs::path here = fs::current_path();
    EXPECT_EQ(compile("slow", "spawn 60\ntouch slow.mdl\nsleep 60\n"), 1);
    EXPECT_EQ(log.lines,
              (Lines{kCompiling,
                     "WARNING Model slow was not compiled: the compiler was stopped at the time "
                     "limit of 1.0 s",
                     "WARNING Removed " + path_text(outdir / "slow.mdl") +
                         ", left by the failed compile of model slow"}));
    EXPECT_TRUE(test::process_ended(test::read_pid(outdir / "grandchild.pid")));
    EXPECT_EQ(fs::current_path(), here);

    // A generous limit for the next model: a slow start under Wine or a sanitizer must not
    // stop it.
    settings.timeout = 60.0;
    log.lines.clear();
    EXPECT_EQ(compile("next", "touch next.mdl\nout ok\\n\n"), 0);
    EXPECT_EQ(log.lines, (Lines{kCompiling, "INFO ok\n", success_line("next")}));
}

TEST_F(CompileTest, StartFailureSaysWhy) {
    // The compiler file exists but cannot run in a folder that is not there.
    const CompileOutcome outcome = compile_outcome(model("box"), root / "gone", false, settings);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.end, CompileEnd::NotStarted);
    ASSERT_EQ(log.lines.size(), 2U);
    EXPECT_TRUE(log.lines[1].starts_with(
        "WARNING Model box was not compiled: the compiler could not be started: "))
        << log.lines[1];
}

TEST_F(CompileTest, RefusesWithoutACompilerOrWithMissingTextures) {
    const std::string refused = "WARNING Autocompile enabled, but could not proceed. ";
    struct Case {
        std::optional<fs::path> studiomdl;
        bool missing_textures;
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, false, refused + "None was not found or is not a file."},
        {root / "studiomdl.exe", false,
         refused + path_text(root / "studiomdl.exe") + " was not found or is not a file."},
        {outdir, false, refused + path_text(outdir) + " was not found or is not a file."},
        // The compiler test comes first.
        {std::nullopt, true, refused + "None was not found or is not a file."},
        {test::stand_in_compiler(), true,
         refused + "Model has missing textures. Check logs for more info."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.lines.clear();
        settings.studiomdl = c.studiomdl;
        EXPECT_EQ(compile("box", "touch started\n", c.missing_textures), 1);
        EXPECT_EQ(log.lines, Lines{c.line});
        EXPECT_FALSE(fs::exists(outdir / "started"));
    }
}

TEST_F(CompileTest, RelativeCompilerPathIsTheFileFoundFromOurWorkingDirectory) {
    const fs::path relative = fs::relative(test::stand_in_compiler(), fs::current_path());
    if (relative.empty() || relative.is_absolute()) {
        GTEST_SKIP() << "no relative path from here to the stand-in compiler";
    }
    // Found and started from here, although the compiler runs in the output directory.
    settings.studiomdl = relative;
    EXPECT_EQ(compile("box", "touch box.mdl\n"), 0);
    EXPECT_TRUE(fs::exists(outdir / "box.mdl"));

    // A path that names a file only inside the output directory is not the compiler.
    fs::create_directory(outdir / "tools");
    fs::copy_file(test::stand_in_compiler(), outdir / "tools" / "cc");
    settings.studiomdl = fs::path("tools") / "cc";
    log.lines.clear();
    EXPECT_EQ(compile("box", "exit 0\n"), 1);
    EXPECT_EQ(log.lines,
              Lines{"WARNING Autocompile enabled, but could not proceed. " +
                    path_text(fs::path("tools") / "cc") + " was not found or is not a file."});
}

// An exit status of 0 counts only with the model that "$modelname" names written by this run.
TEST_F(CompileTest, ReportedSuccessNeedsTheModelWritten) {
    fs::create_directory(outdir / "props");
    test::write_script(outdir / "old.mdl", "compiled an hour ago\n");
    fs::last_write_time(outdir / "old.mdl",
                        fs::last_write_time(outdir / "old.mdl") - std::chrono::hours(1));
    fs::create_directory(outdir / "dir.mdl");
    struct Case {
        const char* outname;
        const char* subdir;
        const char* script;
        std::string output;
        fs::path missing; // empty when the model compiled
    };
    const Case cases[] = {
        {"a", "", "touch a.mdl\n", "", {}},
        // The success line names the model without its folder, as it always has.
        {"b", "props/", "touch props/b.mdl\n", "", {}},
        {"c", "props/", "touch c.mdl\n", "", outdir / "props" / "c.mdl"},
        {"d", "", "out done\\n\n", "done\n", outdir / "d.mdl"},
        {"old", "", "exit 0\n", "", outdir / "old.mdl"},
        {"dir", "", "exit 0\n", "", outdir / "dir.mdl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outname);
        log.lines.clear();
        test::write_script(outdir / (std::string(c.outname) + ".qc"), c.script);
        const long long result = compile_model(model(c.outname, c.subdir), outdir, false, settings);
        EXPECT_EQ(result, c.missing.empty() ? 0 : 1);
        EXPECT_EQ(log.lines, (Lines{kCompiling, "INFO " + c.output,
                                    c.missing.empty() ? success_line(c.outname)
                                                      : not_written(c.outname, c.missing)}));
    }
}

// The .qc as written, run by the stand-in, which reads "$modelname" as the stock compiler
// does: a name with a blank or a letter beyond ASCII reaches it whole only in quotes.
TEST_F(CompileTest, NamesTheTokenizerWouldCutCompileWhole) {
    const std::string names[] = {"My Level", to_native(fs::path(u8"Gr\u00f6\u00dfe")), "plain"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write_qc(model(name), outdir, settings);
        log.lines.clear();
        EXPECT_EQ(compile_model(model(name), outdir, false, settings), 0);
        EXPECT_TRUE(fs::is_regular_file(outdir / to_path(name + ".mdl")));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), success_line(name));
    }
    // Unquoted, the compiler writes "My.mdl" and still ends with 0.
    fs::remove(outdir / "My Level.mdl");
    test::write_script(outdir / "My Level.qc", "$modelname My Level.mdl\n");
    log.lines.clear();
    EXPECT_EQ(compile_model(model("My Level"), outdir, false, settings), 1);
    EXPECT_TRUE(fs::is_regular_file(outdir / "My.mdl"));
    EXPECT_EQ(log.lines, (Lines{kCompiling, "INFO Wrote My.mdl\n",
                                not_written("My Level", outdir / "My Level.mdl")}));
}

TEST(CompilerOutput, DecodesLatin1AndNormalisesLineEnds) {
    EXPECT_EQ(decode_compiler_output("a\r\nb\rc\n\r\r\nd"), "a\nb\nc\n\n\nd");
    EXPECT_EQ(decode_compiler_output("\xE9\x81\xFF\x7F"), "\u00e9\u0081\u00ff\x7f");
    EXPECT_EQ(decode_compiler_output(std::string_view("\0x", 2)), std::string("\0x", 2));
    EXPECT_EQ(decode_compiler_output("\r"), "\n");
}

} // namespace
} // namespace brushcast
