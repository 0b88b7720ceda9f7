#pragma once
// Recording a run into a Replay and playing one back, frame by frame, on the player truck. The
// recorder is told before each frame what the truck will drive with during it (whoever set it: the
// player, a script, the autopilot) and the frame's time; the player sets the same controls and hands
// back the same frame time, so the physics sees the same inputs in the same frames. A window's run
// keeps its input as well, which its replay gives the game through ReplayInput instead.
#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_file.hpp"
#include "engine/input/input_device.hpp"

namespace rv {

class VehicleController;

class ReplayRecorder {
  public:
    explicit ReplayRecorder(Replay& into) : replay_(into) {}
    void before_frame(const VehicleController* truck, float dt) { add(sample(truck, dt)); }
    // The same in two steps, for a window's run: the frame is sampled before it runs and added after
    // it, so that what came in while it ran (input, an ad closing, a load taken in) goes before it.
    ReplayFrame sample(const VehicleController* truck, float dt);
    void add(const ReplayFrame& f) { replay_.add_frame(f); }
    void ad_closed(std::string which) { replay_.add_event(ReplayEventType::AdClosed, std::move(which)); }
    void ui_step(std::string step) { replay_.add_event(ReplayEventType::Ui, std::move(step)); }
    void event(ReplayEvent e) { replay_.add_event(std::move(e)); }

  private:
    Replay& replay_;
    const VehicleController* truck_ = nullptr;
    int resets_ = 0;  // the truck's count of resets before the last frame
};

class ReplayPlayer {
  public:
    explicit ReplayPlayer(const Replay& replay) : cursor_(replay) {}
    bool done() const { return cursor_.done(); }
    std::uint64_t frame() const { return cursor_.frame(); }
    std::vector<const ReplayEvent*> events_due() const { return cursor_.events_due(); }
    // Sets the truck's controls for the next frame (it then drives as a script would) and returns that
    // frame's time. done() must be false.
    float before_frame(VehicleController* truck);
    // The next frame without touching the truck (a window's run, whose input drives it).
    const ReplayFrame& next() { return cursor_.next(); }

  private:
    ReplayCursor cursor_;
    bool reset_held_ = false;
};

// The input device of a window run's replay: the game's input state gets what the recording's window
// input gave it, change by change, in the frame it came in.
class ReplayInput : public InputDevice {
  public:
    void begin_frame() override { state_.begin_frame(); }
    void apply(const InputChange& c) { c.apply(state_); }
};

}  // namespace rv
