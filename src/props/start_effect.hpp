#pragma once
// StartEffect: when its object starts, a renderer shows the respawn material and its spawn effect for
// 4 seconds of scaled time; then the normal material comes back and the component switches itself off.
#include "engine/component.hpp"
#include "engine/render/render_components.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"

namespace rv {

class StartEffect : public Behaviour {
  public:
    Ref<MeshRenderer> rendererr;  // its object also carries the SpawnEffect
    MaterialRef material;         // the normal look, put back at the end
    MaterialRef respawn;          // shown while the effect runs

    void on_start() override;
    static void reflect(TypeBuilder<StartEffect>& t);

  private:
    Routine StartEffectWait(float v);
    void show_effect(bool on);
};

}  // namespace rv
