#pragma once
// TriggerLevelEnd: a trigger volume that ends the level when an object it recognises (by tag or by
// layer) enters it. It can brake the entering vehicle (drag 10 on the nearest rigid body at or above
// the entering collider, tag mode only) and, when it wins the level, hides its particle effect. It
// keeps no state: every qualifying entry fires it again (the level manager ends a level only once).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"

namespace rv::Managers {

class TriggerLevelEnd : public Behaviour {
  public:
    enum class DetectionBase : int32_t { TAG = 0, LAYER = 1 };
    enum class MethodToCall : int32_t { NONE = 0, TRIGGER_FAIL = 1, TRIGGER_SUCCESS = 2 };

    std::vector<std::string> m_Tags;  // tried in order; a tag listed twice fires twice
    int32_t m_Layer = 0;              // a layer number 0..31, not a mask
    DetectionBase detectionBase = DetectionBase::TAG;
    MethodToCall methodToCall = MethodToCall::NONE;
    Ref<SceneObject> m_Particles;  // optional; hidden on a win
    bool stopObject = true;        // tag mode: brake the recognised object's body

    static constexpr float kStopDrag = 10;

    void on_trigger_enter(Collider& other) override;
    static void reflect(TypeBuilder<TriggerLevelEnd>& t);

  private:
    void act();
};

}  // namespace rv::Managers
