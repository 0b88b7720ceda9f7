#pragma once
// RotateAroundObject: turns its object about a world axis through another object's position by a
// fixed angle every frame. The angle is per frame, not per second: the turn follows the frame rate and
// goes on while the game is paused.
#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"

namespace rv {

class RotateAroundObject : public Behaviour {
  public:
    Ref<SceneObject> m_Center;  // its world position is the pivot
    Vec3 m_Axis{0, 0, 0};       // world axis; a zero axis turns nothing
    float m_Speed = 0;          // degrees per frame

    void on_update() override;
    static void reflect(TypeBuilder<RotateAroundObject>& t);

  private:
    bool warned_ = false;
};

}  // namespace rv
