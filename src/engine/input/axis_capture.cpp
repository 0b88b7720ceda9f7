/*
 * Turns one push-and-release of a joystick axis into a Binding. start() takes every axis's present
 * value as its rest; update(), called each frame, tracks how far each has strayed and finishes
 * once the leading one has returned.
 */
#include "engine/input/axis_capture.hpp"

#include <cmath>

namespace rv {

void AxisCapture::start(const InputState& state) {
    active_ = true;
    joysticks_ = state.joystick_count();
    axes_.clear();
    for (int slot = 0; slot < joysticks_; ++slot)
        for (int a = 0; a < InputState::kJoystickAxes; ++a) {
            const float v = *state.joystick_axis(slot, a);
            axes_.push_back({slot, a, v, v});
        }
}

std::optional<Binding> AxisCapture::update(const InputState& state) {
    if (!active_) return std::nullopt;
    // A joystick plugged or pulled meanwhile moves the slots: start again from where things stand.
    if (state.joystick_count() != joysticks_) {
        start(state);
        return std::nullopt;
    }
    const Axis* best = nullptr;
    for (Axis& a : axes_) {
        const float v = *state.joystick_axis(a.slot, a.index);
        if (std::fabs(v - a.rest) > std::fabs(a.furthest - a.rest)) a.furthest = v;
        // Strictly greater, so on equal travel the earlier axis stays best.
        if (!best || std::fabs(a.furthest - a.rest) > std::fabs(best->furthest - best->rest)) best = &a;
    }
    if (!best || std::fabs(best->furthest - best->rest) < kMinTravel) return std::nullopt;
    const float now = *state.joystick_axis(best->slot, best->index);
    // A pedal resting at -1 and pressed to 1 has travelled 2; back at -0.9 it is 0.1 from rest, so
    // the binding runs from -1 to 1.
    if (std::fabs(now - best->rest) > kBackNear) return std::nullopt;
    active_ = false;
    return Binding::of_joy_axis(best->slot, best->index, best->rest, best->furthest);
}

}  // namespace rv
