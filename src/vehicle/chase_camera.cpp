#include "vehicle/chase_camera.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/physics/physics_components.hpp"

namespace rv {

std::function<bool(Vec3, Vec3, Vec3*)> ChaseCamera::occlusion_test;

namespace {

// Where the segment first meets a solid, as a fraction of its length; 1 when it runs clear.
float clear_fraction(Vec3 from, Vec3 to, VehicleController& v) {
    Vec3 hit;
    if (ChaseCamera::occlusion_test) {
        if (!ChaseCamera::occlusion_test(from, to, &hit)) return 1.0f;
    } else if (PhysicsBridge* b = services().physics) {
        RigidBody* rb = v.object().get_component<RigidBody>();
        auto h = b->raycast(from, to, kAllLayers, rb ? b->body_of(*rb) : 0);
        if (!h) return 1.0f;
        hit = h->point;
    } else {
        return 1.0f;
    }
    const float len = glm::length(to - from);
    return len > 1e-4f ? std::clamp(glm::length(hit - from) / len, 0.0f, 1.0f) : 1.0f;
}

constexpr float kSideRay = 0.8f;  // m either side of the line of sight at the camera's end

}  // namespace

Vec3 unblocked_view(Vec3 from, Vec3 to, VehicleController& v, float margin) {
    const Vec3 d = to - from;
    const float len = glm::length(d);
    if (len < 1e-3f) return to;
    // A little past the camera, so that it does not come to rest touching a wall.
    const Vec3 far = to + d / len * margin;
    const Vec3 side = right_of_heading(d) * kSideRay;
    const float centre = clear_fraction(from, far, v);
    if (centre >= 1.0f) return to;
    // Two of the three lines blocked is a wall (or its corner); the middle one alone is a post.
    const int blocked = 1 + (clear_fraction(from, far + side, v) < 1.0f) + (clear_fraction(from, far - side, v) < 1.0f);
    if (blocked < 2) return to;
    const float along = std::max(centre * (len + margin) - margin, 0.0f);
    return from + d / len * std::min(along, len);
}

Vec3 clear_view(Vec3 focus, Vec3 want, VehicleController& v, float margin, float min_distance) {
    const Vec3 behind = unblocked_view(focus, want, v, margin);
    const float room = glm::length(behind - focus);
    if (room >= min_distance) return behind;
    // Over the cab, a little back, looking down past the roof.
    Vec3 back = want - focus;
    back.y = 0;
    back = glm::length(back) > 1e-3f ? glm::normalize(back) : Vec3(0);
    const Vec3 above = unblocked_view(focus, focus + back * 2.0f + Vec3(0, std::max(min_distance, 4.0f) + 1.0f, 0), v, margin);
    return glm::length(above - focus) > room ? above : behind;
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
    const Vec3 want = clear_view(focus, at - fwd * distance + Vec3(0, height, 0), *v, wall_margin, min_distance);
    Vec3 pos = transform().position();
    const float dt = unscaled_delta_time();
    const float k = snap_ ? 1.0f : 1.0f - std::exp(-smoothing * dt);
    snap_ = false;
    pos += (want - pos) * k;
    // The smoothed point may cut a corner that the wanted one does not: test it too.
    pos = clear_view(focus, pos, *v, wall_margin, min_distance);
    transform().set_position(pos);
    const Vec3 dir = focus - pos;
    if (glm::length(dir) > 1e-3f)
        transform().set_rotation(glm::quatLookAtLH(glm::normalize(dir), Vec3(0, 1, 0)));
}

void ChaseCamera::reflect(TypeBuilder<ChaseCamera>& t) {
    t.field("target", &ChaseCamera::target).field("distance", &ChaseCamera::distance);
    t.field("height", &ChaseCamera::height).field("look_height", &ChaseCamera::look_height);
    t.field("smoothing", &ChaseCamera::smoothing).field("wall_margin", &ChaseCamera::wall_margin);
    t.field("min_distance", &ChaseCamera::min_distance);
}

}  // namespace rv
