#include "vehicle/chase_camera.hpp"

#include <cmath>

#include "engine/engine.hpp"
#include "engine/physics/physics_components.hpp"

namespace rv {

std::function<bool(Vec3, Vec3, Vec3*)> ChaseCamera::occlusion_test;

Vec3 ChaseCamera::unblocked(Vec3 from, Vec3 to, VehicleController& v) const {
    const Vec3 d = to - from;
    const float len = glm::length(d);
    if (len < 1e-3f) return to;
    Vec3 hit;
    bool blocked = false;
    if (occlusion_test) {
        blocked = occlusion_test(from, to, &hit);
    } else if (PhysicsBridge* b = services().physics) {
        RigidBody* rb = v.object().get_component<RigidBody>();
        // A little past the camera, so that it does not come to rest touching a wall.
        const Vec3 far = to + d / len * wall_margin;
        if (auto h = b->raycast(from, far, kAllLayers, rb ? b->body_of(*rb) : 0)) {
            blocked = true;
            hit = h->point;
        }
    }
    if (!blocked) return to;
    const float along = std::max(glm::length(hit - from) - wall_margin, 0.0f);
    return from + d / len * std::min(along, len);
}

void ChaseCamera::on_late_update() {
    VehicleController* v = target.get();
    if (!v) return;
    // Its pose only frames the drawn view. Unwatched, it stays put and its rays are saved; it snaps to
    // the truck once frames are looked at again.
    if (Engine* e = Engine::current(); e && !e->watched()) {
        snap_ = true;
        return;
    }
    Transform& tt = v->transform();
    // In a window the truck is drawn between its last two physics steps; the camera follows that pose.
    Vec3 at = tt.position();
    Quat turn = tt.rotation();
    if (Engine* e = Engine::current()) e->interpolated_pose(v->object(), &at, &turn);
    Vec3 fwd = glm::normalize(turn * Vec3(0, 0, 1));
    fwd.y = 0;
    if (glm::length(fwd) < 1e-3f) fwd = Vec3(0, 0, 1);
    fwd = glm::normalize(fwd);
    const Vec3 focus = at + Vec3(0, look_height, 0);
    const Vec3 want = unblocked(focus, at - fwd * distance + Vec3(0, height, 0), *v);
    Vec3 pos = transform().position();
    const float dt = unscaled_delta_time();
    const float k = snap_ ? 1.0f : 1.0f - std::exp(-smoothing * dt);
    snap_ = false;
    pos += (want - pos) * k;
    // The smoothed point may cut a corner that the wanted one does not: test it too.
    pos = unblocked(focus, pos, *v);
    transform().set_position(pos);
    const Vec3 dir = focus - pos;
    if (glm::length(dir) > 1e-3f)
        transform().set_rotation(glm::quatLookAtLH(glm::normalize(dir), Vec3(0, 1, 0)));
}

void ChaseCamera::reflect(TypeBuilder<ChaseCamera>& t) {
    t.field("target", &ChaseCamera::target).field("distance", &ChaseCamera::distance);
    t.field("height", &ChaseCamera::height).field("look_height", &ChaseCamera::look_height);
    t.field("smoothing", &ChaseCamera::smoothing).field("wall_margin", &ChaseCamera::wall_margin);
}

}  // namespace rv
