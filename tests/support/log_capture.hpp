#pragma once
// Collects log records as "LEVEL message" lines: every unit's, or one unit's.

#include "platform/logger.hpp"

#include <string>
#include <utility>
#include <vector>

namespace brushcast::test {

class LogCapture {
public:
    LogCapture() : LogCapture(std::string()) {}
    // Only the records of `unit` ("export", "map_reader", ...).
    explicit LogCapture(std::string unit) : unit_(std::move(unit)) {
        set_log_observer([this](const LogRecord& record) {
            if (unit_.empty() || record.unit == unit_) {
                lines.push_back(std::string(level_name(record.level)) + " " + record.message);
            }
        });
    }
    ~LogCapture() { set_log_observer(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    std::string unit_; // empty: every unit
};

} // namespace brushcast::test
