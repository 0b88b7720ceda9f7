#pragma once
// What the player is doing this frame: keys, mouse, typed text, game controllers and other joysticks
// (steering wheels, pedals). Devices write
// it between begin_frame() and the game's update; the game only reads. "went down" / "went up" hold
// for exactly the frame in which the change arrived, also when a key is tapped and released within
// one frame; auto-repeat never makes a key go down again. A press is latched until the frame reads
// it: a key, button or mouse button that went down in this frame counts as held in it even when it
// was let go before the frame began, so a click or tap shorter than a frame is never lost.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input_codes.hpp"
#include "engine/math.hpp"

namespace rv {

constexpr Vec2 kReferenceScreen{1280.0f, 720.0f};

// Window pixels -> the 1280x720 reference space the UI is laid out in (uniform scale by height,
// centred horizontally).
Vec2 window_to_reference(Vec2 window_px, Vec2 window_size);

class InputState {
  public:
    // Starts a new frame: edges, wheel and text of the last frame are forgotten.
    void begin_frame();

    // --- written by input devices
    void set_key(Key key, bool down);
    void set_mouse_position(Vec2 window_px, Vec2 reference);
    void set_mouse_button(MouseButton button, bool down);
    void add_wheel(Vec2 steps);  // +y away from the player
    void add_text(std::string_view utf8);
    void connect_controller(int id);
    void disconnect_controller(int id);
    // A controller not seen before is connected by its first button or axis.
    void set_controller_button(int id, PadButton button, bool down);
    void set_controller_axis(int id, PadAxis axis, float value);
    // Joysticks that are not game controllers: a wheel, a set of pedals. They are told apart by the
    // order they were connected in (slot 0 is the first still plugged), as their bindings name them.
    void connect_joystick(int id);
    void disconnect_joystick(int id);
    void set_joystick_axis(int id, int axis, float value);  // -1..1
    void set_joystick_button(int id, int button, bool down);
    // Lets go of every key and button, as when the window loses focus.
    void release_all();

    // --- read by the game
    bool held(Key key) const { return keys_[size_t(key)] & kSeenHeld; }
    bool went_down(Key key) const { return keys_[size_t(key)] & kWentDown; }
    bool went_up(Key key) const { return keys_[size_t(key)] & kWentUp; }
    // By name ("escape", "f12"); an unknown name is never held.
    bool held(std::string_view key) const;
    bool went_down(std::string_view key) const;
    bool went_up(std::string_view key) const;

    Vec2 mouse_position() const { return mouse_px_; }    // window pixels
    Vec2 mouse_reference() const { return mouse_ref_; }  // 1280x720 reference space
    bool mouse_held(MouseButton b) const { return mouse_[size_t(b)] & kSeenHeld; }
    bool mouse_went_down(MouseButton b) const { return mouse_[size_t(b)] & kWentDown; }
    bool mouse_went_up(MouseButton b) const { return mouse_[size_t(b)] & kWentUp; }
    Vec2 wheel() const { return wheel_; }              // steps this frame
    const std::string& text() const { return text_; }  // UTF-8 typed this frame

    int controller_count() const { return int(controllers_.size()); }
    // Over all connected controllers: the strongest deflection of that axis (0 with none).
    float controller_axis(PadAxis axis) const;
    float previous_controller_axis(PadAxis axis) const;  // the same, at the end of the last frame
    bool controller_held(PadButton b) const;
    bool controller_went_down(PadButton b) const;
    bool controller_went_up(PadButton b) const;

    static constexpr int kJoystickAxes = 16, kJoystickButtons = 32;
    int joystick_count() const { return int(joysticks_.size()); }
    // Raw position of a joystick's axis, -1..1; nullopt while no joystick is in that slot.
    std::optional<float> joystick_axis(int slot, int axis, bool previous_frame = false) const;
    bool joystick_held(int slot, int button) const;
    bool joystick_went_down(int slot, int button) const;

    // The back key: escape, or a controller's back button.
    bool back_held() const { return held(Key::Escape) || controller_held(PadButton::Back); }
    bool back_went_down() const { return went_down(Key::Escape) || controller_went_down(PadButton::Back); }

  private:
    static constexpr uint8_t kHeld = 1, kWentDown = 2, kWentUp = 4;
    static constexpr uint8_t kSeenHeld = kHeld | kWentDown;  // held now, or pressed during this frame
    struct Controller {
        int id = 0;
        std::array<float, kPadAxisCount> axes{}, previous_axes{};
        std::array<uint8_t, kPadButtonCount> buttons{};
    };
    struct Joystick {
        int id = 0;
        std::array<float, kJoystickAxes> axes{}, previous_axes{};
        std::array<uint8_t, kJoystickButtons> buttons{};
    };
    static void set_bits(uint8_t& bits, bool down);
    Joystick* joystick(int id);
    const Joystick* joystick_in_slot(int slot) const;
    Controller& controller(int id);
    float strongest(PadAxis axis, bool previous) const;
    bool any_button(PadButton b, uint8_t bit) const;

    std::array<uint8_t, kKeyCount> keys_{};
    std::array<uint8_t, kMouseButtonCount> mouse_{};
    Vec2 mouse_px_{0, 0}, mouse_ref_{0, 0}, wheel_{0, 0};
    std::string text_;
    std::vector<Controller> controllers_;
    std::vector<Joystick> joysticks_;  // in the order they were connected
};

}  // namespace rv
