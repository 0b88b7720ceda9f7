#pragma once
// Marks the canvas of the on-screen driving controls. While a scene holds one, the controls are drawn
// and read only while it is active in hierarchy, so hiding the canvas hides the controls (the level
// manager does so when a level ends). Scenes without one show the controls whenever a truck is driven.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class Engine;

class DrivingControlsCanvas : public Component {
  public:
    static void reflect(TypeBuilder<DrivingControlsCanvas>&) {}
};

// Whether the on-screen driving controls may show in the loaded scenes.
bool driving_controls_shown(const Engine& engine);

}  // namespace rv
