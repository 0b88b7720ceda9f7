/*
 * Fills a TruckTuning with fixed numbers at a given pose, and creates a truck from such a tuning
 * in a physics world. spawn_truck uses only the body, chassis and vehicle parts; the engine, brake
 * and steering limits are left for the caller to apply.
 */
#include "vehicle/truck_defaults.hpp"

namespace rv {

TruckTuning default_truck(const Pose& at) {
    TruckTuning t;
    t.body.type = BodyType::Dynamic;
    t.body.mass = 4000.0f;
    t.body.drag = 0.05f;
    t.body.angular_drag = 0.3f;
    t.body.position = at.position;
    t.body.rotation = at.rotation;
    // 1.0 m below the box centre: about 0.8 m above the road with the suspension settled.
    t.body.center_of_mass = Vec3(0.0f, -1.0f, 0.0f);
    t.body.friction = 0.5f;
    t.body.continuous = true;

    t.chassis = ColliderDesc::box_size(Vec3(2.5f, 2.5f, 6.0f));

    const float half_track = 1.05f, front = 2.0f, rear = -2.0f, top = -0.75f;
    const Vec3 points[4] = {{half_track, top, front},
                            {-half_track, top, front},
                            {half_track, top, rear},
                            {-half_track, top, rear}};
    for (int i = 0; i < 4; ++i) {
        WheelDesc w;
        w.connection_point = points[i];
        w.radius = 0.55f;
        w.suspension_rest_length = 0.6f;
        // Standing on four wheels, each spring gives by about 9.81 / (4 x 25) = 0.1 m, so the road
        // lies 0.75 + 0.6 + 0.55 - 0.1 = 1.8 m below the box centre.
        w.suspension_stiffness = 25.0f;
        w.damping_compression = 2.0f;
        w.damping_relaxation = 3.0f;
        w.max_suspension_travel = 0.35f;
        w.max_suspension_force = 200000.0f;
        w.friction_slip = 1.6f;
        w.roll_influence = 0.05f;
        // This relies on the order of `points`, front pair first.
        w.steerable = i < 2;
        w.driven = i >= 2;
        t.vehicle.wheels.push_back(w);
    }
    t.vehicle.rolling_resistance = 0.02f;
    t.vehicle.handbrake_force = 20000.0f;
    return t;
}

TruckHandles spawn_truck(PhysicsWorld& world, const TruckTuning& tuning) {
    TruckHandles h;
    // The body comes first because the collider and the vehicle are both made on its id.
    h.body = world.create_body(tuning.body);
    h.chassis = world.create_collider(h.body, tuning.chassis);
    h.vehicle = world.create_vehicle(h.body, tuning.vehicle);
    return h;
}

}  // namespace rv
