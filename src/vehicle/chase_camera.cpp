#include "vehicle/chase_camera.hpp"

#include <cmath>

#include "engine/engine.hpp"

namespace rv {

std::function<bool(Vec3, Vec3, Vec3*)> ChaseCamera::occlusion_test;

void ChaseCamera::on_late_update() {
    VehicleController* v = target.get();
    if (!v) return;
    Transform& tt = v->transform();
    Vec3 fwd = tt.forward();
    fwd.y = 0;
    if (glm::length(fwd) < 1e-3f) fwd = Vec3(0, 0, 1);
    fwd = glm::normalize(fwd);
    Vec3 focus = tt.position() + Vec3(0, look_height, 0);
    Vec3 want = tt.position() - fwd * distance + Vec3(0, height, 0);
    Vec3 hit;
    if (occlusion_test && occlusion_test(focus, want, &hit)) want = focus + (hit - focus) * 0.9f;
    Vec3 pos = transform().position();
    float dt = unscaled_delta_time();
    float k = snap_ ? 1.0f : 1.0f - std::exp(-smoothing * dt);
    snap_ = false;
    pos += (want - pos) * k;
    transform().set_position(pos);
    Vec3 dir = focus - pos;
    if (glm::length(dir) > 1e-3f) transform().set_rotation(glm::quatLookAtLH(glm::normalize(dir), Vec3(0, 1, 0)));
}

void ChaseCamera::reflect(TypeBuilder<ChaseCamera>& t) {
    t.field("target", &ChaseCamera::target).field("distance", &ChaseCamera::distance);
    t.field("height", &ChaseCamera::height).field("look_height", &ChaseCamera::look_height);
    t.field("smoothing", &ChaseCamera::smoothing);
}

}  // namespace rv
