#pragma once
// The names the game, the mapping file and the automation harness use for keys, mouse buttons and
// game controller buttons and axes ("escape", "f12", "button:a", "left_x"). Keys are named by the
// character they type on the player's layout, so "h" is the key that writes an h.
#include <optional>
#include <string_view>

namespace rv {

// clang-format off
enum class Key : int {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Escape, Up, Down, Left, Right, Space, Enter, Backspace, Tab, Delete, Home, End,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
    Count
};
// clang-format on

enum class MouseButton : int { Left, Right, Middle, Count };

// Positions on a standard game controller (the face buttons by their usual letters).
// clang-format off
enum class PadButton : int {
    A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
    DpadUp, DpadDown, DpadLeft, DpadRight,
    Count
};
// clang-format on

// Sticks read -1..1 (right and down positive), triggers 0..1.
enum class PadAxis : int { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };

constexpr int kKeyCount = int(Key::Count);
constexpr int kMouseButtonCount = int(MouseButton::Count);
constexpr int kPadButtonCount = int(PadButton::Count);
constexpr int kPadAxisCount = int(PadAxis::Count);

std::string_view key_name(Key key);
std::optional<Key> key_from_name(std::string_view name);

std::string_view mouse_button_name(MouseButton button);
std::optional<MouseButton> mouse_button_from_name(std::string_view name);

std::string_view pad_button_name(PadButton button);
std::optional<PadButton> pad_button_from_name(std::string_view name);

std::string_view pad_axis_name(PadAxis axis);
std::optional<PadAxis> pad_axis_from_name(std::string_view name);

}  // namespace rv
