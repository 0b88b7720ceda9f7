#include "vehicle/motion_wheels.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/render_components.hpp"
#include "engine/scene_object.hpp"
#include "vehicle/truck_lights.hpp"

namespace rv {

namespace {

constexpr float kMaxSteer = 0.6f;       // rad
constexpr float kBrakingDecel = 2.5f;   // m/s² of slowing that shows the brake lamps
constexpr float kBackingSpeed = 0.5f;   // m/s backwards that shows the reversing lamps
constexpr float kJump = 8.0f;           // m in one move: a jump (a restart), not a drive

void find(SceneObject& o, std::vector<SceneObject*>& out) {
    for (auto& ch : o.children()) {
        if (ch->name().rfind("Wheel", 0) == 0) out.push_back(ch.get());
        find(*ch, out);
    }
}

}  // namespace

void MotionWheels::attach(SceneObject& model) {
    wheels_.clear();
    std::vector<SceneObject*> found;
    find(model, found);
    const Mat4 to_model = glm::inverse(model.transform().world_matrix());
    float front = -1e9f, rear_sum = 0;
    std::vector<float> zs;
    for (SceneObject* o : found) {
        Wheel w;
        w.object = o;
        w.rest = o->transform().local_rotation();
        if (auto* mr = o->get_component<MeshRenderer>()) w.radius = std::max(mr->size.x * 0.5f, 0.05f);
        zs.push_back(Vec3(to_model * Vec4(o->transform().position(), 1)).z);
        front = std::max(front, zs.back());
        wheels_.push_back(w);
    }
    int rear = 0;
    for (size_t i = 0; i < wheels_.size(); ++i) {
        // The same rule as the truck's own: the foremost axle steers.
        wheels_[i].front = zs[i] > front - 0.5f;
        if (!wheels_[i].front) rear_sum += zs[i], ++rear;
    }
    if (rear > 0) wheelbase_ = std::max(front - rear_sum / float(rear), 1.0f);
    const auto lights = model.get_components_in_children<TruckLights>();
    lights_ = lights.empty() ? nullptr : lights.front();
}

void MotionWheels::move(Vec3 from, Quat from_turn, Vec3 to, Quat to_turn, float dt) {
    const Vec3 step = to - from;
    if (!(dt > 0) || glm::length(step) > kJump) return;
    const Vec3 ahead = to_turn * Vec3(0, 0, 1);
    const float rolled = glm::dot(step, ahead);
    const float speed = rolled / dt;
    // Heading change about +Y over the distance rolled: the curve, and the steer that drives it.
    const Vec3 a = from_turn * Vec3(0, 0, 1), b = ahead;
    const float yaw = std::atan2(a.z * b.x - a.x * b.z, a.x * b.x + a.z * b.z);
    float steer = steer_;
    if (std::abs(rolled) > 1e-4f)
        steer = std::clamp(std::atan(wheelbase_ * yaw / rolled), -kMaxSteer, kMaxSteer);
    else if (std::abs(speed) < 0.1f)
        steer = steer_;  // standing: the wheels stay as they were turned
    // Eased, so a recorded pose's small jitter does not twitch the wheels.
    steer_ += (steer - steer_) * std::min(1.0f, dt * 10);
    const float decel = (std::abs(speed_) - std::abs(speed)) / dt;
    speed_ = speed;
    for (Wheel& w : wheels_) {
        SceneObject* o = w.object.get();
        if (!o) continue;
        w.spin = std::fmod(w.spin + rolled / w.radius, 6.2831853f);
        const Quat turn = glm::angleAxis(w.front ? steer_ : 0.0f, Vec3(0, 1, 0)) *
                          glm::angleAxis(w.spin, Vec3(1, 0, 0));
        o->transform().set_local_rotation(turn * w.rest);
    }
    if (TruckLights* l = lights_.get()) l->show(decel > kBrakingDecel, speed < -kBackingSpeed);
}

}  // namespace rv
