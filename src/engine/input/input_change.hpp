#pragma once
// One thing a device told the frame's InputState, as a value: a key or button going down or up, the
// mouse moving, the wheel, typed text, a controller's buttons and sticks, a joystick's
// (a wheel's, a pedal set's) axes and buttons. A window's input can be kept
// as these, in the order they came, and handed to another InputState to give it the same frames.
#include <string>

#include "engine/input/input_state.hpp"

namespace rv {

struct InputChange {
    enum class Kind {
        Key,            // code: Key, down
        Mouse,          // position (window pixels) and reference (the 1280x720 screen)
        MouseButton,    // code: MouseButton, down
        Wheel,          // position: the steps
        Text,           // text: UTF-8
        PadConnect,     // pad
        PadDisconnect,  // pad
        PadButton,      // pad, code: PadButton, down
        PadAxis,        // pad, code: PadAxis, value
        ReleaseAll,     // the window lost the focus
        JoyConnect,     // pad: the joystick's id
        JoyDisconnect,  // pad
        JoyButton,      // pad, code: button number, down
        JoyAxis,        // pad, code: axis number, value
    };
    Kind kind = Kind::Key;
    int code = 0;
    int pad = 0;
    bool down = false;
    Vec2 position{0, 0}, reference{0, 0};
    float value = 0;
    std::string text;

    void apply(InputState& state) const;

    static InputChange key(Key k, bool down);
    static InputChange mouse(Vec2 window_px, Vec2 reference);
    static InputChange mouse_button(MouseButton b, bool down);
    static InputChange wheel(Vec2 steps);
    static InputChange typed(std::string utf8);
    static InputChange pad_connect(int pad);
    static InputChange pad_disconnect(int pad);
    static InputChange pad_button(int pad, PadButton b, bool down);
    static InputChange pad_axis(int pad, PadAxis a, float value);
    static InputChange release_all();
    static InputChange joy_connect(int id);
    static InputChange joy_disconnect(int id);
    static InputChange joy_button(int id, int button, bool down);
    static InputChange joy_axis(int id, int axis, float value);
};

}  // namespace rv
