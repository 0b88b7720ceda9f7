#pragma once
// The game's own services for one run of the game (one Runtime): the configuration and the simulated ad
// networks. install_game_services reads the configuration and makes both the run's services
// (game_services().config, .mediation, .direct_ads, .ads_simulation, .ads_control); the Runtime keeps what
// it returns for as long as the engine lives.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "services/ads/simulated_ads.hpp"
#include "services/game_config.hpp"

namespace rv {

class Engine;

struct GameServices {
    GameConfig config;
    ads::SimulatedAds ads;
};

// `ads_seed` replaces the configured seed of the simulated ads' fill draws (a replay's).
std::unique_ptr<GameServices> install_game_services(Engine& engine, const std::filesystem::path& assets_dir,
                                                    const std::filesystem::path& data_dir, bool headless,
                                                    std::optional<std::uint32_t> ads_seed = std::nullopt);

}  // namespace rv
