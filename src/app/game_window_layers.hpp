#pragma once
// What the game adds to a window beside its scenes, as window layers in the order the window calls
// them: the on-screen driving controls, the gameplay scene read ahead under the menu, then the
// window's own platform layer (its toast), the house ad that covers everything, and the engine's
// sound. The window knows the layers only through engine/ui/window_layer.hpp.
#include <memory>
#include <vector>

#include "engine/ui/window_layer.hpp"

namespace rv {

std::vector<std::unique_ptr<WindowLayer>> game_window_layers(std::unique_ptr<WindowLayer> platform);

}  // namespace rv
