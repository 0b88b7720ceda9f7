#pragma once
// The engine's InputService for a player at the window: keys by name from the device's InputState,
// the back key (Escape or a controller's back button) as "escape", and the truck's driving axes
// ("throttle", "reverse", "brake", "steer_left", "steer_right") from the input mapping together with
// the on-screen controls, the strongest source winning. At the frame's input step it starts the
// device's new frame and then lets the window deliver the frame's events (the pump).
#include <functional>
#include <string_view>

#include "engine/input/input_device.hpp"
#include "engine/input/input_mapping.hpp"
#include "engine/services.hpp"

namespace rv {

struct OnScreenAxes {
    float throttle = 0, brake = 0, steer = 0;  // as DriveAxes: the brake pedal reverses
};

class PlayerInput : public InputService {
  public:
    PlayerInput(InputDevice& device, const InputMapping* mapping) : device_(device), mapping_(mapping) {}

    std::function<void()> pump;  // delivers the window's events to the device
    void set_mapping(const InputMapping* m) { mapping_ = m; }
    // What the on-screen controls held in the last drawn frame.
    void set_on_screen(const OnScreenAxes& a) { on_screen_ = a; }

    void begin_frame() override;
    bool key_held(std::string_view key) const override;
    bool key_down(std::string_view key) const override;
    bool back_held() const override { return device_.state().back_held(); }
    float axis(std::string_view action) const override;
    const InputState& state() const { return device_.state(); }

  private:
    float mapped(Action a) const { return mapping_ ? mapping_->axis(a, device_.state()) : 0.0f; }
    InputDevice& device_;
    const InputMapping* mapping_;
    OnScreenAxes on_screen_;
};

}  // namespace rv
