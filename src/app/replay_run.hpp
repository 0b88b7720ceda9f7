#pragma once
// Recording a run into a Replay and playing one back, frame by frame, on the player truck. The
// recorder is told before each frame what the truck will drive with during it (whoever set it: the
// player, a script, the autopilot) and the frame's time; the player sets the same controls and hands
// back the same frame time, so the physics sees the same inputs in the same frames.
#include <cstdint>

#include "app/replay_file.hpp"

namespace rv {

class VehicleController;

class ReplayRecorder {
  public:
    explicit ReplayRecorder(Replay& into) : replay_(into) {}
    void before_frame(const VehicleController* truck, float dt);
    void ad_closed(std::string which) { replay_.add_event(ReplayEventType::AdClosed, std::move(which)); }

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
    // Sets the truck's controls for the next frame (it then drives as a script would) and returns that
    // frame's time. done() must be false.
    float before_frame(VehicleController* truck);

  private:
    ReplayCursor cursor_;
    bool reset_held_ = false;
};

}  // namespace rv
