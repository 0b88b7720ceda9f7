#pragma once
// --monkey SECONDS [--seed N]: a soak of the game in its window (or the display-less driver with
// --headless) fed random input through the real input path: clicks, often aimed at a button on
// screen, drags, keys, text, the wheel, a virtual game controller plugged and unplugged, and window
// resizes. A quit request starts the game again, as a player would. Runs on fixed 1/60 s frames, so
// SECONDS is game time and a seed repeats a run; prints what it did, how long it spent driving in a
// level, and the memory in use after warm-up and at the end.
#include <cstdint>

#include "app/window_app.hpp"

namespace rv {

int run_monkey(const WindowAppOptions& options, double seconds, std::uint64_t seed);

}  // namespace rv
