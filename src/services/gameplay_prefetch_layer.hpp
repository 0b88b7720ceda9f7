#pragma once
// While the menu is up in a window, the gameplay scene is read in the background, so a chosen level
// opens sooner. The window starts the first read at boot (the city it builds takes longer than the
// boot); this reads it again once a level has taken the last one.
#include "engine/ui/window_layer.hpp"

namespace rv {

class GameplayPrefetchLayer : public WindowLayer {
  public:
    void before_frame(Engine& engine, bool shown) override;
};

}  // namespace rv
