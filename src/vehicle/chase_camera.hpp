#pragma once
// Follows the target truck from behind and above, smoothly; it pulls in closer rather than look
// through a building (the physics raycast decides).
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
    float smoothing = 6;  // 1/s; higher follows tighter
    // Set by the physics backend: the first hit between two points, if any (for the camera not to clip).
    static std::function<bool(Vec3 from, Vec3 to, Vec3* hit)> occlusion_test;

    void set_target(VehicleController* v) { target = v; snap_ = true; }
    void on_late_update() override;
    static void reflect(TypeBuilder<ChaseCamera>& t);

private:
    bool snap_ = true;
};

}  // namespace rv
