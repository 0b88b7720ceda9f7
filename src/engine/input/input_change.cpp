/*
 * Packs each kind of input event into one flat value and plays it back. The static makers fill the
 * fields their kind uses and leave the rest at their defaults; apply() switches on kind and passes
 * those same fields to the matching InputState call. Maker and case must therefore agree on what
 * code, pad and position mean.
 */
#include "engine/input/input_change.hpp"

namespace rv {

// Leaves the change untouched, so one value can be applied to several states. The switch has no
// default: a kind added without a case here would do nothing.
void InputChange::apply(InputState& s) const {
    switch (kind) {
        case Kind::Key:
            s.set_key(Key(code), down);
            break;
        case Kind::Mouse:
            s.set_mouse_position(position, reference);
            break;
        case Kind::MouseButton:
            s.set_mouse_button(MouseButton(code), down);
            break;
        case Kind::Wheel:
            s.add_wheel(position);
            break;
        case Kind::Text:
            s.add_text(text);
            break;
        case Kind::PadConnect:
            s.connect_controller(pad);
            break;
        case Kind::PadDisconnect:
            s.disconnect_controller(pad);
            break;
        case Kind::PadButton:
            s.set_controller_button(pad, PadButton(code), down);
            break;
        case Kind::PadAxis:
            s.set_controller_axis(pad, PadAxis(code), value);
            break;
        case Kind::ReleaseAll:
            s.release_all();
            break;
        case Kind::JoyConnect:
            s.connect_joystick(pad);
            break;
        case Kind::JoyDisconnect:
            s.disconnect_joystick(pad);
            break;
        case Kind::JoyButton:
            s.set_joystick_button(pad, code, down);
            break;
        case Kind::JoyAxis:
            s.set_joystick_axis(pad, code, value);
            break;
    }
}

namespace {
// An unset field stays zero, false or empty. The kind must be set, because the default is Key and
// would reach set_key().
InputChange of(InputChange::Kind kind) {
    InputChange c;
    c.kind = kind;
    return c;
}
}  // namespace

InputChange InputChange::key(Key k, bool down) {
    InputChange c = of(Kind::Key);
    c.code = int(k);
    c.down = down;
    return c;
}

InputChange InputChange::mouse(Vec2 window_px, Vec2 reference) {
    InputChange c = of(Kind::Mouse);
    c.position = window_px;
    c.reference = reference;
    return c;
}

InputChange InputChange::mouse_button(MouseButton b, bool down) {
    InputChange c = of(Kind::MouseButton);
    c.code = int(b);
    c.down = down;
    return c;
}

// The steps travel in position, which mouse() uses for pixels; reference stays zero and is not
// read for this kind.
InputChange InputChange::wheel(Vec2 steps) {
    InputChange c = of(Kind::Wheel);
    c.position = steps;
    return c;
}

InputChange InputChange::typed(std::string utf8) {
    InputChange c = of(Kind::Text);
    c.text = std::move(utf8);
    return c;
}

InputChange InputChange::pad_connect(int pad) {
    InputChange c = of(Kind::PadConnect);
    c.pad = pad;
    return c;
}

InputChange InputChange::pad_disconnect(int pad) {
    InputChange c = of(Kind::PadDisconnect);
    c.pad = pad;
    return c;
}

InputChange InputChange::pad_button(int pad, PadButton b, bool down) {
    InputChange c = of(Kind::PadButton);
    c.pad = pad;
    c.code = int(b);
    c.down = down;
    return c;
}

InputChange InputChange::pad_axis(int pad, PadAxis a, float value) {
    InputChange c = of(Kind::PadAxis);
    c.pad = pad;
    c.code = int(a);
    c.value = value;
    return c;
}

// The kind alone is the whole message: its case in apply() reads no other field.
InputChange InputChange::release_all() {
    return of(Kind::ReleaseAll);
}

InputChange InputChange::joy_connect(int id) {
    InputChange c = of(Kind::JoyConnect);
    c.pad = id;
    return c;
}

InputChange InputChange::joy_disconnect(int id) {
    InputChange c = of(Kind::JoyDisconnect);
    c.pad = id;
    return c;
}

// The button number is stored as it is, whereas pad_button() stores an enum value that apply()
// casts back.
InputChange InputChange::joy_button(int id, int button, bool down) {
    InputChange c = of(Kind::JoyButton);
    c.pad = id;
    c.code = button;
    c.down = down;
    return c;
}

// For example, joy_axis(2, 1, -0.5f) stores pad 2, code 1 and value -0.5, and apply() then calls
// set_joystick_axis(2, 1, -0.5f).
InputChange InputChange::joy_axis(int id, int axis, float value) {
    InputChange c = of(Kind::JoyAxis);
    c.pad = id;
    c.code = axis;
    c.value = value;
    return c;
}

}  // namespace rv
