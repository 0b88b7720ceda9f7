#include "services/game_services.hpp"

#include "engine/engine.hpp"
#include "services/game_service_set.hpp"

namespace rv {

std::unique_ptr<GameServices> install_game_services(Engine& engine, const std::filesystem::path& assets_dir,
                                                    const std::filesystem::path& data_dir, bool headless,
                                                    std::optional<std::uint32_t> ads_seed) {
    auto game = std::make_unique<GameServices>();
    game->config = load_game_config(assets_dir, data_dir);
    if (ads_seed) game->config.ads_simulation.seed = *ads_seed;
    ads::AdsSimulationSettings sim = game->config.ads_simulation;
    // A player in a window gets ads that fill by themselves; headless runs stay scripted unless the
    // configuration gives them a latency.
    if (!headless && !sim.self_running()) sim.load_latency_seconds = game->config.window_load_latency_seconds;
    game_services(engine).config = &game->config;
    ads::install_simulated_ads(engine, game->ads, sim);
    return game;
}

}  // namespace rv
