#pragma once
// The truck controller: throttle, brake, steering and handbrake from the player's input (keyboard,
// controller or on-screen controls) or from a script, turned into engine force, brake force and steer
// angle for the physics backend's raycast vehicle. Speed is in km/h, positive forward.
#include <functional>

#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class VehicleController : public Behaviour {
public:
    // Tuning (scene data; the truck templates differ here).
    float max_engine_force = 9000;  // N at full throttle
    float max_brake_force = 250;    // per wheel
    float max_steer_angle = 32;     // degrees at low speed
    float top_speed = 110;          // km/h
    bool player_input = true;       // reads the player's controls when no script drives it

    // Inputs, -1..1 / 0..1, held until changed.
    float throttle = 0, steer = 0, brake = 0;
    bool handbrake = false;
    void set_input(float throttle_in, float steer_in, float brake_in);

    float speed() const { return speed_kmh_; }
    bool engine_running() const { return engine_running_; }
    // Stops the engine: no drive until the truck is set up again (start_engine).
    void kill_engine();
    void start_engine() { engine_running_ = true; }

    // The physics backend reports the measured speed each step.
    void report_speed(float kmh) { speed_kmh_ = kmh; }
    // Set when a script owns the inputs (the harness's drive command, the autopilot).
    bool scripted = false;

    void on_update() override;
    static void reflect(TypeBuilder<VehicleController>& t);

private:
    float speed_kmh_ = 0;
    bool engine_running_ = true;
};

}  // namespace rv
