/*
 * Shared parts of both process runners: a Deadline fixes the end of a time limit on the steady
 * clock when it is built, and each wait asks it for the milliseconds left. absolute_request pins
 * the program and working directory to the caller's folder before a child changes its own, and
 * throw_timeout gives the common timeout message.
 */
#include "platform/process.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cmath>

namespace brushcast::process_detail {

namespace {

// Longer limits count as none: a day-long wait is already beyond any compile, and the
// conversion to clock ticks must not overflow.
constexpr double kLongestLimitSeconds = 1.0e9;
// One day, 86,400,000 ms, which still fits an int or a DWORD timeout.
constexpr long long kLongestWaitMs = 24LL * 60 * 60 * 1000;

} // namespace

Deadline::Deadline(double seconds) {
    if (std::isnan(seconds)) {
        throw ProcessError("The time limit of a program must be a number of seconds");
    }
    // An infinite limit lands here too, as infinity compares above 1e9.
    if (seconds >= kLongestLimitSeconds) {
        unlimited_ = true;
        return;
    }
    // A negative limit counts as zero, so the deadline is now; rounding up keeps a tiny positive
    // limit from becoming zero ticks.
    const auto span = std::chrono::duration<double>(std::max(seconds, 0.0));
    end_ = std::chrono::steady_clock::now() +
           std::chrono::ceil<std::chrono::steady_clock::duration>(span);
}

long long Deadline::remaining_ms() const {
    if (unlimited_) {
        return kLongestWaitMs;
    }
    const auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return std::min(ms, kLongestWaitMs);
}

void throw_timeout(const ProcessRequest& request) {
    throw ProcessTimeout(path_text(request.program) + " did not finish within " +
                         float_text(request.time_limit) + " seconds and was stopped");
}

ProcessRequest absolute_request(const ProcessRequest& request) {
    ProcessRequest out = request;
    out.program = std::filesystem::absolute(request.program);
    out.working_dir = std::filesystem::absolute(request.working_dir);
    return out;
}

} // namespace brushcast::process_detail
