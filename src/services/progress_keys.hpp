#pragma once
// The keys of everything the game keeps in the preferences store, each named once. Values written:
//   CurrentLevel  int 1..9        highest unlocked level of the level grid
//   SelectedLevel int             level of the last level-grid button pressed; the gameplay scene sets it up
//   SetUp         int 1           present once the first-run profile is complete (only its presence counts)
//   Age           int 0..65535    the player's age
//   Gender        text            "Male" or "Female"
//   InApp<n>      int 0 / 1       lock state of vehicle choice n (0-based, decimal, no leading zeros)
// No key is ever deleted by the game. The one cross-scene static, ApplicationManager.NextLevel, lives
// with the menu controller.
#include <string>

namespace rv::keys {

inline constexpr char kCurrentLevel[] = "CurrentLevel";
inline constexpr char kSelectedLevel[] = "SelectedLevel";
inline constexpr char kSetUp[] = "SetUp";
inline constexpr char kAge[] = "Age";
inline constexpr char kGender[] = "Gender";
inline constexpr char kInAppPrefix[] = "InApp";

// The time limit of each level, s (the level table's): no win leaves more than it on the clock, so a
// best time above it is one no level can reach.
inline constexpr float kLevelTimeLimits[9] = {150, 180, 210, 240, 360, 270, 330, 250, 250};

// The time limit of `level`, or a negative number for a level the game does not have.
inline double level_time_limit(int level) {
    return level >= 1 && level <= 9 ? double(kLevelTimeLimits[level - 1]) : -1.0;
}

// "InApp" followed by n in decimal ("InApp0", "InApp12").
inline std::string in_app(int n) {
    return std::string(kInAppPrefix) + std::to_string(n);
}

}  // namespace rv::keys
