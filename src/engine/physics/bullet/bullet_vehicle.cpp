#include "engine/physics/bullet/bullet_vehicle.hpp"

#include <algorithm>

#include "engine/physics/bullet/bullet_ray.hpp"
#include "engine/physics/bullet/bullet_world.hpp"

namespace rv::bullet {

namespace {

bool inside(const btVector3& p, const btVector3& lo, const btVector3& hi) {
    return p.x() >= lo.x() && p.y() >= lo.y() && p.z() >= lo.z() && p.x() <= hi.x() && p.y() <= hi.y() &&
           p.z() <= hi.z();
}

struct GatherLeaves : btBroadphaseAabbCallback {
    std::vector<const btDbvtProxy*>* out;
    bool process(const btBroadphaseProxy* proxy) override {
        out->push_back(static_cast<const btDbvtProxy*>(proxy));
        return true;
    }
};

}  // namespace

void WheelRaycaster::gather(const btVector3& lo, const btVector3& hi) {
    gathered_ = false;
    // Only Bullet's tree broadphase hands out its leaves; any other walks per ray.
    auto* tree = dynamic_cast<btDbvtBroadphase*>(world_.dynamics().getBroadphase());
    if (!tree) return;
    near_.clear();
    GatherLeaves cb;
    cb.out = &near_;
    tree->aabbTest(lo, hi, cb);
    lo_ = lo;
    hi_ = hi;
    gathered_ = true;
}

void WheelRaycaster::cast_near(const btVector3& from, const btVector3& to,
                               btCollisionWorld::RayResultCallback& cb) const {
    // What btCollisionWorld::rayTest works out for its walk, and the walk's test of each leaf.
    btTransform from_t, to_t;
    from_t.setIdentity();
    from_t.setOrigin(from);
    to_t.setIdentity();
    to_t.setOrigin(to);
    btVector3 dir = to - from;
    dir.normalize();
    btVector3 inv;
    unsigned int signs[3];
    for (int i = 0; i < 3; ++i) {
        inv[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
        signs[i] = inv[i] < btScalar(0);
    }
    const btScalar lambda_max = dir.dot(to - from);
    for (const btDbvtProxy* proxy : near_) {
        const btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
        btScalar tmin = 1;
        if (!btRayAabb2(from, inv, signs, bounds, tmin, 0, lambda_max)) continue;
        if (cb.m_closestHitFraction == btScalar(0)) return;
        auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (cb.needsCollision(obj->getBroadphaseHandle()))
            btCollisionWorld::rayTestSingle(from_t, to_t, obj, obj->getCollisionShape(), obj->getWorldTransform(), cb);
    }
}

void* WheelRaycaster::castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) {
    const std::uint32_t mask = chassis_.mask ? chassis_.mask : kAllLayers;
    LayerRayCallback cb(from, to, mask, chassis_.rb.get());
    if (gathered_ && inside(from, lo_, hi_) && inside(to, lo_, hi_))
        cast_near(from, to, cb);
    else
        world_.dynamics().rayTest(from, to, cb);
    if (!cb.hasHit()) return nullptr;
    result.m_hitPointInWorld = cb.hit_point;
    const btVector3 back = (from - to).normalized();
    btVector3 normal = cb.hit_normal.fuzzyZero() ? back : cb.hit_normal.normalized();
    // A wheel's ray that meets a face steeper than 60 degrees has found the edge of what the wheel is
    // rolling onto (a kerb's top edge, the corner of a turned box), not a slope: the vehicle pushes
    // the suspension along the ground's normal, and that face's would kick the truck sideways or
    // back off the kerb. The ground there is taken to face back along the ray.
    if (normal.dot(back) < btScalar(0.5)) normal = back;
    result.m_hitNormalInWorld = normal;
    result.m_distFraction = cb.m_closestHitFraction;
    // The vehicle only tests the pointer for null and then pushes against a fixed ground.
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
}

TruckVehicle::TruckVehicle(const btVehicleTuning& tuning, BodyRec& chassis, WheelRaycaster* raycaster)
    : btRaycastVehicle(tuning, chassis.rb.get(), raycaster), chassis_(chassis), rays_(raycaster) {}

void TruckVehicle::tick(btScalar dt) {
    if (!chassis_.rb_in_world || !chassis_.enabled || !getRigidBody()->isActive()) return;
    apply_input(dt);
    // A wheel that the handbrake holds does not turn: the vehicle would spin it from the ground speed,
    // so its turn is put back after the update and it slides.
    held_spin_.resize(size_t(getNumWheels()));
    for (int i = 0; i < getNumWheels(); ++i) held_spin_[size_t(i)] = m_wheelInfo[i].m_rotation;
    // The box round every wheel's ray from its suspension top, as the update will cast them.
    if (rays_ && getNumWheels() > 0) {
        const btTransform& chassis = getChassisWorldTransform();
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
        for (int i = 0; i < getNumWheels(); ++i) {
            const btWheelInfo& w = m_wheelInfo[i];
            const btVector3 top = chassis(w.m_chassisConnectionPointCS);
            const btVector3 end =
                top + (chassis.getBasis() * w.m_wheelDirectionCS) * (w.getSuspensionRestLength() + w.m_wheelsRadius);
            lo.setMin(top);
            lo.setMin(end);
            hi.setMax(top);
            hi.setMax(end);
        }
        const btVector3 slack(0.01f, 0.01f, 0.01f);
        rays_->gather(lo - slack, hi + slack);
    }
    updateVehicle(dt);
    if (rays_) rays_->release();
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
