#include "services/game_services.hpp"

#include "engine/ads/simulated_ads.hpp"
#include "engine/engine.hpp"
#include "services/game_config.hpp"

namespace rv {

void install_game_services(Engine& engine, const std::filesystem::path& assets_dir,
                           const std::filesystem::path& data_dir, bool headless,
                           std::optional<std::uint32_t> ads_seed) {
    GameConfig config = load_game_config(assets_dir, data_dir);
    if (ads_seed) config.ads_simulation.seed = *ads_seed;
    ads::AdsSimulationSettings sim = config.ads_simulation;
    // A player in a window gets ads that fill by themselves; headless runs stay scripted unless the
    // configuration gives them a latency.
    if (!headless && !sim.self_running()) sim.load_latency_seconds = config.window_load_latency_seconds;
    set_game_config(std::move(config));
    ads::install_simulated_ads(engine, sim);
}

}  // namespace rv
