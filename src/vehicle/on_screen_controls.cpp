/*
 * Draws the pedals and the steering as UI buttons and turns what is held into a DriveControls that
 * starts afresh each frame. notice() weighs the pointer against the mapped driving actions and
 * keeps the outcome in aside_; draw() reads that flag and, when it is set, returns early with
 * nothing pressed. Scheme 2 replaces the two steering buttons with a wheel read from the pointer's
 * sideways offset.
 */
#include "vehicle/on_screen_controls.hpp"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_painter.hpp"
#include "vehicle/game_actions.hpp"

namespace rv {

namespace {

// The alpha of `face` is ignored: each state sets its own, rising from 0.55 to 0.9, so the road
// shows through an idle button and a pressed one stands out.
ButtonStyle pad_style(Color face) {
    ButtonStyle s;
    s.normal = {face.r, face.g, face.b, 0.55f};
    s.hovered = {face.r, face.g, face.b, 0.70f};
    s.pressed = {face.r * 0.8f, face.g * 0.8f, face.b * 0.8f, 0.9f};
    s.border = {1, 1, 1, 0.35f};
    s.corner_radius = 18;
    s.text.size = 40;
    return s;
}

ButtonStyle invisible_style() {
    ButtonStyle s;
    s.normal = s.hovered = s.pressed = s.disabled = s.border = {0, 0, 0, 0};
    return s;
}

}  // namespace

void OnScreenControls::notice(const InputState& st, const InputMapping& mapping) {
    const Vec2 mouse = st.mouse_position();
    // The first call has no earlier position to compare with, so it never counts as a move. Later
    // shifts of up to 2 pixels are ignored too, so a jittering mouse does not bring the controls
    // back.
    const bool moved = mouse_seen_ && glm::length(mouse - last_mouse_) > 2.0f;
    mouse_seen_ = true;
    last_mouse_ = mouse;
    bool reached = moved;
    for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
        reached = reached || st.mouse_went_down(b);
    if (reached) {
        aside_ = false;
        return;
    }
    // Reached only when the pointer did nothing this frame, so the pointer wins when both are used
    // at once. Nothing here clears aside_, so the controls stay away after the key is let go.
    for (Action a : {actions::Throttle, actions::Brake, actions::SteerLeft, actions::SteerRight, actions::Handbrake})
        if (mapping.pressed(a, st)) aside_ = true;
}

DriveControls OnScreenControls::draw(UiPainter& p, int scheme) {
    p.set_space(UiSpace::Reference);
    // The pedals keep to the window's bottom-right corner and the steering to its bottom-left, so a
    // narrow or tall window never crops them.
    p.set_anchor(UiAnchor::BottomRight);
    DriveControls out;
    if (aside_) {
        // Not drawn, but still there to be hit: a touch that lands on a control brings the controls
        // back and works in the same frame, as the hit test uses the last frame's places.
        const ButtonStyle none = invisible_style();
        p.button(kBrake, {}, none);
        p.button(kGas, {}, none);
        if (scheme != 2) {
            p.button(kLeft, {}, none);
            p.button(kRight, {}, none);
        } else {
            p.button({kWheelCentre.x - kWheelRadius, kWheelCentre.y - kWheelRadius, kWheelRadius * 2,
                      kWheelRadius * 2},
                     {}, none);
        }
        return out;
    }
    const ButtonStyle dark = pad_style({0.08f, 0.09f, 0.11f, 1});
    if (p.button(kBrake, "BRAKE",
                 [&] {
                     ButtonStyle s = pad_style({0.75f, 0.16f, 0.12f, 1});
                     s.text.size = 20;
                     return s;
                 }())
            .held)
        out.brake = 1;
    if (p.button(kGas, "GAS",
                 [&] {
                     ButtonStyle s = pad_style({0.16f, 0.62f, 0.30f, 1});
                     s.text.size = 22;
                     return s;
                 }())
            .held)
        out.throttle = 1;

    p.set_anchor(UiAnchor::BottomLeft);
    if (scheme != 2) {
        const bool left = p.button(kLeft, "\xE2\x86\x90", dark).held;    // ←
        const bool right = p.button(kRight, "\xE2\x86\x92", dark).held;  // →
        // Left alone gives 0 - 1 = -1. Both together cancel to 0 but still count as digital
        // steering.
        out.steer = float(right) - float(left);
        out.steer_digital = left || right;
        return out;
    }

    const Rect wheel{kWheelCentre.x - kWheelRadius, kWheelCentre.y - kWheelRadius, kWheelRadius * 2,
                     kWheelRadius * 2};
    ButtonStyle ring = dark;
    // A corner radius of half the square's side makes the button a circle.
    ring.corner_radius = kWheelRadius;
    ring.normal.a = 0.35f;
    ring.hovered.a = 0.45f;
    ring.pressed = {0.08f, 0.09f, 0.11f, 0.6f};
    const ButtonState st = p.button(wheel, {}, ring);
    float target = 0;
    // The rim is full lock: a pointer at x = 222.5 gives (222.5 - 170) / 105 = 0.5, and one
    // dragged past the rim stays at 1. Letting go leaves the target at 0, so the wheel centres at
    // once.
    if (st.held) target = std::clamp((p.mouse().x - kWheelCentre.x) / kWheelRadius, -1.0f, 1.0f);
    out.steer = target;
    wheel_angle_ = target * 120;
    // The hub and a spoke mark that turn with the steering.
    const float r_hub = kWheelRadius * 0.32f;
    p.fill_rect({kWheelCentre.x - r_hub, kWheelCentre.y - r_hub, r_hub * 2, r_hub * 2}, {1, 1, 1, 0.5f},
                r_hub);
    const float a = glm::radians(wheel_angle_);
    // Angle 0 points up, since y grows downwards. A steer of 0.5 turns the wheel 60 degrees, which
    // puts the mark up and to the right, along (0.87, -0.5).
    const Vec2 tip = kWheelCentre + Vec2(std::sin(a), -std::cos(a)) * (kWheelRadius * 0.82f);
    p.fill_rect({tip.x - 9, tip.y - 9, 18, 18}, {1.0f, 0.8f, 0.2f, 0.95f}, 9);
    return out;
}

}  // namespace rv
