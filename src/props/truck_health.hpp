#pragma once
// TruckHealth: every collider entering its volume costs 5 health points and shrinks the bar (health /
// 100, kept within 0..1 by the image). Once health is used up, the next hit fails the level through the
// level manager, which ends a level once: the failure is taken, not only shown, and nothing follows a
// win. Health then goes no lower.
#include "engine/component.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/reflect.hpp"

namespace rv {

class TruckHealth : public Behaviour {
  public:
    Ref<Image> bar;
    float health = 100;

    void on_trigger_enter(Collider& other) override;
    static void reflect(TypeBuilder<TruckHealth>& t);
};

}  // namespace rv
