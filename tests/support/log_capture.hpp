#pragma once
// Collects the log records of the named units as "LEVEL message" lines.

#include "platform/logger.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace brushcast::test {

class LogCapture {
public:
    LogCapture(std::initializer_list<std::string_view> units) : units_(units) {
        set_log_observer([this](const LogRecord& record) {
            if (std::find(units_.begin(), units_.end(), record.unit) != units_.end()) {
                lines.push_back(std::string(level_name(record.level)) + " " + record.message);
            }
        });
    }
    ~LogCapture() { set_log_observer(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    std::vector<std::string_view> units_;
};

} // namespace brushcast::test
