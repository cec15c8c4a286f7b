/*
 * Tests the logging setup in its two states. Before setup_logger runs, only warnings and errors
 * reach the pre-setup stream, as bare text. After it, the console gets level-prefixed lines, and a
 * file in the logs folder gets timestamped entries with traces. The fixture resets logging around
 * every test and points the pre-setup stream at its own buffer, so each test starts unset and
 * nothing carries over. The file is read only after shutdown_logger has closed it.
 */
#include "app/app_test_support.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace brushcast {
namespace {

using test::read_bytes;
using test::TempDir;

// One module-level logger shared by every test here; its name, logger_test, is what the file
// entries carry between the bars.
const Logger logger{"logger_test"};

class LogutilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an earlier test configured, so each test begins in the state before
        // set-up.
        reset_logging();
        // Captures the bare text that appears before set-up, which the first test compares
        // exactly.
        set_pre_setup_stream(&bare);
    }
    void TearDown() override { reset_logging(); }

    void set_up(bool debug = false) {
        // Console and bare output both go to the fixture's buffers; as the tests below show, debug
        // lowers the console level to DEBUG and adds traces to ERROR lines.
        setup_logger(LogSetup{dir / "logs", &console, &bare, debug});
    }
    [[nodiscard]] std::filesystem::path log_file() const {
        // The support helper finds the error log inside the logs folder, so the tests assume no
        // file name of their own.
        return test::error_log_in(dir / "logs");
    }

    TempDir dir;
    std::ostringstream console;
    std::ostringstream bare;
};

// Before set-up warnings reach the error stream as bare text, without the trace; the log file
// takes them, trace and all, once it is set up.
TEST_F(LogutilTest, BeforeSetUpOnlyWarningsReachTheErrorStreamAsBareText) {
    logger.debug("hidden");
    logger.info("hidden too");
    logger.warning("careful");
    // The ConfigError's trace is held back for the file: the bare stream gets only the message
    // line.
    logger.error_with_trace("Config file parsing failed.", ConfigError("bad key"));
    EXPECT_EQ(bare.str(), "careful\nConfig file parsing failed.\n");
    // Logging before set-up creates nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "logs"));

    // With a null console, only the file and the bare stream are in play, and the bare stream must
    // not receive the earlier messages a second time.
    setup_logger(LogSetup{dir / "logs", nullptr, &bare, false});
    // Closes the file so that everything written is on disk before it is read back.
    shutdown_logger(logger);
    const std::string text = read_bytes(log_file());
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\\]WARNING\\|logger_test\\|line#\\d+\\| : careful\\r?\\n\\[.*"
                         "\\]ERROR\\|logger_test\\|line#\\d+\\| : Config file parsing failed\\."
                         "\\r?\\nConfigError: bad key\\r?\\n  raised at logger_test\\.cpp:")))
        << text;
    // DEBUG and INFO messages from before set-up are dropped, not queued for the file.
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(bare.str(), "careful\nConfig file parsing failed.\n");
}

// The trace is for developers: the console shows it only with DEBUG lines.
TEST_F(LogutilTest, TheConsoleShowsTheTraceOnlyWhenDebugging) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        // Each round sets up again from scratch, because setup_logger is called a second time with
        // the other debug flag.
        reset_logging();
        console.str("");
        set_up(debug);
        logger.error_with_trace("broken", ParseError("bad number"));
        const std::string trace_start = "ParseError: bad number\n  raised at logger_test.cpp:";
        EXPECT_EQ(console.str().starts_with("ERROR    : broken\n" + trace_start), debug)
            << console.str();
        if (!debug) {
            EXPECT_EQ(console.str(), "ERROR    : broken\n");
        }
        // log_file_path must name the same file that the helper finds.
        EXPECT_EQ(log_file_path(), dir / "logs" / log_file().filename());
    }
}

TEST_F(LogutilTest, ConsoleFormatAndLevel) {
    set_up();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    logger.debug("not shown");
    logger.info("hello");
    logger.warning("careful");
    logger.error("broken");
    EXPECT_EQ(console.str(), "INFO     : hello\nWARNING  : careful\nERROR    : broken\n");
    EXPECT_EQ(bare.str(), "");
}

TEST_F(LogutilTest, DebugLowersTheConsoleLevel) {
    set_up(true);
    logger.debug("details");
    EXPECT_EQ(console.str(), "DEBUG    : details\n");
}

TEST_F(LogutilTest, FileHandlerOpensAtTheFirstWarningAndAppends) {
    set_up();
    logger.info("console only");
    // An INFO line goes to the console only, so the file has not been created yet.
    EXPECT_FALSE(std::filesystem::exists(log_file()));
    // The expected line# is the line of the warning call just below.
    const unsigned line = __LINE__ + 1;
    logger.warning("first");
    shutdown_logger(logger);
    // Logging after shutdown_logger opens the file again and appends: the regex expects both
    // entries, in order.
    logger.error_with_trace("second", InvalidFileException("bad type"));
    shutdown_logger(logger);

    const std::string text = read_bytes(log_file());
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    const std::regex expected(
        "\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\]WARNING\\|logger_test\\|line#" +
        std::to_string(line) + "\\| : first" + eol +
        "\\[[-0-9T:]{19}\\]ERROR\\|logger_test\\|line#\\d+\\| : second" + eol +
        "InvalidFileException: bad type" + eol + "  raised at logger_test.cpp:\\d+ in .*" + eol);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogutilTest, SetUpFailsWhenTheLogDirectoryCannotBeMade) {
    // A plain file sits where the logs folder should go, so making the folder fails and the
    // filesystem_error passes out of set_up.
    test::write_bytes(dir / "logs", "a file in the way");
    EXPECT_THROW(set_up(), std::filesystem::filesystem_error);
}

} // namespace
} // namespace brushcast
