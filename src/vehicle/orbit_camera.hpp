#pragma once
// Circles the truck that a chase camera follows, slowly and in real time (the game may be paused
// behind it): the end-of-level view, kept out of walls as the chase camera is. It stays where it is
// while the chase camera has no target.
#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "vehicle/chase_camera.hpp"

namespace rv {

class OrbitCamera : public Behaviour {
  public:
    Ref<ChaseCamera> follow;  // whose target is circled
    float distance = 16;      // m from the truck, on the ground plane
    float height = 8;         // m above it
    float degrees_per_second = 14;

    void on_enable() override;
    void on_late_update() override;
    static void reflect(TypeBuilder<OrbitCamera>& t);

  private:
    // Where it looks at `focus` from, `angle` rad round the truck, out of the walls.
    Vec3 view_from(Vec3 focus, float angle, VehicleController& v, const ChaseCamera& chase) const;
    float angle_ = 0;  // degrees about the truck; starts behind it
    bool placed_ = false;
};

}  // namespace rv
