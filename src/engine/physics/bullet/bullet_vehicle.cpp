#include "engine/physics/bullet/bullet_vehicle.hpp"

#include <algorithm>

#include "engine/physics/bullet/bullet_ray.hpp"
#include "engine/physics/bullet/bullet_world.hpp"

namespace rv::bullet {

void* WheelRaycaster::castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) {
    const std::uint32_t mask = chassis_.mask ? chassis_.mask : kAllLayers;
    LayerRayCallback cb(from, to, mask, chassis_.rb.get());
    world_.dynamics().rayTest(from, to, cb);
    if (!cb.hasHit()) return nullptr;
    result.m_hitPointInWorld = cb.hit_point;
    result.m_hitNormalInWorld = cb.hit_normal.fuzzyZero() ? btVector3(0, 1, 0) : cb.hit_normal.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    // The vehicle only tests the pointer for null and then pushes against a fixed ground.
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
}

TruckVehicle::TruckVehicle(const btVehicleTuning& tuning, BodyRec& chassis, btVehicleRaycaster* raycaster)
    : btRaycastVehicle(tuning, chassis.rb.get(), raycaster), chassis_(chassis) {}

void TruckVehicle::tick(btScalar dt) {
    if (!chassis_.rb_in_world || !chassis_.enabled || !getRigidBody()->isActive()) return;
    apply_input(dt);
    // A wheel that the handbrake holds does not turn: the vehicle would spin it from the ground speed,
    // so its turn is put back after the update and it slides.
    held_spin_.resize(size_t(getNumWheels()));
    for (int i = 0; i < getNumWheels(); ++i) held_spin_[size_t(i)] = m_wheelInfo[i].m_rotation;
    updateVehicle(dt);
    for (int i = 0; i < getNumWheels(); ++i)
        if (wheel_locked(i)) {
            m_wheelInfo[i].m_rotation = held_spin_[size_t(i)];
            m_wheelInfo[i].m_deltaRotation = 0;
        }
}

bool TruckVehicle::wheel_locked(int i) const {
    return input.handbrake && i < int(desc.wheels.size()) && !desc.wheels[i].steerable &&
           desc.handbrake_force > 0.0f;
}

void TruckVehicle::apply_input(btScalar dt) {
    int driven = 0, rear = 0;
    for (const WheelDesc& w : desc.wheels) {
        driven += w.driven ? 1 : 0;
        rear += w.steerable ? 0 : 1;
    }
    const float all = static_cast<float>(desc.wheels.size());
    for (int i = 0; i < getNumWheels(); ++i) {
        const WheelDesc& w = desc.wheels[i];
        btWheelInfo& info = m_wheelInfo[i];
        float engine = w.driven && driven ? input.engine_force / static_cast<float>(driven) : 0.0f;
        float brake = input.brake / all;
        if (input.handbrake && !w.steerable && rear) brake += desc.handbrake_force / static_cast<float>(rear);
        // The raycast vehicle takes its brake as an impulse limit per tick and ignores it while the wheel
        // has engine force: braking wins, and an idle wheel gets a small rolling resistance.
        if (brake > 0.0f) {
            engine = 0.0f;
        } else if (engine == 0.0f) {
            brake = desc.rolling_resistance * std::max(info.m_wheelsSuspensionForce, btScalar(0));
        }
        info.m_engineForce = engine;
        info.m_brake = brake * dt;
        info.m_steering = w.steerable ? input.steering : 0.0f;
    }
}

void update_wheel_connections(TruckVehicle& v, Vec3 center_of_mass) {
    for (int i = 0; i < v.getNumWheels(); ++i)
        v.getWheelInfo(i).m_chassisConnectionPointCS =
            to_bt(v.desc.wheels[i].connection_point - center_of_mass);
}

}  // namespace rv::bullet
