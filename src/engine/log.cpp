/*
 * Hands each log line to the observer, if there is one, and then to the installed sink or else to
 * stdout. Trace lines take a separate path, with their own observer and a print switch that is off
 * at first.
 */
#include "engine/log.hpp"

#include <cmath>
#include <cstdio>

namespace rv {
namespace {
LogSink g_sink;
LogSink g_observer;
TraceSink g_trace_observer;
bool g_trace_print = false;

void default_sink(LogLevel level, std::string_view m) {
    switch (level) {
        case LogLevel::Info: std::fprintf(stdout, "%.*s\n", int(m.size()), m.data()); break;
        case LogLevel::Warning: std::fprintf(stdout, "warning: %.*s\n", int(m.size()), m.data()); break;
        case LogLevel::Error: std::fprintf(stdout, "error: %.*s\n", int(m.size()), m.data()); break;
    }
    // Flushed after each line, so a reader on a pipe gets it at once.
    std::fflush(stdout);
}
}  // namespace

void set_log_sink(LogSink sink) { g_sink = std::move(sink); }
void set_log_observer(LogSink observer) { g_observer = std::move(observer); }

void log_line(LogLevel level, std::string_view message) {
    if (g_observer) g_observer(level, message);
    if (g_sink)
        g_sink(level, message);
    else
        default_sink(level, message);
}

void trace(std::string_view line) {
    if (g_trace_observer) g_trace_observer(line);
    if (g_trace_print) {
        std::fprintf(stdout, "trace: %.*s\n", int(line.size()), line.data());
        std::fflush(stdout);
    }
}
void set_trace_observer(TraceSink observer) { g_trace_observer = std::move(observer); }
void set_trace_printing(bool on) { g_trace_print = on; }

std::string short_number(double v) {
    // Whole numbers below 1e15 fit a long long exactly and print without an exponent: 7.0 gives 7,
    // while 0.5, infinities and NaN take the general form.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{}", (long long)v);
    return fmt::format("{}", v);
}

}  // namespace rv
