/*
 * Registers the game's actions with their names and default keys, buttons and axes.
 */
#include "vehicle/game_actions.hpp"

namespace rv::actions {

// A row's place in the list has to equal its id: steer_left is the third row and SteerLeft is 2.
// Moving or inserting a row without renumbering the ids makes code that asks for one action read
// another's bindings. Both steers share the LeftX axis, split by the sign.
void register_game_actions() {
    using B = Binding;
    // In the order of the ids above.
    register_actions({
        {"throttle", {B::of_key(Key::Up), B::of_key(Key::W), B::of_axis(PadAxis::TriggerRight)}},
        {"brake", {B::of_key(Key::Down), B::of_key(Key::S), B::of_axis(PadAxis::TriggerLeft)}},
        {"steer_left",
         {B::of_key(Key::Left), B::of_key(Key::A), B::of_axis(PadAxis::LeftX, -1),
          B::of_button(PadButton::DpadLeft)}},
        {"steer_right",
         {B::of_key(Key::Right), B::of_key(Key::D), B::of_axis(PadAxis::LeftX, 1),
          B::of_button(PadButton::DpadRight)}},
        {"handbrake", {B::of_key(Key::Space), B::of_button(PadButton::A)}},
        {"horn", {B::of_key(Key::H), B::of_button(PadButton::Y)}},
        {"reset_vehicle", {B::of_key(Key::R), B::of_button(PadButton::X)}},
        {"pause", {B::of_key(Key::Escape), B::of_button(PadButton::Start)}, true},
        {"screenshot", {B::of_key(Key::F12)}},
    });
}

}  // namespace rv::actions
