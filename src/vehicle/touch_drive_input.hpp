#pragma once
// What the on-screen driving controls (touch buttons or the steering wheel, by VehicleSettings'
// control scheme) hold right now. The controls write it; the player's VehicleController adds it to the
// mapped keyboard and controller input, so every device drives through the same path.
namespace rv {

struct TouchDriveInput {
    float throttle = 0;  // 0..1
    float brake = 0;     // 0..1: brakes, then reverses once the truck stands
    float steer = 0;     // -1 full left .. 1 full right
    bool handbrake = false;
    bool reset = false;  // held: a press resets the truck once
    static TouchDriveInput& get();
    void release() { *this = TouchDriveInput{}; }
};

}  // namespace rv
