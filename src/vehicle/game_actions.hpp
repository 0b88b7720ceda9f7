#pragma once
// The game's actions: what the player can bind on the options screen and in input.json, by the names
// the mapping file keeps ("throttle", "steer_left", ...) and with the default keys, controller
// buttons and axes. The engine's input offers them by id; the truck turns the driving ones into its
// driving controls (player_controls), the HUD takes the horn and pause, the window the screenshot key.
#include "engine/input/input_mapping.hpp"

namespace rv::actions {

inline constexpr Action Throttle{0};
inline constexpr Action Brake{1};
inline constexpr Action SteerLeft{2};
inline constexpr Action SteerRight{3};
inline constexpr Action Handbrake{4};
inline constexpr Action Horn{5};
inline constexpr Action ResetVehicle{6};
inline constexpr Action Pause{7};  // also the platform's back key
inline constexpr Action Screenshot{8};
inline constexpr int kCount = 9;

// Registers the table with the engine's input (again: the same table); before the first mapping is
// read, so by every composition root (the runtime, a window) and by tests that read a mapping alone.
void register_game_actions();

}  // namespace rv::actions
