#pragma once
// The actions the input tests bind: a driving game's table, registered with the engine's input before
// every test (test_actions.cpp), as a game registers its own. Ids in the order of the table.
#include "engine/input/input_mapping.hpp"

namespace rv::test_actions {

inline constexpr Action Throttle{0};
inline constexpr Action Brake{1};
inline constexpr Action SteerLeft{2};
inline constexpr Action SteerRight{3};
inline constexpr Action Handbrake{4};
inline constexpr Action Horn{5};
inline constexpr Action ResetVehicle{6};
inline constexpr Action Pause{7};  // works as the back key
inline constexpr Action Screenshot{8};
inline constexpr int kCount = 9;

void register_table();

// Steering as one number from the two steering actions: -1 full left .. 1 full right; *digital tells
// whether the strongest binding that steers is a key or a button.
inline float steering(const InputMapping& m, const InputState& s, bool* digital = nullptr) {
    bool right_digital = false, left_digital = false;
    const float right = m.axis(SteerRight, s, &right_digital);
    const float left = m.axis(SteerLeft, s, &left_digital);
    if (digital) *digital = right >= left ? right_digital && right > 0 : left_digital;
    return right - left;
}

}  // namespace rv::test_actions
