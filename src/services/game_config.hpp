#pragma once
// The game's configuration: the ad keys, the store links and the ad simulation's settings. The values
// ship in assets/config.json; a config.json in the data directory overrides single values. A value
// that is missing or of the wrong form there gets one line (file, key, what is wrong) and the shipped
// value stays.
#include <filesystem>
#include <string>
#include <vector>

#include "services/ads/simulated_ads.hpp"

namespace rv {

struct GameConfig {
    std::string mediation_app_key;              // 8 lowercase hexadecimal characters
    std::string direct_placement_id;            // two 15-digit numbers joined by "_"
    std::string menu_store_link;                // the menu's rate button and share text
    std::string rate_us_store_link;             // the in-level rate-us button
    ads::AdsSimulationSettings ads_simulation;  // headless and scripted runs
    double window_load_latency_seconds = 0;     // the ad latency when the game runs in a window
};

inline constexpr const char* kConfigFileName = "config.json";

// Reads assets_dir/config.json, then data_dir/config.json over it (an empty data_dir: none).
GameConfig load_game_config(const std::filesystem::path& assets_dir, const std::filesystem::path& data_dir);

// Applies the JSON text of one config file over `config`; every problem is one line in `problems`
// (already prefixed with `file`). A value with a problem is left as it was.
void apply_config_text(GameConfig& config, const std::string& text, const std::string& file,
                       std::vector<std::string>& problems);

// The checks of each value's form: an empty string when it is good, else what is wrong.
std::string check_app_key(const std::string& v);
std::string check_placement_id(const std::string& v);
std::string check_store_link(const std::string& v);

}  // namespace rv
