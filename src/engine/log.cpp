#include "engine/log.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace rv {
namespace {
LogSink g_sink;
LogSink g_observer;
TraceSink g_trace_observer;
bool g_trace_print = false;
// Loading threads log too (a navigation mesh baked while the loading bar moves): one line at a time
// reaches the console, the sinks and the observers. Recursive, since a sink or observer may log.
std::recursive_mutex g_log_mutex;

const char* prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "";
        case LogLevel::Warning: return "warning: ";
        case LogLevel::Error: return "error: ";
    }
    return "";
}

// The console groups a line said over and over (the back key held down pauses in every frame, and each
// pause asks for an ad): it is printed twice as it is, then counted, and the count is printed when
// another line comes or the program ends. The sinks and observers still hear every line.
class Console {
  public:
    ~Console() { flush(); }
    void line(LogLevel level, std::string_view m) {
        if (repeats_ > 0 && level == level_ && m == last_) {
            if (++repeats_ <= kShownRepeats) print(level, m);
            return;
        }
        flush();
        level_ = level;
        last_.assign(m);
        repeats_ = 1;
        print(level, m);
    }
    // Whatever else reaches stdout (trace lines) comes after the count of the lines before it.
    void flush() {
        if (repeats_ == kShownRepeats + 1) {
            print(level_, last_);  // a count line would be no shorter
        } else if (repeats_ > kShownRepeats) {
            // Named in full: other output (printed past the log) may have come between.
            std::fprintf(stdout, "(\"%s%s\" came %d more times)\n", prefix(level_), last_.c_str(),
                         repeats_ - kShownRepeats);
            std::fflush(stdout);
        }
        repeats_ = 0;
    }

  private:
    static constexpr int kShownRepeats = 2;
    static void print(LogLevel level, std::string_view m) {
        std::fprintf(stdout, "%s%.*s\n", prefix(level), int(m.size()), m.data());
        std::fflush(stdout);
    }
    LogLevel level_ = LogLevel::Info;
    std::string last_;
    int repeats_ = 0;
};

Console& console() {
    static Console c;
    return c;
}

void default_sink(LogLevel level, std::string_view m) {
    console().line(level, m);
}
}  // namespace

void set_log_sink(LogSink sink) {
    std::lock_guard lock(g_log_mutex);
    g_sink = std::move(sink);
}
void set_log_observer(LogSink observer) {
    std::lock_guard lock(g_log_mutex);
    g_observer = std::move(observer);
}

void log_line(LogLevel level, std::string_view message) {
    std::lock_guard lock(g_log_mutex);
    if (g_observer) g_observer(level, message);
    if (g_sink)
        g_sink(level, message);
    else
        default_sink(level, message);
}

void trace(std::string_view line) {
    std::lock_guard lock(g_log_mutex);
    if (g_trace_observer) g_trace_observer(line);
    if (g_trace_print) {
        console().flush();
        std::fprintf(stdout, "trace: %.*s\n", int(line.size()), line.data());
        std::fflush(stdout);
    }
}
void set_trace_observer(TraceSink observer) {
    std::lock_guard lock(g_log_mutex);
    g_trace_observer = std::move(observer);
}
void set_trace_printing(bool on) {
    std::lock_guard lock(g_log_mutex);
    g_trace_print = on;
}

std::string short_number(double v) {
    // Whole numbers below 1e15 fit a long long exactly and print without an exponent: 7.0 gives 7,
    // while 0.5, infinities and NaN take the general form.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{}", (long long)v);
    return fmt::format("{}", v);
}

}  // namespace rv
