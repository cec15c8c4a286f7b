#pragma once
// Logging: every unit logs through a named Logger; records reach the handlers that
// setup_logger installs. Before set-up, WARNING and above go to standard error as bare
// text (the configuration is built before logging exists) and are kept for the log file;
// lower levels are dropped. An error's trace is for developers: it goes to the log file
// (and to the console only while it shows DEBUG lines), never to standard error.

#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <source_location>
#include <string>
#include <string_view>

namespace brushcast {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

[[nodiscard]] std::string_view level_name(LogLevel level) noexcept;

struct LogRecord {
    LogLevel level;
    std::string_view unit; // the unit that issued it: "brushcast", "wad_handler", ...
    unsigned line;         // line of the logging call in that unit's source
    std::string message;
    std::string trace; // the error's kind, text and where it arose; "" when logged without
};

// A unit's logger. Give each source file one, named after its unit:
//   const Logger logger{"wad_handler"};
class Logger {
public:
    constexpr explicit Logger(std::string_view unit) noexcept : unit_(unit) {}

    void debug(std::string_view message,
               std::source_location where = std::source_location::current()) const;
    void info(std::string_view message,
              std::source_location where = std::source_location::current()) const;
    void warning(std::string_view message,
                 std::source_location where = std::source_location::current()) const;
    void error(std::string_view message,
               std::source_location where = std::source_location::current()) const;
    // ERROR record that carries the error's trace (see LogRecord::trace).
    void error_with_trace(std::string_view message, const std::exception& error,
                          std::source_location where = std::source_location::current()) const;
    void log(LogLevel level, std::string_view message,
             std::source_location where = std::source_location::current()) const;

    [[nodiscard]] std::string_view unit() const noexcept { return unit_; }

private:
    std::string_view unit_;
};

struct LogSetup {
    std::filesystem::path log_dir; // "logs" beside the executable
    std::ostream* console;         // standard output
    std::ostream* bare_errors;     // standard error, used before set-up and after teardown
    bool debug_console = false;    // the DEBUG environment variable was non-empty
};

// Routes records before set-up (bare WARNING+ text) to this stream; standard error by default.
void set_pre_setup_stream(std::ostream* stream);

// Creates the log directory (one level) and installs the console handler (none when
// `console` is null) and the lazily opened file handler "error_YYYY-MM-DD.log" (today's local
// date; UTF-8, the platform's line ends), which first takes the WARNING and ERROR records
// logged before set-up. Throws when the directory cannot be created.
void setup_logger(const LogSetup& setup);

// The day's log file that set-up chose (it exists once a record reached it); empty before
// set-up.
[[nodiscard]] std::filesystem::path log_file_path();

// Detaches the handlers of `logger` (unit loggers have none of their own: every handler sits
// on the root), then flushes the console and closes the log file. Logging still works
// afterwards; a later record opens the log file again in append mode.
void shutdown_logger(const Logger& logger);

// Back to the state before set-up (used between runs in one process, as tests do).
void reset_logging();

// Extra observer of every record that passes the root level, for tests.
using LogObserver = std::function<void(const LogRecord&)>;
void set_log_observer(LogObserver observer);

} // namespace brushcast
