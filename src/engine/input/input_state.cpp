/*
 * Collects device events into a per-frame picture of keys, mouse, text, controllers and joysticks.
 * Each key or button is one byte with a held bit and two edge bits, changed through set_bits().
 * begin_frame() has to run before the frame's events are written, because it wipes the edges and
 * saves the axes as the previous ones. Controllers are merged when read, so any of them can drive
 * the game, while joysticks are read one by one through their slot.
 */
#include "engine/input/input_state.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

Vec2 window_to_reference(Vec2 p, Vec2 window_size) {
    // A window without area would lead to a division by zero, so the point is returned unscaled.
    if (window_size.x <= 0 || window_size.y <= 0) return p;
    float scale = window_size.y / kReferenceScreen.y;
    // For a 2560x1080 window the scale is 1.5 and the reference screen covers 1920 pixels, leaving
    // 320 on each side. Window x = 320 maps to 0, and points further left come out negative.
    float offset_x = (window_size.x - kReferenceScreen.x * scale) * 0.5f;
    return {(p.x - offset_x) / scale, p.y / scale};
}

void InputState::begin_frame() {
    auto clear_edges = [](auto& bits) {
        // Keeps the held bit, so a key that stays down remains held without a new event.
        for (auto& b : bits) b &= kHeld;
    };
    clear_edges(keys_);
    clear_edges(mouse_);
    for (auto& c : controllers_) {
        clear_edges(c.buttons);
        c.previous_axes = c.axes;
    }
    for (auto& j : joysticks_) {
        clear_edges(j.buttons);
        j.previous_axes = j.axes;
    }
    wheel_ = {0, 0};
    text_.clear();
}

// A press from 0 gives held and went-down (3); a release in the same frame gives went-down and
// went-up (6). The earlier edge stays until begin_frame(), so a short tap can still be seen.
void InputState::set_bits(uint8_t& bits, bool down) {
    bool was = bits & kHeld;
    if (down == was) return;  // auto-repeat, or a release of something never pressed
    bits = uint8_t((bits & ~kHeld) | (down ? kHeld | kWentDown : kWentUp));
}

void InputState::set_key(Key key, bool down) {
    if (key < Key::Count) set_bits(keys_[size_t(key)], down);
}

void InputState::set_mouse_position(Vec2 window_px, Vec2 reference) {
    mouse_px_ = window_px;
    mouse_ref_ = reference;
}

void InputState::set_mouse_button(MouseButton button, bool down) {
    if (button < MouseButton::Count) set_bits(mouse_[size_t(button)], down);
}

void InputState::add_wheel(Vec2 steps) {
    // Steps add up over the frame, so one NaN or infinity would spoil the whole sum.
    if (std::isfinite(steps.x) && std::isfinite(steps.y)) wheel_ += steps;
}

void InputState::add_text(std::string_view utf8) {
    text_ += utf8;
}

// Finds the controller or adds it. The reference holds only until controllers_ changes, so use it
// at once.
InputState::Controller& InputState::controller(int id) {
    for (auto& c : controllers_)
        if (c.id == id) return c;
    controllers_.push_back(Controller{.id = id});
    return controllers_.back();
}

void InputState::connect_controller(int id) {
    controller(id);
}

// The button bytes go with the entry, so a button held at that moment ends without a went-up edge.
void InputState::disconnect_controller(int id) {
    std::erase_if(controllers_, [id](const Controller& c) { return c.id == id; });
}

void InputState::set_controller_button(int id, PadButton button, bool down) {
    if (button < PadButton::Count) set_bits(controller(id).buttons[size_t(button)], down);
}

void InputState::set_controller_axis(int id, PadAxis axis, float value) {
    // A non-finite value is dropped and the axis keeps its last position.
    if (axis >= PadAxis::Count || !std::isfinite(value)) return;
    bool trigger = axis == PadAxis::TriggerLeft || axis == PadAxis::TriggerRight;
    controller(id).axes[size_t(axis)] = std::clamp(value, trigger ? 0.0f : -1.0f, 1.0f);
}

void InputState::connect_joystick(int id) {
    if (!joystick(id)) joysticks_.push_back(Joystick{.id = id});
}

