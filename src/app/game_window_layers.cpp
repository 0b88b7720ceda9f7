/*
 * Builds the game's window layers in a fixed order and hands the caller ownership of them.
 */
#include "app/game_window_layers.hpp"

#include "mission/driving_controls_layer.hpp"
#include "services/gameplay_prefetch_layer.hpp"
#include "services/house_ad_layer.hpp"
#include "vehicle/engine_sound_layer.hpp"

namespace rv {

std::vector<std::unique_ptr<WindowLayer>> game_window_layers(std::unique_ptr<WindowLayer> platform) {
    std::vector<std::unique_ptr<WindowLayer>> layers;
    layers.push_back(std::make_unique<DrivingControlsLayer>());
    layers.push_back(std::make_unique<GameplayPrefetchLayer>());
    // A null platform is left out, so the list holds four or five layers and no null.
    if (platform) layers.push_back(std::move(platform));
    layers.push_back(std::make_unique<HouseAdLayer>());
    layers.push_back(std::make_unique<EngineSoundLayer>());
    return layers;
}

}  // namespace rv
