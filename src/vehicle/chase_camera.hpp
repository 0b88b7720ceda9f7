#pragma once
// Follows the target truck from behind and above, smoothly, in real time (it keeps framing the truck
// while the game is paused). It never looks through a building: the world raycast from the truck to
// the camera pulls the camera in front of the first solid thing in the way, the truck itself excepted.
#include <functional>

#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {

class ChaseCamera : public Behaviour {
  public:
    Ref<VehicleController> target;
    float distance = 11;  // m behind
    float height = 4.5f;  // m above
    float look_height = 1.5f;
    float smoothing = 6;       // 1/s; higher follows tighter
    float wall_margin = 0.4f;  // m kept between the camera and what blocks its view
    // Replaces the physics raycast when set (tools without a world): the first hit between two points.
    static std::function<bool(Vec3 from, Vec3 to, Vec3* hit)> occlusion_test;

    void set_target(VehicleController* v) {
        target = v;
        snap_ = true;
    }
    void on_late_update() override;
    static void reflect(TypeBuilder<ChaseCamera>& t);

  private:
    // `to` pulled towards `from` in front of the first blocker, or `to` itself when the view is clear.
    Vec3 unblocked(Vec3 from, Vec3 to, VehicleController& v) const;
    bool snap_ = true;
};

}  // namespace rv
