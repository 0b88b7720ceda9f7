#pragma once
// The on-screen driving controls, usable with a mouse or a single touch: scheme 0 is four buttons
// (steer left / right bottom left, brake and gas bottom right), scheme 2 a steering wheel to drag
// sideways plus the two pedals. Drawn in the reference screen; what the player holds this frame comes
// back as driving controls, one more source for the player's input.
#include "vehicle/drive_controls.hpp"
#include "vehicle/drive_controls.hpp"
#include "engine/input/input_mapping.hpp"
#include "engine/math.hpp"

namespace rv {

class UiPainter;

class OnScreenControls {
  public:
    static constexpr Rect kLeft{40, 560, 120, 120};
    static constexpr Rect kRight{180, 560, 120, 120};
    static constexpr Rect kBrake{990, 580, 120, 100};
    static constexpr Rect kGas{1130, 540, 110, 140};
    static constexpr Vec2 kWheelCentre{170, 590};
    static constexpr float kWheelRadius = 105;

    // Draws the controls of `scheme` (anything but 2 draws the buttons) and reads them.
    DriveControls draw(UiPainter& painter, int scheme);

    // The controls step aside while the player drives with keys or a controller (a driving action
    // pressed on them) and come back as soon as the mouse or a touch moves or presses.
    void notice(const InputState& state, const InputMapping& mapping);
    bool stepped_aside() const { return aside_; }

  private:
    bool aside_ = false;
    bool mouse_seen_ = false;
    Vec2 last_mouse_{0, 0};  // window pixels
    float wheel_angle_ = 0;  // degrees, for the look of the wheel
};

}  // namespace rv
