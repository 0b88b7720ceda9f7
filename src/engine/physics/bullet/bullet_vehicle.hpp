#pragma once
// A raycast vehicle on a chassis body. The wheel rays ignore trigger volumes (otherwise a wheel inside
// a trigger counts as airborne) and the layers the chassis does not collide with. The vehicle does not
// run while its chassis sleeps or is out of the world, so a parked truck neither drifts nor jitters.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <memory>
#include <vector>

#include "engine/physics/physics_world.hpp"

namespace rv::bullet {

struct BodyRec;
class BulletWorld;

class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(const BulletWorld& world, const BodyRec& chassis) : world_(world), chassis_(chassis) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;

    // Before a tick: the broadphase leaves that meet the box round all of its wheel rays, gathered in one
    // walk of the tree. Each ray inside the box then tests those alone, filtered by the same ray test
    // and taken in the same order as Bullet's own walk would meet them, so the hits are the same.
    void gather(const btVector3& lo, const btVector3& hi);
    void release() { gathered_ = false; }

  private:
    void cast_near(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) const;

    const BulletWorld& world_;
    const BodyRec& chassis_;
    std::vector<const btDbvtProxy*> near_;  // kept from tick to tick: no allocation once grown
    btVector3 lo_{0, 0, 0}, hi_{0, 0, 0};
    bool gathered_ = false;
};

class TruckVehicle : public btRaycastVehicle {
  public:
    TruckVehicle(const btVehicleTuning& tuning, BodyRec& chassis, WheelRaycaster* raycaster);
    // Run by the world before each sub-step integrates, not as a Bullet action after it: the suspension
    // impulse then cancels gravity within the sub-step, so a parked chassis reads zero velocity and sleeps.
    void tick(btScalar dt);
    bool wheel_locked(int wheel) const;

    VehicleDesc desc;
    VehicleInput input;

    // A wheel's drawing pose as last worked out, with what it was worked out from: asked again (the
    // visual wheels, then the autopilot, in one frame) before anything it depends on changed, it is
    // the same to the bit and is not worked out again.
    struct PoseCache {
        bool valid = false;
        btTransform chassis;
        btVector3 connection{0, 0, 0};
        btScalar steering = 0, rotation = 0, suspension = 0;
        Pose pose;
    };
    std::vector<PoseCache> pose_cache;

  private:
    void apply_input(btScalar dt);
    BodyRec& chassis_;
    WheelRaycaster* rays_;
    std::vector<btScalar> held_spin_;  // each wheel's turn before the update
};

struct VehicleRec {
    VehicleId id = 0;
    BodyRec* chassis = nullptr;
    std::unique_ptr<WheelRaycaster> raycaster;
    std::unique_ptr<TruckVehicle> vehicle;
};

// Places the wheels' suspension tops relative to the chassis's current centre of mass.
void update_wheel_connections(TruckVehicle& v, Vec3 center_of_mass);

}  // namespace rv::bullet
