#include "engine/input/player_input.hpp"

#include <algorithm>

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

float PlayerInput::axis(std::string_view action) const {
    if (action == "throttle") return std::max(mapped(Action::Throttle), on_screen_.throttle);
    if (action == "reverse") return std::max(mapped(Action::Brake), on_screen_.brake);
    if (action == "brake") return mapped(Action::Handbrake);
    if (action == "steer_left") return std::max(mapped(Action::SteerLeft), std::max(0.0f, -on_screen_.steer));
    if (action == "steer_right")
        return std::max(mapped(Action::SteerRight), std::max(0.0f, on_screen_.steer));
    if (auto a = action_from_name(action)) return mapped(*a);
    return 0;
}

}  // namespace rv
