#include "vehicle/orbit_camera.hpp"

#include <cmath>

#include "engine/time.hpp"

namespace rv {

void OrbitCamera::on_enable() {
    placed_ = false;
}

void OrbitCamera::on_late_update() {
    ChaseCamera* chase = follow.get();
    VehicleController* v = chase ? chase->target.get() : nullptr;
    if (!v) return;
    const Vec3 at = v->transform().position();
    if (!placed_) {
        // Start behind the truck, where the driving camera was, and swing round from there.
        const Vec3 fwd = v->transform().forward();
        angle_ = glm::degrees(std::atan2(-fwd.x, -fwd.z));
        placed_ = true;
    }
    angle_ += degrees_per_second * unscaled_delta_time();
    const float a = glm::radians(angle_);
    const Vec3 focus = at + Vec3(0, 1.5f, 0);
    // Swinging round, it comes in front of the walls it passes so that the truck stays in view.
    const Vec3 pos = clear_view(focus, at + Vec3(std::sin(a) * distance, height, std::cos(a) * distance), *v,
                                chase->wall_margin, chase->min_distance);
    transform().set_position(pos);
    const Vec3 dir = focus - pos;
    if (glm::length(dir) > 1e-3f)
        transform().set_rotation(glm::quatLookAtLH(glm::normalize(dir), Vec3(0, 1, 0)));
}

void OrbitCamera::reflect(TypeBuilder<OrbitCamera>& t) {
    t.field("follow", &OrbitCamera::follow).field("distance", &OrbitCamera::distance);
    t.field("height", &OrbitCamera::height).field("degrees_per_second", &OrbitCamera::degrees_per_second);
}

}  // namespace rv
