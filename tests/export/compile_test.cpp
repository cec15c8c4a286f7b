// The model compiler run, with the stand-in compiler in place of studiomdl.
#include "export/compile.hpp"
#include "platform/paths.hpp"
#include "support/log_capture.hpp"
#include "support/stand_in_compiler.hpp"
#include "textures/wad_test_writer.hpp"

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

    // Writes "{outname}.qc" as the stand-in's script and compiles it.
    long long compile(const std::string& outname, std::string_view script,
                      bool missing_textures = false) {
        test::write_script(outdir / (outname + ".qc"), script);
        return compile_model(outname, outdir, missing_textures, settings);
    }

    std::string success_line(const std::string& outname) const {
        return "INFO " + path_text(outdir / outname) + ".mdl compiled successfully!";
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
        {"out Done.\\r\\nE\\xE9\\x81\\rX\\n\nerr not logged\\n\nexit 0\n",
         0,
         {"INFO Done.\nE\u00e9\u0081\nX\n", success_line("box")}},
        {"exit 2\n", 2, {"WARNING ", kFailed}},
        {"out Error: bad texture\\r\\n\nexit 1\n", 1, {"WARNING Error: bad texture\n", kFailed}},
#ifdef _WIN32
        {"exit -1\n", 4294967295LL, {"WARNING ", kFailed}},
#else
        {"exit -1\n", 255, {"WARNING ", kFailed}},
        {"out stopped\\n\nsignal 15\n", 143, {"WARNING stopped\n", kFailed}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        log.lines.clear();
        EXPECT_EQ(compile("box", c.script), c.result);
        Lines expected{kCompiling};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines, expected);
    }
}

TEST_F(CompileTest, CompilerRunsInTheOutputDirectoryWithOneArgument) {
    const fs::path here = fs::current_path();
    EXPECT_EQ(compile("crate_0", "cwd\nargs\n"), 0);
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
    test::write_script(outdir / "rel.qc", "cwd\n");
    EXPECT_EQ(compile_model("rel", relative, false, settings), 0);
    ASSERT_EQ(log.lines.size(), 3U);
    EXPECT_TRUE(fs::equivalent(log.lines[1].substr(5, log.lines[1].size() - 6), outdir));
    EXPECT_EQ(log.lines[2], "INFO " + path_text(relative / "rel") + ".mdl compiled successfully!");
}

TEST_F(CompileTest, TimeLimitKillsTheCompilerAndTheRunGoesOn) {
    settings.timeout = 1.0;
    const fs::path here = fs::current_path();
    EXPECT_EQ(compile("slow", "spawn 60\nsleep 60\n"), 1);
    ASSERT_EQ(log.lines.size(), 2U);
    EXPECT_EQ(log.lines[0], kCompiling);
    EXPECT_TRUE(
        log.lines[1].starts_with("ERROR Model compilation failed with exception\nTimeoutExpired: "))
        << log.lines[1];
    EXPECT_TRUE(test::process_ended(test::read_pid(outdir / "grandchild.pid")));
    EXPECT_EQ(fs::current_path(), here);

    log.lines.clear();
    EXPECT_EQ(compile("next", "out ok\\n\n"), 0);
    EXPECT_EQ(log.lines, (Lines{kCompiling, "INFO ok\n", success_line("next")}));
}

TEST_F(CompileTest, StartFailureIsLoggedWithTrace) {
    // The compiler file exists but cannot run in a folder that is not there.
    EXPECT_EQ(compile_model("box", root / "gone", false, settings), 1);
    ASSERT_EQ(log.lines.size(), 2U);
    EXPECT_TRUE(
        log.lines[1].starts_with("ERROR Model compilation failed with exception\nProcessError: "))
        << log.lines[1];
}

TEST_F(CompileTest, RefusesWithoutACompilerOrWithMissingTextures) {
    const std::string refused = "INFO Autocompile enabled, but could not proceed. ";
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
    EXPECT_EQ(compile("box", "touch started\n"), 0);
    EXPECT_TRUE(fs::exists(outdir / "started"));

    // A path that names a file only inside the output directory is not the compiler.
    fs::create_directory(outdir / "tools");
    fs::copy_file(test::stand_in_compiler(), outdir / "tools" / "cc");
    settings.studiomdl = fs::path("tools") / "cc";
    log.lines.clear();
    EXPECT_EQ(compile("box", "exit 0\n"), 1);
    EXPECT_EQ(log.lines,
              Lines{"INFO Autocompile enabled, but could not proceed. " +
                    path_text(fs::path("tools") / "cc") + " was not found or is not a file."});
}

TEST(CompilerOutput, DecodesLatin1AndNormalisesLineEnds) {
    EXPECT_EQ(decode_compiler_output("a\r\nb\rc\n\r\r\nd"), "a\nb\nc\n\n\nd");
    EXPECT_EQ(decode_compiler_output("\xE9\x81\xFF\x7F"), "\u00e9\u0081\u00ff\x7f");
    EXPECT_EQ(decode_compiler_output(std::string_view("\0x", 2)), std::string("\0x", 2));
    EXPECT_EQ(decode_compiler_output("\r"), "\n");
}

} // namespace
} // namespace brushcast
