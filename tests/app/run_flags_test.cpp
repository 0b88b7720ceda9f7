// The flags that do not go together: each conflict is told at its stage, the first that applies wins.
#include <gtest/gtest.h>

#include <string>

#include "app/run_flags.hpp"

namespace rv {
namespace {

// Runs a table of flag combinations through conflict() and compares the start of the message it
// returns, or null where the flags go together. Each row also gives the stage of the call and
// whether a window file is being replayed. Some flags appear in two rows that differ only in stage
// or file kind, so a rule applied too early or to the wrong kind of file fails here.
TEST(RunFlags, ConflictsAreToldInTheirStage) {
    struct Case {
        const char* name;
        Flags flags;
        bool after_replay_file;
        bool window_file;
        const char* starts;  // the start of the line, or null for none
    };
    // Starts from default Flags and lets the lambda set just what the row is about.
    auto with = [](auto set) {
        Flags f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"a plain window", {}, false, false, nullptr},
        {"level 0 is the benchmark's", with([](Flags& f) { f.level = 0; }), false, false, "roadvane: --level: 0"},
        {"level 0 with the benchmark", with([](Flags& f) { f.level = 0; f.benchmark = 3; }), false, false, nullptr},
        {"a replay takes no level", with([](Flags& f) { f.level = 2; f.replay = "a"; }), false, false,
         "roadvane: --replay:"},
        {"a replay takes no traffic: its file keeps it", with([](Flags& f) { f.traffic = "normal"; f.replay = "a"; }),
         false, false, "roadvane: --replay: the file keeps the traffic"},
        {"traffic for a level's run", with([](Flags& f) { f.traffic = "light"; f.level = 3; }), false, false,
         nullptr},
        {"level 0 and a replay: the level is told first",
         with([](Flags& f) { f.level = 0; f.replay = "a"; }), false, false, "roadvane: --level: 0"},
        {"recording a replay in a window", with([](Flags& f) { f.record = "b"; f.replay = "a"; }), true, false,
         "roadvane: --record with --replay"},
        {"recording a headless replay", with([](Flags& f) { f.record = "b"; f.replay = "a"; f.headless = true; }),
         true, false, nullptr},
        {"recording a window file's replay headless",
         with([](Flags& f) { f.record = "b"; f.replay = "a"; f.headless = true; }), true, true,
         "roadvane: --record with --replay"},
        {"recording the autopilot in a window", with([](Flags& f) { f.record = "b"; f.autopilot = true; }), true,
         false, "roadvane: --record: a run with --autopilot"},
        {"recording the autopilot headless",
         with([](Flags& f) { f.record = "b"; f.autopilot = true; f.headless = true; }), true, false, nullptr},
        {"the file's conflicts wait for the file", with([](Flags& f) { f.record = "b"; f.autopilot = true; }),
         false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* got = conflict(c.flags, c.after_replay_file, c.window_file);
        if (!c.starts) {
            // The message is streamed only when this check fails, and then it is not null.
            EXPECT_EQ(got, nullptr) << got;
        } else {
            // Has to stop here on null, since the next line builds a string from the pointer. It
            // ends the whole test, so the rows after it are not tried.
            ASSERT_NE(got, nullptr);
            // With position 0, rfind looks only at the very start of the message, so a row does
            // not fix the wording that follows its prefix.
            EXPECT_EQ(std::string(got).rfind(c.starts, 0), 0u) << got;
        }
    }
}

}  // namespace
}  // namespace rv
