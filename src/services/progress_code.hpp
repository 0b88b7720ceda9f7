#pragma once
// The progress code: the saved progress (highest unlocked level, which vehicle choices are unlocked,
// best times) as a short text a player can copy to another machine and type in there. It is letters
// and digits in groups of four ("RV1-..."), case-blind, with the letters that look like digits read as
// those digits, and it ends in a checksum so a mistyped code is refused instead of applied.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rv {
class Prefs;
}

namespace rv::progress {

struct Progress {
    int current_level = 0;             // 0 when none is saved, else 1..9
    std::vector<bool> unlocked;        // vehicle choice n unlocked, for n = 0 .. size - 1
    std::map<int, double> best_times;  // level 1..9 -> seconds left, kept to a tenth of a second
    bool operator==(const Progress&) const = default;
};

// The progress as the store holds it: "CurrentLevel", the "InApp" keys from 0 up to the first missing
// one, and the best times of levels 1 to 9.
Progress read(const Prefs& prefs);

std::string encode(const Progress& p);

// The progress in `code`, or nullopt with a one-line reason for the player in *error.
std::optional<Progress> decode(const std::string& code, std::string* error);

// Takes what the code carries without losing anything already saved: the level only rises, a vehicle
// choice only unlocks, a best time only improves. Returns the number of values that changed.
int merge_into(const Progress& p, Prefs& prefs);

namespace detail {
// A code around raw bytes (checksum added), so tests can build codes a correct writer never makes.
std::string wrap(std::vector<uint8_t> bytes);
}  // namespace detail

}  // namespace rv::progress
