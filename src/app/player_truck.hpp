#pragma once
#include "engine/engine.hpp"

namespace rv {

class VehicleController;

// The player's truck in the loaded scenes: the one the chase camera follows, else the one truck tagged
// "Player"; null when neither names exactly one.
VehicleController* find_player_truck(Engine& engine);

}  // namespace rv
