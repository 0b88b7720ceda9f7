/*
 * Reads the driving actions into a fresh DriveControls and merges in what the on-screen controls
 * held. That second part lives in an attachment of the engine: set_on_screen_controls overwrites
 * it whole and the overload without arguments reads it, so it stays in force until the next write.
 */
#include "vehicle/player_controls.hpp"

#include "engine/engine.hpp"
#include "engine/input/input_mapping.hpp"
#include "vehicle/game_actions.hpp"

namespace rv {
namespace {

struct OnScreenHeld {
    DriveControls controls;
};

}  // namespace

DriveControls player_drive_controls(const InputService& input, const DriveControls& on_screen) {
    DriveControls c;
    c.throttle = input.action_value(actions::Throttle);
    c.brake = input.action_value(actions::Brake);
    // The steer is all or nothing when the side that wins is pressed by a key or a button.
    bool right_key = false, left_key = false;
    const float right = input.action_value(actions::SteerRight, &right_key);
    const float left = input.action_value(actions::SteerLeft, &left_key);
    c.steer = right - left;
    // A stick at 0.4 to the right against a left key at 1 steers -0.6 and counts as digital. A tie
    // goes to the right, where the test for right > 0 keeps two idle sides from counting.
    c.steer_digital = right >= left ? right_key && right > 0 : left_key;
    c.handbrake = input.action_held(actions::Handbrake);
    c.horn = input.action_held(actions::Horn);
    c.reset = input.action_held(actions::ResetVehicle);
    c.merge(on_screen);
    return c;
}

DriveControls player_drive_controls() {
    Engine* e = Engine::current();
    if (!e || !e->services().input) return {};
    return player_drive_controls(*e->services().input, e->attachment<OnScreenHeld>().controls);
}

void set_on_screen_controls(Engine& engine, const DriveControls& held) {
    engine.attachment<OnScreenHeld>().controls = held;
}

}  // namespace rv