// Later joysticks move down a slot: with three plugged in, removing slot 0 turns slot 1 into slot
// 0, and bindings follow the slot.
void InputState::disconnect_joystick(int id) {
    std::erase_if(joysticks_, [id](const Joystick& j) { return j.id == id; });
}

InputState::Joystick* InputState::joystick(int id) {
    for (auto& j : joysticks_)
        if (j.id == id) return &j;
    return nullptr;
}

// Takes a position in connection order, unlike joystick(), which takes the device id.
const InputState::Joystick* InputState::joystick_in_slot(int slot) const {
    return slot >= 0 && slot < int(joysticks_.size()) ? &joysticks_[size_t(slot)] : nullptr;
}

void InputState::set_joystick_axis(int id, int axis, float value) {
    if (axis < 0 || axis >= kJoystickAxes || !std::isfinite(value)) return;
    // Makes sure the entry exists, so the pointer from joystick() on the next line is not null.
    connect_joystick(id);
    joystick(id)->axes[size_t(axis)] = std::clamp(value, -1.0f, 1.0f);
}

void InputState::set_joystick_button(int id, int button, bool down) {
    if (button < 0 || button >= kJoystickButtons) return;
    connect_joystick(id);
    set_bits(joystick(id)->buttons[size_t(button)], down);
}

std::optional<float> InputState::joystick_axis(int slot, int axis, bool previous_frame) const {
    const Joystick* j = joystick_in_slot(slot);
    if (!j || axis < 0 || axis >= kJoystickAxes) return std::nullopt;
    return (previous_frame ? j->previous_axes : j->axes)[size_t(axis)];
}

bool InputState::joystick_held(int slot, int button) const {
    const Joystick* j = joystick_in_slot(slot);
    return j && button >= 0 && button < kJoystickButtons && (j->buttons[size_t(button)] & kHeld);
}

bool InputState::joystick_went_down(int slot, int button) const {
    const Joystick* j = joystick_in_slot(slot);
    return j && button >= 0 && button < kJoystickButtons && (j->buttons[size_t(button)] & kWentDown);
}

// Goes through set_bits(), so what was held gets a went-up edge and the rest stays unchanged. Axes
// keep their last values.
void InputState::release_all() {
    for (auto& k : keys_) set_bits(k, false);
    for (auto& m : mouse_) set_bits(m, false);
    for (auto& c : controllers_)
        for (auto& b : c.buttons) set_bits(b, false);
    for (auto& j : joysticks_)
        for (auto& b : j.buttons) set_bits(b, false);
}

bool InputState::held(std::string_view key) const {
    auto k = key_from_name(key);
    return k && held(*k);
}
bool InputState::went_down(std::string_view key) const {
    auto k = key_from_name(key);
    return k && went_down(*k);
}
bool InputState::went_up(std::string_view key) const {
    auto k = key_from_name(key);
    return k && went_up(*k);
}

float InputState::strongest(PadAxis axis, bool previous) const {
    float best = 0.0f;
    for (const auto& c : controllers_) {
        float v = (previous ? c.previous_axes : c.axes)[size_t(axis)];
        // Compares by size but keeps the sign: -0.8 on one controller beats 0.5 on another and is
        // returned as -0.8. On a tie the controller connected first wins.
        if (std::fabs(v) > std::fabs(best)) best = v;
    }
    return best;
}

float InputState::controller_axis(PadAxis axis) const {
    return axis < PadAxis::Count ? strongest(axis, false) : 0;
}
float InputState::previous_controller_axis(PadAxis axis) const {
    return axis < PadAxis::Count ? strongest(axis, true) : 0;
}

// `bit` may be a mask of several bits; one match on one controller is enough.
bool InputState::any_button(PadButton b, uint8_t bit) const {
    if (b >= PadButton::Count) return false;
    return std::any_of(controllers_.begin(), controllers_.end(),
                       [&](const Controller& c) { return c.buttons[size_t(b)] & bit; });
}

bool InputState::controller_held(PadButton b) const {
    // kSeenHeld includes the went-down bit, so a button tapped and released within the frame still
    // reads as held.
    return any_button(b, kSeenHeld);
}
bool InputState::controller_went_down(PadButton b) const {
    return any_button(b, kWentDown);
}
bool InputState::controller_went_up(PadButton b) const {
    return any_button(b, kWentUp);
}

}  // namespace rv
