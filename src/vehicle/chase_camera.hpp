#pragma once
// Follows the target truck from behind and above, smoothly, in real time (it keeps framing the truck
// while the game is paused). It never looks through a building: rays from the truck to the camera pull
// the camera in front of the first wall in the way, the truck itself excepted. A thin thing (a lamp
// post, a sign's leg) that crosses only one of the rays is looked past, not pulled in front of. Where a
// wall leaves no room behind the truck (backed up to it, after a crash) the camera rises over the
// truck rather than sink into it.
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
    float min_distance = 5.0f; // m from the truck's middle: nearer, the camera would be in the truck
    // Replaces the physics raycast when set (tools without a world): the first hit between two points.
    static std::function<bool(Vec3 from, Vec3 to, Vec3* hit)> occlusion_test;

    void set_target(VehicleController* v) {
        target = v;
        snap_ = true;
    }
    void on_late_update() override;
    static void reflect(TypeBuilder<ChaseCamera>& t);

  private:
    bool snap_ = true;
};

// `to` pulled towards `from` in front of the first wall between them (rays that cross a thin thing
// alone do not count), or `to` itself when the view is clear; the colliders of `v` are left out.
Vec3 unblocked_view(Vec3 from, Vec3 to, VehicleController& v, float margin);
// The camera point from `want` looking at `focus`: unblocked, and when that leaves less than
// `min_distance` to the truck, the better of that and a point above the truck.
Vec3 clear_view(Vec3 focus, Vec3 want, VehicleController& v, float margin, float min_distance);

}  // namespace rv
