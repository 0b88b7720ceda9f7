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
    const Vec3 pos = view_from(focus, a, *v, *chase);
    transform().set_position(pos);
    const Vec3 dir = focus - pos;
    if (glm::length(dir) > 1e-3f)
        transform().set_rotation(glm::quatLookAtLH(glm::normalize(dir), Vec3(0, 1, 0)));
}

Vec3 OrbitCamera::view_from(Vec3 focus, float angle, VehicleController& v, const ChaseCamera& chase) const {
    // Swinging round, it comes in front of the walls it passes so that the truck stays in view. Where
    // a wall pulls it in close it looks down more steeply instead, never straight onto the roof, where
    // the truck is only a pale rectangle: from above at an angle its side and cab still read.
    const float reach = std::sqrt(distance * distance + height * height);
    const float first = std::atan2(height, std::max(distance, 0.1f));
    Vec3 best(0);
    float best_room = -1;
    for (const float rise : {first, glm::radians(38.0f), glm::radians(48.0f), glm::radians(58.0f)}) {
        if (rise < first - 1e-4f) continue;
        const Vec3 want = focus + Vec3(std::sin(angle) * std::cos(rise), std::sin(rise), std::cos(angle) * std::cos(rise)) * reach;
        const Vec3 p = unblocked_view(focus, want, v, chase.wall_margin);
        const float room = glm::length(p - focus);
        if (room >= 0.6f * reach) return p;
        if (room > best_room) best_room = room, best = p;
    }
    if (best_room >= chase.min_distance) return best;
    // Boxed in on every slope: the chase camera's own way out.
    return clear_view(focus, focus + Vec3(std::sin(angle) * distance, height, std::cos(angle) * distance), v,
                      chase.wall_margin, chase.min_distance);
}

void OrbitCamera::reflect(TypeBuilder<OrbitCamera>& t) {
    t.field("follow", &OrbitCamera::follow).field("distance", &OrbitCamera::distance);
    t.field("height", &OrbitCamera::height).field("degrees_per_second", &OrbitCamera::degrees_per_second);
}

}  // namespace rv
