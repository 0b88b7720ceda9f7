#pragma once
// ShowPopUp: when an object tagged "boundary" enters, a copy of a screen overlay element appears and
// this component's own object is removed, so there is only ever one copy.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class ShowPopUp : public Behaviour {
  public:
    Ref<SceneObject> textobject;  // the overlay element to copy

    void on_trigger_enter(Collider& other) override;
    static void reflect(TypeBuilder<ShowPopUp>& t);
};

}  // namespace rv
