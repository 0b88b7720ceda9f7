#pragma once
// Sets up the game's services for one run of the game (one Runtime): reads the configuration and
// installs the simulated ad networks with the harness's ads_control.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace rv {

class Engine;

// `ads_seed` replaces the configured seed of the simulated ads' fill draws (a replay's).
void install_game_services(Engine& engine, const std::filesystem::path& assets_dir,
                           const std::filesystem::path& data_dir, bool headless,
                           std::optional<std::uint32_t> ads_seed = std::nullopt);

}  // namespace rv
