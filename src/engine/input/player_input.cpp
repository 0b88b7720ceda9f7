/*
 * Opens the device's frame before pumping, so pumped events land in the new frame, and answers
 * "escape" from the device's back state.
 */
#include "engine/input/player_input.hpp"

namespace rv {

void PlayerInput::begin_frame() {
    device_.begin_frame();
    if (pump) pump();
}

bool PlayerInput::key_held(std::string_view key) const {
    if (key == "escape") return device_.state().back_held();
    return device_.state().held(key);
}

bool PlayerInput::key_down(std::string_view key) const {
    if (key == "escape") return device_.state().back_went_down();
    return device_.state().went_down(key);
}

}  // namespace rv
