#pragma once
// The engine console and the trace of outside calls. Every line goes through a replaceable sink so
// tests and the automation harness can read exactly what the game said.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace rv {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view message)>;
using TraceSink = std::function<void(std::string_view line)>;

// Replaces the console sink; an empty function restores the default (stdout / stderr).
void set_log_sink(LogSink sink);
// Adds an observer that sees every line in addition to the sink (the harness keeps its windows here).
void set_log_observer(LogSink observer);

void log_line(LogLevel level, std::string_view message);
inline void log_info(std::string_view m) { log_line(LogLevel::Info, m); }
inline void log_warning(std::string_view m) { log_line(LogLevel::Warning, m); }
inline void log_error(std::string_view m) { log_line(LogLevel::Error, m); }

template <typename... A>
void log_info(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void log_warning(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void log_error(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
}

// Trace: one line per call the game makes on an outside service ("ads.direct.load #3").
// Lines reach the observer always; they are printed only when printing is switched on (--trace).
void trace(std::string_view line);
template <typename... A>
void trace(fmt::format_string<A...> f, A&&... a) {
    trace(std::string_view(fmt::format(f, std::forward<A>(a)...)));
}
void set_trace_observer(TraceSink observer);
void set_trace_printing(bool on);

// Shortest decimal form of a number for trace lines: 2, 7, 0.5.
std::string short_number(double v);

}  // namespace rv
