#pragma once
// Sets up the game's services for one run of the game (one Runtime): reads the configuration and
// installs the simulated ad networks with the harness's ads_control.
#include <filesystem>

namespace rv {

class Engine;

void install_game_services(Engine& engine, const std::filesystem::path& assets_dir,
                           const std::filesystem::path& data_dir, bool headless);

}  // namespace rv
