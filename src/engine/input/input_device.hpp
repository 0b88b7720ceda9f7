#pragma once
// The input service: owns the frame's InputState. The frame loop calls begin_frame() at its input
// step; a windowed device then receives the frame's events, a scripted one applies what the script
// asked for since the last frame. Either way the game reads state() afterwards.
#include "engine/input/input_state.hpp"

namespace rv {

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual void begin_frame() = 0;
    const InputState& state() const { return state_; }
    // Shakes the player's controllers where they have motors: low and high frequency 0..1 for `ms`.
    virtual void rumble(float low, float high, int ms) {}

  protected:
    InputState state_;
};

}  // namespace rv
