#pragma once
// setCOM: when its object starts, sets the centre of mass of the rigid body on the same object (a
// lower point keeps a tall truck on its wheels in a hard turn).
#include "engine/component.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"

namespace rv {

class setCOM : public Behaviour {
  public:
    Vec3 com{0, 0, 0};  // in the body's local coordinates
    Ref<RigidBody> rb;  // found on this object at start

    void on_start() override;
    static void reflect(TypeBuilder<setCOM>& t);
};

}  // namespace rv
