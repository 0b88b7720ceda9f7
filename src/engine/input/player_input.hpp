#pragma once
// The engine's InputService for a player: keys by name from the device's InputState, the back key
// (Escape or a controller's back button) as "escape", and the actions through the rebindable mapping
// over keys and controllers. At the frame's input step it starts the device's new frame and then lets
// the window deliver the frame's events (the pump).
#include <functional>
#include <string_view>

#include "engine/input/input_device.hpp"
#include "engine/input/input_mapping.hpp"
#include "engine/services.hpp"

namespace rv {

class PlayerInput : public InputService {
  public:
    // A null mapping reads the default controls.
    PlayerInput(InputDevice& device, const InputMapping* mapping) : device_(device), mapping_(mapping) {}

    std::function<void()> pump;  // delivers the window's events to the device
    void set_mapping(const InputMapping* m) { mapping_ = m; }
    const InputMapping& mapping() const { return mapping_ ? *mapping_ : defaults_; }

    void begin_frame() override;
    bool key_held(std::string_view key) const override;
    bool key_down(std::string_view key) const override;
    // The back key (Escape, a controller's Back) or whatever the player bound to the game's action
    // that works as it (pause: Start).
    bool back_held() const override {
        if (device_.state().back_held()) return true;
        const std::optional<Action> back = back_action();
        return back && mapping().held(*back, device_.state());
    }
    float action_value(Action action, bool* key_like = nullptr) const override {
        if (!key_like) return mapping().axis(action, device_.state());
        return mapping().axis(action, device_.state(), key_like);
    }
    bool action_held(Action action) const override { return mapping().held(action, device_.state()); }
    void rumble(float low, float high, int ms) override {
        if (mapping().rumble()) device_.rumble(low, high, ms);
    }
    const InputState& state() const { return device_.state(); }
    const InputState* device_state() const override { return &device_.state(); }

  private:
    InputDevice& device_;
    const InputMapping* mapping_;
    InputMapping defaults_;
};

}  // namespace rv
