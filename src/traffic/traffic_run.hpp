#pragma once
// How full the streets are in this run, and the seed of its traffic. The player's option decides for
// a game played in the window; `--traffic LEVEL` decides for one run; a replay takes what its file
// says (a file without traffic plays in an empty city, as it was recorded); every other run (scripts,
// headless runs, benchmarks, tests) drives in an empty city unless told otherwise.
#include <cstdint>
#include <optional>
#include <string>

namespace rv {
class Engine;
struct Replay;
}

namespace rv::traffic {

struct TrafficRun {
    std::optional<std::string> density = "off";  // null: the player's option
    std::uint64_t seed = 1;
};

// The run's settings, kept with its engine.
TrafficRun& traffic_run(Engine& engine);
// "off", "light" or "normal": what the run's traffic drives at now.
std::string traffic_density(Engine& engine);
bool is_density(const std::string& s);

// A replay file keeps the traffic it was recorded with as a seed named for its density
// ("seed traffic-normal N"); none: no traffic.
inline constexpr const char* kSeedPrefix = "traffic-";
// The density and seed of a replay's traffic (density "off" when it has none).
TrafficRun traffic_of_replay(const Replay& replay);
// Adds the run's traffic to a recording's seeds (nothing for an empty city).
void record_traffic(Engine& engine, Replay& recording);

}  // namespace rv::traffic
