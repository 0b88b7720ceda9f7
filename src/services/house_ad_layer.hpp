#pragma once
// The simulated ad networks' full-screen house ad, drawn over everything in a window with its two
// close buttons (the card's Close and the corner's ×), as a phone's ad activity covers the game.
// A recording keeps its closing under the ad's name ("interstitial", "video", "direct").
#include <string>

#include "engine/ui/window_layer.hpp"

namespace rv {

// The name a full-screen house ad closes by in a replay; "" while none is shown.
const char* house_ad_name(Engine& engine);

class HouseAdLayer : public WindowLayer {
  public:
    // The player's options say whether the simulated networks serve ads at all.
    void options_changed(Engine& engine) override;
    bool draw(UiPainter& painter, Engine& engine, const WindowLayerInput& input) override;
    std::string covering(Engine& engine) const override { return house_ad_name(engine); }
    void close_covering(Engine& engine) override;
};

}  // namespace rv
