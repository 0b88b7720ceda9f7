#pragma once
// While the menu is up in a window, the gameplay scene is read in the background, so a chosen level
// opens sooner; not before the window's first picture is out, which the read would otherwise compete
// with.
#include "engine/ui/window_layer.hpp"

namespace rv {

class GameplayPrefetchLayer : public WindowLayer {
  public:
    void before_frame(Engine& engine, bool shown) override;
};

}  // namespace rv
