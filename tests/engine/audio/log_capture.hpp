/*
 * Hooks the global log sink and trace observer on construction and files each line by level, so a
 * test can count and read them.
 */
#pragma once
// Test helper: collects the console and trace lines written while it lives.
#include <string>
#include <vector>

#include "engine/log.hpp"

namespace rv::test {

struct LogCapture {
    std::vector<std::string> warnings, errors, infos, traces;

    LogCapture() {
        set_log_sink([this](LogLevel level, std::string_view m) {
            auto& list = level == LogLevel::Warning ? warnings : level == LogLevel::Error ? errors : infos;
            list.emplace_back(m);
        });
        set_trace_observer([this](std::string_view line) { traces.emplace_back(line); });
    }
    // Both hooks hold this, so they are cleared before the lists are destroyed.
    ~LogCapture() {
        set_log_sink({});
        set_trace_observer({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace rv::test
