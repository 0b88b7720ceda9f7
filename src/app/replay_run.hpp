#pragma once
// A run from the command line, recorded or played back (the recorder and the player are in
// replay_recording.hpp): the level jump, the outcome line, the physics hashes and the last line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/level_jump.hpp"
#include "replay/replay_file.hpp"
#include "replay/replay_recording.hpp"

namespace rv {

class Engine;

// The frame loop's part in a run from the command line, headless or in a window: the level jump, the
// recording and the replay, the outcome line and the last line. Around each frame the loop calls
// before_frame (false: the run is over) and after_frame; finish prints the last line and writes the
// recording. Replay and record are kept by the caller and outlive the driver.
struct RunDriverOptions {
    long frames = -1;                    // stop after this many (< 0: no limit)
    std::optional<LevelJump> jump;       // --level
    const Replay* replay = nullptr;      // played back
    Replay* record = nullptr;            // recorded into
    bool stop_at_outcome = false;        // a bot's level run ends when its outcome is out
};

class RunDriver {
  public:
    explicit RunDriver(RunDriverOptions options);
    RunDriver(const RunDriver&) = delete;  // the level jump reports its presses to this one
    RunDriver& operator=(const RunDriver&) = delete;
    // dt: the frame's time as measured (or fixed); a replay replaces it with its own. A headless
    // recording's replay drives the player truck here; a window's leaves that to its input.
    bool before_frame(Engine& engine, float& dt);
    // After the frame has run: a recording keeps the physics state's hash every second of the run's
    // time; a replay checks it against the recording's and reports the first frame it departs in.
    void after_frame(Engine& engine);
    // Prints "replay: ..." or "recorded: ..." when it played or recorded; writes the recording to
    // `file`. The exit status: 2 when the file cannot be written, 1 when a replay departed from its
    // recording.
    int finish(Engine& engine, const std::optional<std::filesystem::path>& file);
    long frames_run() const { return frames_; }
    // The first frame a replay's physics state differed from its recording's in (-1: none so far).
    long departed_at() const { return departed_at_; }
    // The replay's events of the frame about to run (or running): the window handles the input, the
    // window's size and focus, the load and the ad closing at their places in the frame.
    const std::vector<const ReplayEvent*>& frame_events() const { return events_; }
    bool frame_has(ReplayEventType type) const;
    bool replaying() const { return player_.has_value(); }
    const Replay* replay() const { return options_.replay; }
    Replay* recording() { return options_.record; }
    ReplayRecorder* recorder() { return recorder_ ? &*recorder_ : nullptr; }

  private:
    RunDriverOptions options_;
    std::optional<ReplayPlayer> player_;
    std::optional<ReplayRecorder> recorder_;
    LevelOutcomeWatch outcome_;
    std::vector<const ReplayEvent*> events_;
    ReplayFrame pending_;
    long frames_ = 0;
    double recorded_seconds_ = 0;  // the run's real time so far, for a hash each second
    long departed_at_ = -1;
    bool level_failed_ = false;  // the jump's level could not be loaded
};

// "WHAT: N frames; the player truck ends at X Y Z" (%.9g: the same floats to the bit, so a replay's
// line and its recording's can be compared as text); print_run_end prints it on stdout.
std::string run_end_line(const char* what, long frames, Engine& engine);
void print_run_end(const char* what, long frames, Engine& engine);

}  // namespace rv
