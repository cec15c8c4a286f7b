#pragma once
// Running an external program (the model compiler) as a child process: an argument list that
// no shell ever sees, a working directory for the child alone, the caller's standard input,
// standard output and standard error captured in full, and a time limit after which the
// child and every process it started are killed.

#include "platform/errors.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// The program could not be started (missing file, not executable, bad working directory,
// a batch file on Windows) or its output could not be read.
class ProcessError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "ProcessError"; }
};

// The program was still running when its time limit passed; it has been killed, together
// with the processes it started.
class ProcessTimeout : public ProcessError {
public:
    using ProcessError::ProcessError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "TimeoutExpired"; }
};

struct ProcessResult {
    // Windows: the process's unsigned 32-bit exit code (an exit with -1 gives 4294967295).
    // POSIX: the exit code 0..255, or 128 + the signal number when a signal ended the child,
    // as shells report it; so a crash is a failure like any non-zero exit.
    long long status = 0;
    int signal = 0;  // POSIX: the signal that ended the child, else 0
    std::string out; // standard output, bytes as written
    std::string err; // standard error, bytes as written
};

struct ProcessRequest {
    // Exactly this file is started: a relative path is taken against the caller's working
    // directory, never searched for and never resolved against `working_dir`.
    std::filesystem::path program;
    // Texts in the platform's encoding (as paths.hpp describes), handed over one by one.
    std::vector<std::string> arguments;
    // The child's working directory; the caller's own never changes.
    std::filesystem::path working_dir;
    // Seconds; zero or less expires at once, an infinite value means no limit.
    double time_limit = 60.0;
};

// Runs the program to its end and returns its status and output. Throws ProcessError when it
// cannot be started or read, ProcessTimeout when the limit passed. Standard input is
// inherited. Processes the child leaves running when it ends are killed too.
[[nodiscard]] ProcessResult run_process(const ProcessRequest& request);

namespace process_detail {

// Shared by both implementations.

// The moment a time limit passes, counted from construction.
class Deadline {
public:
    // Throws ProcessError for a limit that is not a number.
    explicit Deadline(double seconds);
    [[nodiscard]] bool unlimited() const noexcept { return unlimited_; }
    // Milliseconds left, rounded up, 0 once passed; at most about a day per wait so that
    // callers can loop.
    [[nodiscard]] long long remaining_ms() const;
    [[nodiscard]] bool passed() const { return !unlimited_ && remaining_ms() == 0; }

private:
    bool unlimited_ = false;
    std::chrono::steady_clock::time_point end_;
};

[[noreturn]] void throw_timeout(const ProcessRequest& request);
// The request with its program and working directory made absolute against the caller's
// working directory.
[[nodiscard]] ProcessRequest absolute_request(const ProcessRequest& request);

} // namespace process_detail

} // namespace brushcast
