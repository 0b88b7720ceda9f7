#pragma once
// LightBlinking: its indicator objects go off for 1 second and on for 1 second of scaled time, over and
// over while the component is enabled; the next cycle starts in the frame after one ends.
#include <vector>

#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"

namespace rv {

class LightBlinking : public Behaviour {
  public:
    std::vector<Ref<SceneObject>> indicators;

    void on_update() override;
    static void reflect(TypeBuilder<LightBlinking>& t);

  private:
    Routine TurnLightBlinking();
    void show(bool on);
    bool lightsOn = false;  // a cycle is running
};

}  // namespace rv
