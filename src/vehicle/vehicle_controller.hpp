#pragma once
// The truck controller: throttle, brake, steering and handbrake from the player's DriveControls
// (keyboard, game controller, on-screen controls, all routed by the input service) or from a script, turned
// each fixed step into engine force, brake force and steer angle for a raycast vehicle on the RigidBody of
// the same object. Speed is the km/h the physics measures, positive forward. A killed engine gives no drive
// until start_engine().
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "vehicle/drive_controls.hpp"
#include "engine/math.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/reflect.hpp"

namespace rv {

class RigidBody;

class VehicleController : public Behaviour, public PhysicsStepClient {
  public:
    // Drive (scene data; the truck templates differ here).
    float max_engine_force = 16000;  // N over the driven wheels at full throttle
    float max_brake_force = 32000;   // N over all wheels at full brake
    float max_steer_angle = 30;      // degrees at the front wheels, at walking pace
    float steer_falloff_speed = 60;  // km/h at which the steer angle is halved (stable fast turns)
    float top_speed = 110;           // km/h forward; reverse is held to a fifth of it
    // A steering key (or on-screen arrow) is all or nothing: the player's steer follows it over a
    // fraction of a second and asks for much less lock the faster the truck goes, so a tap at speed is
    // a small correction, not a swerve, and it comes back quickly, so the heading stays about where the
    // player let go. Sticks and the on-screen wheel keep their proportion.
    float key_steer_seconds = 0.35f;    // s from centre to full lock while a key is held, at walking pace
    float key_centre_seconds = 0.1f;    // s from full lock back to centre once it is let go
    float key_steer_lock_speed = 40;    // km/h at which a key's lock is halved (walking pace: near full)
    float handbrake_force = 20000;   // N over the wheels that do not steer
    bool all_wheel_drive = false;    // otherwise the wheels that do not steer drive
    bool player_input = true;        // reads the player's controls when no script drives it

    // Wheels and suspension. Wheel centres (at rest, relative to the body) come from wheel_positions,
    // else from the descendants named "Wheel*", else a default four-wheel layout.
    std::vector<Vec3> wheel_positions;
    float wheel_radius = 0.5f;            // m
    float suspension_rest_length = 0.4f;  // m
    float suspension_stiffness = 30;      // per kg of chassis
    float suspension_damping = 2.5f;      // compression; extension is 1.5 times this
    float suspension_travel = 0.3f;       // m
    float tyre_grip = 1.6f;               // friction force as a multiple of the load
    float roll_influence = 0.05f;         // 0..1, low keeps a fast turn upright
    float rolling_resistance = 0.02f;

    // Inputs, -1..1 / 0..1, held until changed. A negative throttle reverses, or brakes while rolling
    // forward; a positive one brakes while rolling backward.
    float throttle = 0, steer = 0, brake = 0;
    bool handbrake = false;
    void set_input(float throttle_in, float steer_in, float brake_in);
    // The player's (or the autopilot's) controls for this frame, as the inputs above.
    void drive(const DriveControls& controls);
    // The horn of the controls last given, whichever source drove: the HUD sounds it like its button.
    bool horn() const { return horn_; }

    float speed() const { return speed_kmh_; }
    // What the lamps show: the brakes are on (the pedal, the handbrake, or the throttle against the
    // way the truck rolls), and the truck backs or is put into reverse.
    bool braking() const;
    bool reversing() const;
    bool engine_running() const { return engine_running_; }
    void kill_engine();
    void start_engine() { engine_running_ = true; }
    // Frees the truck: puts it upright and at rest on the nearest point of the drivable mesh where it
    // stands clear of walls and posts (searching wider until it finds one, else on the route line's
    // nearest point), facing along the road: onward along its route where it has one, else the way
    // nearer its present heading, or the way out where the other is soon closed.
    void reset_vehicle();
    int resets() const { return resets_; }  // times reset_vehicle() put it back, for a recording

    // The physics reports the measured speed each step (km/h, positive forward).
    void report_speed(float kmh) { speed_kmh_ = kmh; }
    // Set when a script owns the inputs (the harness's drive command, the autopilot).
    bool scripted = false;

    int wheel_count() const;
    // World pose of wheel i as the physics has it (visual wheels follow it); identity without a vehicle.
    Quat wheel_rotation(int i) const;
    Vec3 wheel_position(int i) const;
    bool wheel_on_ground(int i) const;
    float wheel_spin(int i) const;   // rad turned about the axle so far
    bool wheel_locked(int i) const;  // held by the handbrake
    bool has_vehicle() const { return vehicle_ != 0; }

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void on_update() override;
    void before_physics_step(float dt) override;
    void after_physics_step(float dt) override;
    // The player feels a hit through a controller's rumble, harder the faster it struck.
    void on_collision_enter(const Collision& c) override;
    static constexpr float kRumbleImpactSpeed = 1.5f;  // m/s along the contact normal, from here on
    // What knocking over one of the city's posts costs the truck: about 4 km/h.
    static constexpr float kPostSpeedLoss = 1.1f;  // m/s
    static void reflect(TypeBuilder<VehicleController>& t);

  private:
    bool horn_ = false;
    struct VisualWheel {
        Ref<SceneObject> object;
        Quat rest_rotation{1, 0, 0, 0};  // relative to the body, kept under the wheel's turn and spin
        int wheel = 0;                   // the physics wheel it follows
        bool exact = false;              // it sits on that wheel: it takes its position too
    };
    PhysicsBridge* live_bridge();
    bool build_vehicle();
    void read_player_input();
    // The player's steer for this frame from the controls' steer, eased when it is a key's.
    float player_steer(const DriveControls& c, float dt);
    float ride_height();
    // How far a ray runs from `at` (on the road) along `dir` before something solid, up to `cap`.
    float clear_run(Vec3 at, Vec3 dir, float cap);
    // How far the drivable mesh goes on from `at` along `dir`, up to `cap` (`cap` without a mesh).
    float road_run(Vec3 at, Vec3 dir, float cap);
    // Whether a truck of half size `half` (x across, z along) stands clear at `at` facing `fwd`.
    bool fits(Vec3 at, Vec3 fwd, Vec3 half);
    bool place_to_stand(Vec3 here, Vec3 heading, Vec3* at, Vec3* facing);
    // Half the truck's footprint (x across, z along), bodywork included.
    Vec3 footprint();
    // Knocks over the posts the truck's footprint reaches after a step, and takes its toll on speed.
    void knock_posts_in_the_way(PhysicsWorld& w);
    // Puts the model's wheels where the physics has its wheels.
    void pose_wheels();

    float speed_kmh_ = 0;
    bool engine_running_ = true;
    bool warned_ = false;
    bool reset_was_held_ = false;
    float key_steer_ = 0;          // the eased steer of the steering keys, -1..1
    bool steered_by_key_ = false;  // the last steer came from a key
    int resets_ = 0;
    bool wheels_stale_ = false;  // a step ran since the model's wheels were last posed
    PhysicsBridge* bridge_ = nullptr;
    VehicleId vehicle_ = 0;
    BodyId chassis_ = 0;
    Vec3 post_reach_{0};  // the footprint the posts are tested against; measured once per vehicle
    std::vector<VisualWheel> visual_wheels_;
};

}  // namespace rv
