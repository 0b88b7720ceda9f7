/*
 * Converts keys, mouse buttons, controller buttons and controller axes to their text names and
 * back. The table for each enum lists the names in the order of the enum's values, so a value is
 * the index of its name. Two templates do the work and the public functions pick the table:
 * name_of indexes it, find_name searches it.
 */
#include "engine/input/input_codes.hpp"

#include <array>

namespace rv {
namespace {

// clang-format off
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "escape", "up", "down", "left", "right", "space", "enter", "backspace", "tab", "delete", "home", "end",
    "left_shift", "right_shift", "left_ctrl", "right_ctrl", "left_alt", "right_alt"};

constexpr std::array<std::string_view, kMouseButtonCount> kMouseNames = {"left", "right", "middle"};

// A new PadButton needs its name at the same position here, and the other enums and tables go
// together in the same way. A table that is too short still compiles and leaves its last names
// empty.
constexpr std::array<std::string_view, kPadButtonCount> kPadButtonNames = {
    "a", "b", "x", "y", "back", "guide", "start", "left_stick", "right_stick", "left_shoulder", "right_shoulder",
    "dpad_up", "dpad_down", "dpad_left", "dpad_right"};

constexpr std::array<std::string_view, kPadAxisCount> kPadAxisNames = {
    "left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right"};
// clang-format on

template <typename E, size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == name) return E(int(i));
    return std::nullopt;
}

template <typename E, size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
    // A negative value turns into a huge size_t, so the one test against N catches it as well as
    // Count.
    size_t i = size_t(value);
    return i < N ? names[i] : std::string_view("unknown");
}

}  // namespace

std::string_view key_name(Key key) {
    return name_of(kKeyNames, key);
}
std::optional<Key> key_from_name(std::string_view name) {
    return find_name<Key>(kKeyNames, name);
}

std::string_view mouse_button_name(MouseButton b) {
    return name_of(kMouseNames, b);
}
std::optional<MouseButton> mouse_button_from_name(std::string_view name) {
    return find_name<MouseButton>(kMouseNames, name);
}

std::string_view pad_button_name(PadButton b) {
    return name_of(kPadButtonNames, b);
}
std::optional<PadButton> pad_button_from_name(std::string_view name) {
    return find_name<PadButton>(kPadButtonNames, name);
}

std::string_view pad_axis_name(PadAxis a) {
    return name_of(kPadAxisNames, a);
}
std::optional<PadAxis> pad_axis_from_name(std::string_view name) {
    return find_name<PadAxis>(kPadAxisNames, name);
}

}  // namespace rv
