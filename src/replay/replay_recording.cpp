#include "replay/replay_recording.hpp"

#include <algorithm>

#include "vehicle/vehicle_controller.hpp"

namespace rv {

ReplayFrame ReplayRecorder::sample(const VehicleController* truck, float dt) {
    ReplayFrame f;
    f.dt = dt;
    if (truck) {
        // The truck keeps one pedal both ways (throttle minus brake); split back, it gives the same sum.
        f.controls.throttle = std::max(truck->throttle, 0.0f);
        f.controls.brake = std::max(-truck->throttle, 0.0f);
        f.controls.steer = truck->steer;
        f.controls.handbrake = truck->handbrake;
        // The horn opens a yard's gate, so a level's run does not replay without it.
        f.controls.horn = truck->horn();
        // A reset in the last frame is kept as the press that made it, at the frame that follows.
        if (truck == truck_ && truck->resets() != resets_) f.controls.reset = true;
        resets_ = truck->resets();
    }
    truck_ = truck;
    return f;
}

float ReplayPlayer::before_frame(VehicleController* truck) {
    const ReplayFrame& f = cursor_.next();
    if (truck) {
        const ReplayControls& c = f.controls;
        truck->scripted = true;
        truck->drive(c);
        if (c.reset && !reset_held_) truck->reset_vehicle();
        reset_held_ = c.reset;
    }
    return f.dt;
}

}  // namespace rv
