#include "vehicle/vehicle_controller.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"

namespace rv {

void VehicleController::set_input(float t, float s, float b) {
    auto clean = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; };
    throttle = clean(t, -1, 1);
    steer = clean(s, -1, 1);
    brake = clean(b, 0, 1);
}

void VehicleController::kill_engine() { engine_running_ = false; }

void VehicleController::on_update() {
    if (scripted || !player_input) return;
    InputService* in = engine().services().input;
    if (!in) return;
    float t = in->axis("throttle") - in->axis("reverse");
    float s = in->axis("steer_right") - in->axis("steer_left");
    float b = in->axis("brake");
    if (in->key_held("up") || in->key_held("w")) t = 1;
    if (in->key_held("down") || in->key_held("s")) t = -1;
    if (in->key_held("left") || in->key_held("a")) s = -1;
    if (in->key_held("right") || in->key_held("d")) s = 1;
    handbrake = in->key_held("space");
    set_input(t, s, b);
}

void VehicleController::reflect(TypeBuilder<VehicleController>& t) {
    t.field("max_engine_force", &VehicleController::max_engine_force);
    t.field("max_brake_force", &VehicleController::max_brake_force);
    t.field("max_steer_angle", &VehicleController::max_steer_angle);
    t.field("top_speed", &VehicleController::top_speed);
    t.field("player_input", &VehicleController::player_input);
    t.field("throttle", &VehicleController::throttle).field("steer", &VehicleController::steer);
    t.field("brake", &VehicleController::brake).field("handbrake", &VehicleController::handbrake);
    t.property<float>("speed", [](const VehicleController& v) { return v.speed(); });
    t.property<bool>("engine_running", [](const VehicleController& v) { return v.engine_running(); });
    t.op("kill_engine", &VehicleController::kill_engine);
}

}  // namespace rv
