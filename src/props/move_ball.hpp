#pragma once
// MoveBall: whatever enters its volume is moved once toward a set point, by at most the frame time
// times 1000 (onto the point when it is nearer than that).
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class MoveBall : public Behaviour {
  public:
    Ref<SceneObject> moveposition;

    void on_trigger_enter(Collider& other) override;
    static void reflect(TypeBuilder<MoveBall>& t);
};

}  // namespace rv
