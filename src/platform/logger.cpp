/*
 * Routes every log record through one process-wide state guarded by a mutex. Each Logger call
 * builds a LogRecord and hands it to dispatch. dispatch first shows the record to the observer.
 * Before setup_logger has run, it keeps WARNING and ERROR records aside; afterwards it sends
 * records to the console and the daily log file. setup_logger replays the kept records with the
 * times they were made. shutdown_logger and reset_logging close the file, and reset_logging also
 * returns to the state before set-up.
 */
#include "platform/logger.hpp"

#include "platform/console.hpp"
#include "platform/errors.hpp"

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brushcast {

namespace {

// Every field is read and written only while mutex is held; the functions below lock it before
// touching any of them, and write_file_record is called only by functions that already hold it.
struct LogState {
    std::mutex mutex;
    bool set_up = false;
    // Stream for the bare text before set-up; null means standard error.
    std::ostream* pre_setup = nullptr;
    std::ostream* console = nullptr;
    LogLevel console_level = LogLevel::Info;
    std::filesystem::path file_path;
    // Opened on the first file record, not at set-up, so no file exists until a WARNING or ERROR
    // arrives.
    std::unique_ptr<std::ofstream> file;
    // WARNING and ERROR records from before set-up, with the time each was made: the log
    // file takes them once it is known.
    std::vector<std::pair<LogRecord, std::string>> early;
    LogObserver observer;
};

// A function-local static, so the state is built on first use whatever the order of static
// initialisation.
LogState& state() {
    static LogState instance;
    return instance;
}

// localtime_s and localtime_r take their arguments in opposite order; both fill the caller's tm
// instead of shared storage.
std::tm local_time(std::time_t when) {
    std::tm out{};
#ifdef _WIN32
    localtime_s(&out, &when);
#else
    localtime_r(&when, &out);
#endif
    return out;
}

std::string format_time(const char* format) {
    const std::tm now = local_time(std::time(nullptr));
    std::array<char, 64> buffer{};
    // strftime returns 0 when the text would not fit in 64 chars, which gives an empty string; the
    // formats used here are far shorter.
    const std::size_t size = std::strftime(buffer.data(), buffer.size(), format, &now);
    return {buffer.data(), size};
}

// Pads the level name to 8 columns so console messages line up: "INFO" gains four blanks,
// "WARNING" one.
std::string padded_level(LogLevel level) {
    std::string name(level_name(level));
    if (name.size() < 8) {
        name.append(8 - name.size(), ' ');
    }
    return name;
}

std::string record_time() {
    return format_time("%Y-%m-%dT%H:%M:%S");
}

// The message, then the trace on the lines after it when the record carries one.
std::string with_trace(const LogRecord& record) {
    return record.trace.empty() ? record.message : record.message + "\n" + record.trace;
}

// Caller holds the mutex. Builds one line such as "[<time>]ERROR|wad_handler|line#42| : text",
// with any trace on the following lines. It converts the line to UTF-8 and flushes after every
// record.
void write_file_record(LogState& s, const LogRecord& record, std::string_view time) {
    if (!s.file) {
        // Text mode: the platform's line ends, inside multi-line records too.
        s.file = std::make_unique<std::ofstream>(s.file_path, std::ios::app);
    }
    std::string line("[");
    line.append(time).append("]");
    line.append(level_name(record.level)).append("|").append(record.unit);
    line.append("|line#").append(std::to_string(record.line)).append("| : ");
    line.append(with_trace(record)).append("\n");
    *s.file << native_to_utf8(line);
    s.file->flush();
}

void dispatch(const LogRecord& record) {
    LogState& s = state();
    // The observer sees every record, of any level, and runs with the mutex held, so it must not
    // log itself.
    const std::lock_guard lock(s.mutex);
    if (s.observer) {
        s.observer(record);
    }
    // Before set-up only WARNING and ERROR survive: the bare message, without its trace, goes to
    // the pre-set-up stream, and the record is kept with its time for the file.
    if (!s.set_up) {
        if (record.level >= LogLevel::Warning) {
            std::ostream& out = s.pre_setup != nullptr ? *s.pre_setup : std::cerr;
            out << record.message << '\n';
            out.flush();
            s.early.emplace_back(record, record_time());
        }
        return;
    }
    if (s.console != nullptr && record.level >= s.console_level) {
        // Traces reach the console only while it is set to show DEBUG lines.
        const bool traced = s.console_level == LogLevel::Debug;
        *s.console << padded_level(record.level) << " : "
                   << (traced ? with_trace(record) : record.message) << '\n';
        s.console->flush();
    }
    // The file takes WARNING and above whatever the console level is.
    if (record.level >= LogLevel::Warning) {
        write_file_record(s, record, record_time());
    }
}

} // namespace

std::string_view level_name(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    // Reached only for a value outside the four enumerators.
    return "UNKNOWN";
}

void Logger::log(LogLevel level, std::string_view message, std::source_location where) const {
    // Plain records carry an empty trace, so with_trace gives the message alone.
    dispatch(
        LogRecord{level, unit_, static_cast<unsigned>(where.line()), std::string(message), {}});
}

void Logger::debug(std::string_view message, std::source_location where) const {
    log(LogLevel::Debug, message, where);
}
void Logger::info(std::string_view message, std::source_location where) const {
    log(LogLevel::Info, message, where);
}
void Logger::warning(std::string_view message, std::source_location where) const {
    log(LogLevel::Warning, message, where);
}
void Logger::error(std::string_view message, std::source_location where) const {
    log(LogLevel::Error, message, where);
}

void Logger::error_with_trace(std::string_view message, const std::exception& error,
                              std::source_location where) const {
    dispatch(LogRecord{LogLevel::Error, unit_, static_cast<unsigned>(where.line()),
                       std::string(message), trace_text(error)});
}

void set_pre_setup_stream(std::ostream* stream) {
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    s.pre_setup = stream;
}

void setup_logger(const LogSetup& setup) {
    // The date is read once, before locking; a run that passes midnight keeps the file named at
    // set-up.
    const std::string date = format_time("%Y-%m-%d");
    // create_directory makes only the last level and throws on failure, before any state has
    // changed.
    if (!std::filesystem::is_directory(setup.log_dir)) {
        std::filesystem::create_directory(setup.log_dir);
    }
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    // Dropping the open file makes the next record open the new path.
    s.file.reset();
    s.file_path = setup.log_dir / ("error_" + date + ".log");
    s.console = setup.console;
    s.pre_setup = setup.bare_errors;
    s.console_level = setup.debug_console ? LogLevel::Debug : LogLevel::Info;
    s.set_up = true;
    // Replays the records logged before set-up with the times they were made, so the file keeps
    // their order and timestamps.
    for (const auto& [record, time] : s.early) {
        write_file_record(s, record, time);
    }
    s.early.clear();
}

std::filesystem::path log_file_path() {
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    return s.file_path;
}

// set_up stays true, so a later WARNING or ERROR reopens the file in append mode through
// write_file_record.
void shutdown_logger(const Logger& /*logger*/) {
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.console != nullptr) {
        s.console->flush();
    }
    s.file.reset();
}

// Leaves the observer and the console level as they are; setup_logger sets the level again.
void reset_logging() {
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    s.file.reset();
    s.set_up = false;
    s.console = nullptr;
    s.pre_setup = nullptr;
    s.file_path.clear();
    s.early.clear();
}

void set_log_observer(LogObserver observer) {
    LogState& s = state();
    const std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

} // namespace brushcast
