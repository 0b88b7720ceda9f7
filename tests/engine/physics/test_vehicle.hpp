#pragma once
// A plain four-wheeled vehicle for the physics tests that need one: a 4 t box chassis with its centre
// of mass low, steering front wheels and driven rear wheels. The game's own trucks are tuned in
// src/vehicle; these tests only need something that stands on wheels.
#include "engine/physics/physics_world.hpp"

namespace rv::test {

struct VehicleRig {
    BodyDesc body;
    ColliderDesc chassis;
    VehicleDesc vehicle;
};

struct VehicleHandles {
    BodyId body = 0;
    ColliderId chassis = 0;
    VehicleId vehicle = 0;
};

inline VehicleRig four_wheeler(const Pose& at = {}) {
    VehicleRig r;
    r.body.mass = 4000.0f;
    r.body.position = at.position;
    r.body.rotation = at.rotation;
    r.body.center_of_mass = Vec3(0.0f, -1.0f, 0.0f);
    r.body.continuous = true;
    r.chassis = ColliderDesc::box_size(Vec3(2.5f, 2.5f, 6.0f));
    const Vec3 points[4] = {
        {1.05f, -0.75f, 2.0f}, {-1.05f, -0.75f, 2.0f}, {1.05f, -0.75f, -2.0f}, {-1.05f, -0.75f, -2.0f}};
    for (int i = 0; i < 4; ++i) {
        WheelDesc w;
        w.connection_point = points[i];
        w.radius = 0.55f;
        w.suspension_rest_length = 0.6f;
        w.steerable = i < 2;
        w.driven = i >= 2;
        r.vehicle.wheels.push_back(w);
    }
    return r;
}

inline VehicleHandles spawn_vehicle(PhysicsWorld& world, const VehicleRig& rig) {
    VehicleHandles h;
    h.body = world.create_body(rig.body);
    h.chassis = world.create_collider(h.body, rig.chassis);
    h.vehicle = world.create_vehicle(h.body, rig.vehicle);
    return h;
}

}  // namespace rv::test
