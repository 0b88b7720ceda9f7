/*
 * Scripted input for a state nobody else feeds. Each call that sets input stores a small closure
 * in queued_, and begin_frame() runs them on the state in call order, so a later change to the
 * same key wins.
 */
#include "engine/input/null_input.hpp"

#include <string>

namespace rv {

void NullInput::begin_frame() {
    // The new frame opens before the replay, so the queued changes count as this frame's.
    state_.begin_frame();
    for (auto& change : queued_) change(state_);
    queued_.clear();
}

bool NullInput::key(std::string_view name, bool down) {
    // The name is looked up now, not at replay, so the caller learns at once that it is unknown.
    auto k = key_from_name(name);
    if (!k) return false;
    key(*k, down);
    return true;
}

void NullInput::key(Key k, bool down) {
    queued_.push_back([k, down](InputState& s) { s.set_key(k, down); });
}

void NullInput::mouse_move(Vec2 reference) {
    queued_.push_back([reference](InputState& s) { s.set_mouse_position(reference, reference); });
}

void NullInput::mouse_button(MouseButton button, bool down) {
    queued_.push_back([button, down](InputState& s) { s.set_mouse_button(button, down); });
}

void NullInput::wheel(Vec2 steps) {
    queued_.push_back([steps](InputState& s) { s.add_wheel(steps); });
}

void NullInput::type_text(std::string_view utf8) {
    // Stores its own copy: the caller's view may be gone by the next begin_frame().
    queued_.push_back([text = std::string(utf8)](InputState& s) { s.add_text(text); });
}

void NullInput::controller_button(int id, PadButton button, bool down) {
    queued_.push_back([=](InputState& s) { s.set_controller_button(id, button, down); });
}

void NullInput::controller_axis(int id, PadAxis axis, float value) {
    queued_.push_back([=](InputState& s) { s.set_controller_axis(id, axis, value); });
}

void NullInput::disconnect_controller(int id) {
    queued_.push_back([id](InputState& s) { s.disconnect_controller(id); });
}

void NullInput::joystick_axis(int id, int axis, float value) {
    queued_.push_back([=](InputState& s) { s.set_joystick_axis(id, axis, value); });
}

void NullInput::disconnect_joystick(int id) {
    queued_.push_back([id](InputState& s) { s.disconnect_joystick(id); });
}

}  // namespace rv
