#pragma once
// What a mapping's driving actions read in one input state, the way the game's truck takes them: the
// input tests check the mapping through this instead of the game's own driving controls.
#include "engine/input/input_mapping.hpp"
#include "test_actions.hpp"

namespace rv::test {

struct MappedControls {
    float throttle = 0, brake = 0, steer = 0;
    bool steer_digital = false, handbrake = false, horn = false, reset = false;
};

inline MappedControls mapped_controls(const InputMapping& m, const InputState& s) {
    MappedControls c;
    c.throttle = m.axis(test_actions::Throttle, s);
    c.brake = m.axis(test_actions::Brake, s);
    c.steer = test_actions::steering(m, s, &c.steer_digital);
    c.handbrake = m.held(test_actions::Handbrake, s);
    c.horn = m.held(test_actions::Horn, s);
    c.reset = m.held(test_actions::ResetVehicle, s);
    return c;
}

}  // namespace rv::test
