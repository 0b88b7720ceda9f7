#pragma once
// A delivery truck that drives like one: a 6 x 2.5 x 2.5 m box chassis of 4 t with its centre of mass
// low between the axles, four wheels (front steering, rear drive), soft-but-damped suspension and low
// roll influence, so it stays upright through a 60 km/h turn and settles without bouncing. The truck
// templates of the scenes start from these numbers.
#include "engine/physics/physics_world.hpp"

namespace rv {

struct TruckTuning {
    BodyDesc body;
    ColliderDesc chassis;  // the solid box of the cab and load
    VehicleDesc vehicle;
    float max_engine_force = 16000.0f;  // N: full throttle, about 3 m/s^2 from rest
    float max_brake = 32000.0f;         // N: a firm stop, about 7 m/s^2
    float max_steering = 0.5f;          // rad at the front wheels, at walking pace
};

TruckTuning default_truck(const Pose& at = {});

struct TruckHandles {
    BodyId body = 0;
    ColliderId chassis = 0;
    VehicleId vehicle = 0;
};

// Creates the body, its chassis collider and the vehicle in `world`.
TruckHandles spawn_truck(PhysicsWorld& world, const TruckTuning& tuning);

}  // namespace rv
