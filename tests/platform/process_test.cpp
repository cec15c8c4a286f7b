// The child-process seam, driven through the stand-in compiler. The Windows build runs the
// same cases under Wine with the stand-in built as a Windows program.
#include "platform/process.hpp"
#include "support/stand_in_compiler.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::stand_in_compiler;
using test::TempDir;
using test::write_script;

class ProcessTest : public ::testing::Test {
protected:
    // Runs the stand-in in the scratch folder on a script with these commands.
    ProcessResult run(std::string_view commands, double limit = 60.0,
                      std::vector<std::string> extra = {}) {
        write_script(dir / "job.qc", commands);
        std::vector<std::string> arguments{"job.qc"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run_process({stand_in_compiler(), arguments, dir.path(), limit});
    }

    TempDir dir;
};

TEST_F(ProcessTest, ReturnsOutputBytesUnchangedAndTheExitStatus) {
    const ProcessResult result =
        run("out Done.\\r\\nLatin-1: \\xE9\\x81\\r\nerr warn\\n\nexit 3\n");
    EXPECT_EQ(result.out, "Done.\r\nLatin-1: \xE9\x81\r");
    EXPECT_EQ(result.err, "warn\n");
    EXPECT_EQ(result.status, 3);
}

TEST_F(ProcessTest, ExitStatusesAsThePlatformGivesThem) {
    struct Case {
        const char* script;
        long long status;
    };
    const Case cases[] = {
        {"out nothing else\n", 0},
        {"exit 2\n", 2},
#ifdef _WIN32
        // The unsigned 32-bit exit code.
        {"exit -1\n", 4294967295LL},
#else
        {"exit -1\n", 255},
        // A signal death reads as the shells report it: 128 + the signal.
        {"signal 9\n", 137},
        // (Not a crash signal: sanitizer builds of the stand-in catch those themselves.)
        {"signal 15\n", 143},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(c.script).status, c.status);
    }
}

TEST_F(ProcessTest, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
    // Far more than a pipe holds, written to both streams in turn: reading one stream to its
    // end before the other would leave both processes waiting for ever.
    const ProcessResult result = run("bulk 200000\nexit 0\n");
    EXPECT_EQ(result.status, 0);
    for (const auto& [stream, name] : {std::pair{&result.out, "out"}, {&result.err, "err"}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(stream->starts_with(std::string(name) + " line 0\n"));
        EXPECT_TRUE(stream->ends_with(std::string(name) + " line 199999\n"));
        EXPECT_EQ(std::count(stream->begin(), stream->end(), '\n'), 200000);
    }
}

TEST_F(ProcessTest, ChildRunsInTheGivenFolderWhileOursStaysPut) {
    const fs::path here = fs::current_path();
    const fs::path folder = dir / "out dir";
    fs::create_directory(folder);
    write_script(folder / "job.qc", "cwd\n");
    const ProcessResult result = run_process({stand_in_compiler(), {"job.qc"}, folder, 60.0});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(result.out.ends_with("\n"));
    EXPECT_TRUE(fs::equivalent(result.out.substr(0, result.out.size() - 1), folder)) << result.out;
    EXPECT_EQ(fs::current_path(), here);
}

TEST_F(ProcessTest, ArgumentsArriveExactlyWithoutAShell) {
    const std::vector<std::string> arguments{
        "two words", "",          "say \"hi\"", "trailing\\", "slashes\\\\\"quote",
        "$HOME",     "a & b | c", "%PATH%",     "*.qc"};
    const ProcessResult result = run("args\n", 60.0, arguments);
    std::string expected;
    for (const auto& argument : arguments) {
        expected += "[" + argument + "]\n";
    }
    EXPECT_EQ(result.out, expected);
}

TEST_F(ProcessTest, KillsTheChildAndWhatItStartedAtTheLimit) {
    // The grandchild holds the output pipes, as a tool started by a compiler would.
    try {
        (void)run("out started\\n\nspawn 60\nsleep 60\n", 1.0);
        FAIL() << "no timeout";
    } catch (const ProcessTimeout& error) {
        EXPECT_EQ(error.kind(), "TimeoutExpired");
        EXPECT_NE(std::string(error.what()).find("did not finish within 1.0 seconds"),
                  std::string::npos)
            << error.what();
    }
    const long long grandchild = test::read_pid(dir / "grandchild.pid");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::process_ended(grandchild));
    // Nothing is left in a broken state: the next program runs normally.
    EXPECT_EQ(run("exit 4\n").status, 4);
}

TEST_F(ProcessTest, ZeroLimitExpiresAtOnce) {
    EXPECT_THROW((void)run("sleep 60\n", 0.0), ProcessTimeout);
}

TEST_F(ProcessTest, StartFailuresAreClearErrors) {
    try {
        (void)run_process({dir / "missing.exe", {"x.qc"}, dir.path(), 60.0});
        FAIL() << "started a missing program";
    } catch (const ProcessError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Cannot start ")) << error.what();
        EXPECT_NE(std::string(error.what()).find("missing.exe"), std::string::npos);
    }
    try {
        (void)run_process({stand_in_compiler(), {"x.qc"}, dir / "no such folder", 60.0});
        FAIL() << "started in a missing folder";
    } catch (const ProcessError& error) {
        EXPECT_NE(std::string(error.what()).find("no such folder"), std::string::npos)
            << error.what();
    }
    // A folder is no program.
    EXPECT_THROW((void)run_process({dir.path(), {"x.qc"}, dir.path(), 60.0}), ProcessError);
}

#ifdef _WIN32
TEST_F(ProcessTest, RefusesBatchFiles) {
    // cmd.exe would read the arguments as commands.
    write_script(dir / "compile.bat", "@echo off\r\n");
    EXPECT_THROW((void)run_process({dir / "compile.bat", {"a&b.qc"}, dir.path(), 60.0}),
                 ProcessError);
    EXPECT_THROW((void)run_process({dir / "compile.CMD", {"a.qc"}, dir.path(), 60.0}),
                 ProcessError);
}
#else
TEST_F(ProcessTest, ProgramThatIsNotExecutableFailsToStart) {
    write_script(dir / "plain.txt", "not a program\n");
    EXPECT_THROW((void)run_process({dir / "plain.txt", {"x.qc"}, dir.path(), 60.0}), ProcessError);
}
#endif

} // namespace
} // namespace brushcast
