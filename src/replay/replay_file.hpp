#pragma once
// Recorded runs: what a run of the game depends on from outside, frame by frame, so that playing it
// back repeats the run to the bit. A replay holds the seeds of everything random, the player truck's
// driving controls and the frame time of every frame, and the outside events (an ad that closes) at the
// frame they came in (a window's run: its input and the frame a background load was taken in as well).
// A ghost file is a replay of one play of a level that also holds where the truck stood after each
// frame. The text format, with its version line, is described in docs/replay.md; the
// reader refuses another version or a damaged file with one line naming the file, the line and what is
// wrong.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vehicle/drive_controls.hpp"
#include "engine/input/input_change.hpp"
#include "engine/math.hpp"

namespace rv {

// The most frames one run may take, from the command line (--frames) or from a replay file: about
// 190 days at 60 frames a second, so that a tiny file cannot make a run of years.
inline constexpr long kMaxRunFrames = 1'000'000'000L;

// Written by this build; files from kOldestReplayVersion on still play (version 2 added the level
// jump's `level` and `ui` records, version 3 a window run's `window`, `input`, `focus` and `loaded`,
// version 4 turned the steer's sign: from it on a positive steer is to the right of the picture, and the
// frames of older files are read with theirs turned, so they drive as they did; version 5 added the
// physics state's `hash` every second and at the end).
constexpr int kReplayVersion = 5;
constexpr int kOldestReplayVersion = 1;
constexpr int kPictureSteerVersion = 4;

// The player's driving controls of one frame: pedals, wheel and buttons, as every source gives them.
using ReplayControls = DriveControls;

struct ReplayFrame {
    float dt = 1.0f / 60.0f;  // s of real time, 0 < dt <= 1
    ReplayControls controls;
};

// Identical frames in a row are kept once, with their count.
struct ReplayRun {
    ReplayFrame frame;
    std::uint64_t count = 1;
};

enum class ReplayEventType {
    AdClosed,  // a full-screen ad closed; detail: which ad ("interstitial", "video", ...)
    Ui,        // a press on the game's own UI a level jump made; detail: kReplayUiSteps
    Input,     // what the window's input gave the game's input state: `input`
    Window,    // the window's size changed: `window`
    Focus,     // the window lost or got the focus; detail: "lost" or "gained"
    Loaded,    // the scene loading behind the loading bar was taken in at the end of this frame
};

// The UI presses a run started with --level makes for the player, as `ui` events.
constexpr const char* kReplayUiSteps[] = {"close-instructions", "rate-later", "close-ad"};
bool is_replay_ui_step(std::string_view step);

// A window's size: the window in its own pixels (the mouse's space) and its drawable in pixels.
struct ReplayWindowSize {
    int width = 0, height = 0, drawable_width = 0, drawable_height = 0;
    bool operator==(const ReplayWindowSize&) const = default;
};

struct ReplayEvent {
    ReplayEvent() = default;
    ReplayEvent(std::uint64_t at, ReplayEventType t, std::string d = {}) : frame(at), type(t), detail(std::move(d)) {}
    std::uint64_t frame = 0;  // it belongs to this frame (comes in before it runs, or during it)
    ReplayEventType type = ReplayEventType::AdClosed;
    std::string detail;       // one word: letters, digits, '_', '-', '.'
    InputChange input;        // Input
    ReplayWindowSize window;  // Window
};

struct ReplaySeed {
    std::string name;  // one word, as for an event's detail
    std::uint64_t value = 0;
};

// Where the player truck stood at the end of one frame, for a ghost to follow.
struct ReplayPose {
    std::uint64_t frame = 0;  // the frame it ended
    float time = 0;           // s of the level's (scaled) time at that frame's end, from 0, never falling
    Vec3 position{0, 0, 0};   // world
    Quat rotation{1, 0, 0, 0};  // world, unit length
};

// The physics state's fingerprint at the end of one frame (PhysicsBridge::state_hash), so that a replay
// can tell the first frame it departs from its recording in.
struct ReplayHash {
    std::uint64_t frame = 0;  // the frame it ended
    std::uint64_t value = 0;
};

struct Replay {
    std::vector<ReplaySeed> seeds;
    int level = 0;  // 1..9: the run went straight into this level from the menu; 0: it did not
    // A window's run: the window's size at the start. Its replay gives the game the recorded input
    // (the `input` events) instead of setting the truck's controls.
    std::optional<ReplayWindowSize> window;
    int ghost = 0;  // 1..9: a ghost file, the frames of one play of this level from its set-up on
    std::vector<ReplayRun> runs;  // a run before the last is never changed once the next is added
    std::vector<ReplayEvent> events;  // in frame order
    std::vector<ReplayPose> poses;    // in frame order, at most one a frame
    std::vector<ReplayHash> hashes;   // in frame order, at most one a frame

    std::uint64_t frame_count() const;
    // Appends one frame, folding it into the last run when it is the same to the bit.
    void add_frame(const ReplayFrame& f);
    // An event before the next frame to be added.
    void add_event(ReplayEventType type, std::string detail);
    void add_event(ReplayEvent event);  // its frame is set to the next frame's
    // The pose at the end of the last frame added (none: ignored); that frame then stands alone.
    void add_pose(float time, Vec3 position, Quat rotation);
    // The physics state's hash at the end of the last frame added (none: ignored); that frame then stands
    // alone.
    void add_hash(std::uint64_t value);
    // The hash kept for this frame's end, if any.
    std::optional<std::uint64_t> hash_at(std::uint64_t frame) const;

  private:
    // The frames of runs[0 .. counted_runs_ - 1], so that a long recording adds a frame in constant time.
    mutable std::size_t counted_runs_ = 0;
    mutable std::uint64_t counted_frames_ = 0;
};

// Plays a replay's frames in order.
class ReplayCursor {
  public:
    explicit ReplayCursor(const Replay& replay) : replay_(&replay) {}
    bool done() const { return run_ >= replay_->runs.size(); }
    std::uint64_t frame() const { return frame_; }  // the index of the frame next()
    // The next frame; done() must be false.
    const ReplayFrame& next();
    // The events that come in before the next frame.
    std::vector<const ReplayEvent*> events_due() const;

  private:
    const Replay* replay_;
    std::size_t run_ = 0;
    std::uint64_t in_run_ = 0, frame_ = 0;
    std::size_t event_ = 0;
};

const char* replay_event_name(ReplayEventType type);  // "ad-closed", "ui", "input", ...

// The file's text. A seed name or event detail that is not one word is the caller's bug; it is written
// as "?" rather than breaking the line structure.
std::string replay_text(const Replay& replay);
// Reads a replay's text; `file` names it in the error, "FILE:LINE: what is wrong".
std::optional<Replay> parse_replay(std::string_view text, const std::string& file, std::string* error);

std::string save_replay(const Replay& replay, const std::filesystem::path& path);  // empty, or why not
std::optional<Replay> load_replay(const std::filesystem::path& path, std::string* error);

}  // namespace rv
