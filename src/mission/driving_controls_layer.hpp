#pragma once
// The on-screen driving controls in a window: drawn while the player drives (no pop-up holding the
// clock, no covering screen, the controls' canvas shown), in the control scheme the player chose, and
// what they hold handed to the player's truck for the next frame. The scheme chosen in the options
// goes to the vehicle package's settings object, also to one that a newly loaded level brings.
#include <memory>

#include "engine/handle.hpp"
#include "engine/ui/window_layer.hpp"

namespace rv {

class OnScreenControls;
class VehicleController;

// The truck the player drives by hand: running, on the player's input and not scripted.
VehicleController* player_vehicle(Engine& engine);

class DrivingControlsLayer : public WindowLayer {
  public:
    DrivingControlsLayer();
    ~DrivingControlsLayer() override;
    void before_frame(Engine& engine, bool shown) override;
    void options_changed(Engine& engine) override;
    bool draw(UiPainter& painter, Engine& engine, const WindowLayerInput& input) override;

  private:
    std::unique_ptr<OnScreenControls> controls_;
    // The settings object the scheme went to: by its whole handle, since a level loaded again may
    // give its new settings the old one's slot.
    Handle applied_settings_;
};

}  // namespace rv
