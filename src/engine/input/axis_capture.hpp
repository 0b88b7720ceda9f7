#pragma once
// Calibrates a joystick axis for one action the way a player expects to: "move it as far as you want
// full, then let go". Where every joystick axis stands when the capture starts is its rest; the axis
// that then travels furthest from its rest, once it has gone back near it, becomes the binding: from
// its rest to the furthest point it reached. A wheel's right turn, a pedal pressed, either end of an
// axis, whatever the device's own resting position.
#include <optional>
#include <vector>

#include "engine/input/input_mapping.hpp"
#include "engine/input/input_state.hpp"

namespace rv {

class AxisCapture {
  public:
    static constexpr float kMinTravel = 0.35f;  // raw units an axis must move to be the one meant
    static constexpr float kBackNear = 0.2f;   // ... and how near its rest it must come back

    void start(const InputState& state);
    void cancel() { active_ = false; }
    bool active() const { return active_; }
    // Call every frame while active; the calibrated binding once the axis was moved and let go.
    std::optional<Binding> update(const InputState& state);

  private:
    struct Axis {
        int slot = 0, index = 0;
        float rest = 0, furthest = 0;
    };
    bool active_ = false;
    int joysticks_ = 0;
    std::vector<Axis> axes_;
};

}  // namespace rv
