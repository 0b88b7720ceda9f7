#pragma once
// The command line's flags as parsed, and the table of flags that do not go together.
#include <cstdint>
#include <optional>
#include <string>

namespace rv {

// What the command line asks for, as parsed.
struct Flags {
    std::optional<std::string> data_dir;
    std::optional<std::string> script;
    bool trace = false, headless = false;
    long frames = -1;
    std::optional<std::string> screenshot;
    std::optional<double> benchmark;
    std::optional<int> level;
    bool autopilot = false;
    bool fullscreen = false, windowed = false;
    std::optional<double> monkey;
    std::uint64_t seed = 1;
    double memory_every = 60;
    int draw_every = 1;
    std::optional<std::string> record, replay;
    std::string graphics;
    std::optional<std::string> traffic;  // --traffic: off, light or normal for this run
};

// The flags that do not go together, in the order they are checked: the first that applies ends the
// run with its line and exit 2. Some can only be told once the replay file is read (whether it is a
// window's recording); the monkey and a script take no notice of them. The line of the first conflict
// of one kind (those told from the flags alone, or those that need the file) that applies, or null.
const char* conflict(const Flags& f, bool after_replay_file, bool window_file);

}  // namespace rv
