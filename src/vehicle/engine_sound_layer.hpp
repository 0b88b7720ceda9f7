#pragma once
// The truck's engine as the player hears it in a window: the note of the player's truck (whoever
// drives it: the player, a demo's autopilot, a replay), else of the truck the camera follows, from
// its speed and throttle; silent while the engine is off or a covering screen stands the game still.
#include "engine/ui/window_layer.hpp"

namespace rv {

class VehicleController;

VehicleController* audible_vehicle(Engine& engine);

class EngineSoundLayer : public WindowLayer {
  public:
    void after_frame(Engine& engine) override;
};

}  // namespace rv
