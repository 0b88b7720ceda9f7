/*
 * Checks the parsed flags against an ordered table, in which each row pairs a test with the line
 * to print. conflict() goes through the table from the top and hands back the message of the first
 * row that matches. Rows are split into two passes by needs_replay_file, so the caller asks once
 * from the flags alone and once when the recording's kind is known.
 */
#include "app/run_flags.hpp"

namespace rv {
namespace {

struct Conflict {
    bool needs_replay_file;
    // Rows with needs_replay_file false ignore window_file, so its value does not matter in the
    // first pass.
    bool (*applies)(const Flags& f, bool window_file);
    const char* message;
};
constexpr Conflict kConflicts[] = {
    {false, [](const Flags& f, bool) { return f.level && *f.level == 0 && !f.benchmark; },
     "roadvane: --level: 0 is a view of the benchmark only; levels are 1 to 9"},
    {false, [](const Flags& f, bool) { return f.replay && f.level; },
     "roadvane: --replay: the file drives the run; it takes no --level or --autopilot"},
    {false, [](const Flags& f, bool) { return f.replay && f.traffic; },
     "roadvane: --replay: the file keeps the traffic it was recorded in; it takes no --traffic"},
    {true, [](const Flags& f, bool window_file) { return f.record && f.replay && (window_file || !f.headless); },
     "roadvane: --record with --replay records a headless run's replay only (--headless)"},
    // The replay of a window's run gives the game the player's input; the autopilot's driving is kept as
    // controls by a headless recording.
    {true, [](const Flags& f, bool window_file) { return f.record && f.autopilot && !(f.headless && !window_file); },
     "roadvane: --record: a run with --autopilot is recorded with --headless"},
};

}  // namespace

const char* conflict(const Flags& f, bool after_replay_file, bool window_file) {
    // Row order decides the message: --replay with --level 0 and no benchmark matches the first
    // two rows and gets the line about level 0.
    for (const Conflict& c : kConflicts)
        if (c.needs_replay_file == after_replay_file && c.applies(f, window_file)) return c.message;
    return nullptr;
}

}  // namespace rv
