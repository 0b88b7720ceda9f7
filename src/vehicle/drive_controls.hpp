#pragma once
// What the driver asks of the truck this frame. Every source fills this one struct: keys and
// controllers through the rebindable mapping, the on-screen controls, a script; the autopilot and a
// replay are two more. The truck reads nothing else.
#include <algorithm>
#include <cmath>

namespace rv {

struct DriveControls {
    float throttle = 0;      // 0..1
    float brake = 0;         // 0..1: brakes a rolling truck, reverses one that stands
    float steer = 0;         // -1 full left .. 1 full right
    bool handbrake = false;  // locks the wheels that do not steer
    bool horn = false;
    bool reset = false;  // held; a press puts the truck back on the road once
    // The steer is all or nothing (a key, a button, an on-screen arrow): the truck eases it in and out
    // and gives it less lock at speed. An analog steer (a stick, the on-screen wheel) is taken as it is.
    bool steer_digital = false;

    // Two sources at once: the stronger pedal and the wider steer win, a held button counts.
    void merge(const DriveControls& o) {
        throttle = std::max(throttle, o.throttle);
        brake = std::max(brake, o.brake);
        if (std::abs(o.steer) > std::abs(steer)) {
            steer = o.steer;
            steer_digital = o.steer_digital;
        }
        handbrake = handbrake || o.handbrake;
        horn = horn || o.horn;
        reset = reset || o.reset;
    }
};

}  // namespace rv
