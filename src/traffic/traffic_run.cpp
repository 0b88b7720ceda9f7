/*
 * Settles the density and seed of the run's traffic, and carries both through a replay as one seed
 * entry: the density in its name, the seed in its value.
 */
#include "traffic/traffic_run.hpp"

#include "engine/engine.hpp"
#include "replay/replay_file.hpp"
#include "services/game_service_set.hpp"
#include "services/options_store.hpp"

namespace rv::traffic {

TrafficRun& traffic_run(Engine& engine) {
    return engine.attachment<TrafficRun>();
}

bool is_density(const std::string& s) {
    return s == "off" || s == "light" || s == "normal";
}

std::string traffic_density(Engine& engine) {
    const TrafficRun& run = traffic_run(engine);
    // A set density wins over the player's option; an unknown word in either gives "off".
    if (run.density) return is_density(*run.density) ? *run.density : "off";
    if (const OptionsStore* options = game_services(engine).options) {
        const std::string& d = options->options().traffic;
        return is_density(d) ? d : "off";
    }
    return "off";
}

TrafficRun traffic_of_replay(const Replay& replay) {
    TrafficRun run;
    const std::string prefix = kSeedPrefix;
    // Names with an unknown density, such as "traffic-heavy", are passed over; the last valid one
    // wins, and with none the defaults stay: "off" and seed 1.
    for (const ReplaySeed& s : replay.seeds)
        if (s.name.rfind(prefix, 0) == 0 && is_density(s.name.substr(prefix.size()))) {
            run.density = s.name.substr(prefix.size());
            run.seed = s.value;
        }
    return run;
}

void record_traffic(Engine& engine, Replay& recording) {
    const std::string density = traffic_density(engine);
    // What the recording says holds for the rest of the run, whatever the options screen says later.
    traffic_run(engine).density = density;
    if (density == "off") return;
    // A recording that already has a traffic entry keeps it, even if its density differs.
    for (const ReplaySeed& s : recording.seeds)
        if (s.name.rfind(kSeedPrefix, 0) == 0) return;
    recording.seeds.push_back({kSeedPrefix + density, traffic_run(engine).seed});
}

}  // namespace rv::traffic
