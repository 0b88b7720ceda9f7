// What the engine costs on top of the physics it runs: a minute of a level played headless with the
// autopilot (bench_headless_level's minute) next to bare Bullet stepping the same world with the same
// driving, plus the autopilot's own queries (its route queries and its control law) run by themselves.
//
// The bare world is copied from the engine's Bullet world at the start of the minute: every collision
// object in the same order, sharing its shape, with the same mass, inertia, damping, friction,
// sleeping, swept-collision settings, filter bits, pose and velocity; each raycast vehicle with its
// wheels as they are at that moment. Only Bullet's own parts step it: a btDiscreteDynamicsWorld with a
// pair filter that keeps static pairs and one body's own parts apart (as the engine's does), wheel rays
// through Bullet's closest-hit ray test that skip the chassis and trigger volumes, the vehicles ticked
// before each sub-step as the engine ticks them. The driving is the engine's: every wheel's engine
// force, brake and steering angle recorded at every fixed step of an earlier, identical run (a
// headless run plays the same to the bit), and every kinematic body's pose, put where the engine put
// it before each step; triggers on moving bodies follow them as the engine's do.
//
// Each iteration boots afresh, then times on the same world, one after the other: the bare minute,
// the autopilot's queries replayed (the same route requests at the same frames, the control law fed
// the truck's state of every frame), and the engine's minute. Times are the thread's CPU time (the
// manual time too), so that other work on a shared core weighs on them less. Counters: bare_ms, autopilot_ms,
// `ratio` = engine / (bare + autopilot), x_realtime, and drift_m, how far the bare truck ended from the
// engine's (small: the bare rays are Bullet's cast, not the engine's exact box test).
// Run it on one core: taskset -c 3 build/bench/app/bench_level_world
// To profile the engine's minute alone, start perf disabled with a control fifo and name the fifo in
// RV_PERF_CONTROL: perf record -D -1 --control=fifo:/tmp/ctl ... with RV_PERF_CONTROL=/tmp/ctl.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"
#include "engine/physics/bullet/bullet_vehicle.hpp"
#include "engine/physics/bullet/bullet_world.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/time.hpp"
#include "level_run.hpp"

namespace rv::bench {
namespace {

// The thread's own CPU time: a core shared with other work then costs the figures less.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

bullet::BulletWorld* bullet_world(Engine& engine) {
    PhysicsBridge* bridge = engine.services().physics;
    return bridge ? dynamic_cast<bullet::BulletWorld*>(&bridge->world()) : nullptr;
}

// Switches a waiting `perf record --control=fifo:...` on and off around the engine's minute.
void perf_control(const char* command) {
    if (const char* fifo = std::getenv("RV_PERF_CONTROL")) std::ofstream(fifo) << command << std::endl;
}

// ---------------------------------------------------------------- the engine's run, recorded

struct WheelDrive {
    float engine_force, brake, steering;
};

struct FixedStep {
    std::vector<std::vector<WheelDrive>> vehicles;  // in the world's tick order
    std::vector<Pose> kinematic;                    // the kinematic bodies' poses, as listed at the start
};

struct AutopilotFrame {
    AutopilotTruck truck;
    float dt = 0;
    bool planned = false;
    Vec3 from{0}, to{0};
};

struct Recording {
    std::vector<BodyId> kinematic_ids;
    std::vector<int> steps_per_frame;  // one per frame of the minute
    std::vector<FixedStep> steps;
    std::vector<AutopilotFrame> autopilot;
    Vec3 truck_end{0};  // the level truck's chassis (Bullet's origin) after the minute
};

// The kinematic bodies of the world at the start of the minute (a gate's slider, a prop on rails).
std::vector<BodyId> kinematic_bodies(bullet::BulletWorld& bw) {
    std::vector<BodyId> ids;
    const btCollisionObjectArray& objs = bw.dynamics().getCollisionObjectArray();
    for (int i = 0; i < objs.size(); ++i)
        if (objs[i]->getUserIndex() == bullet::kBodyObject) {
            const auto* b = static_cast<const bullet::BodyRec*>(objs[i]->getUserPointer());
            if (b->type == BodyType::Kinematic) ids.push_back(b->id);
        }
    return ids;
}

btVector3 chassis_position(bullet::BulletWorld& bw, const btRigidBody* chassis) {
    for (bullet::VehicleRec* v : bw.vehicles())
        if (v->chassis->rb.get() == chassis) return chassis->getWorldTransform().getOrigin();
    return btVector3(0, 0, 0);
}

const btRigidBody* truck_chassis(Engine& engine, Autopilot& ap) {
    PhysicsBridge* bridge = engine.services().physics;
    bullet::BulletWorld* bw = bullet_world(engine);
    const RigidBody* rb = ap.object().get_component<RigidBody>();
    if (!bridge || !bw || !rb) return nullptr;
    const BodyId id = bridge->body_of(*rb);
    for (bullet::VehicleRec* v : bw->vehicles())
        if (v->chassis->id == id) return v->chassis->rb.get();
    return nullptr;
}

// Plays the minute from where `run` stands and records what the bare side replays.
bool record_minute(LevelRun& run, Recording* rec) {
    Engine& engine = run.engine();
    bullet::BulletWorld* bw = bullet_world(engine);
    Autopilot* ap = run.autopilot();
    if (!bw || !ap) return false;
    Handle ap_handle = ap->handle();
    rec->kinematic_ids = kinematic_bodies(*bw);
    int steps_this_frame = 0;
    // After the bridge's own listener: the wheels hold what the step just used.
    Subscription sub = engine.fixed_step.subscribe([&](float) {
        ++steps_this_frame;
        FixedStep s;
        for (bullet::VehicleRec* v : bw->vehicles()) {
            std::vector<WheelDrive>& wheels = s.vehicles.emplace_back();
            for (int i = 0; i < v->vehicle->getNumWheels(); ++i) {
                const btWheelInfo& w = v->vehicle->getWheelInfo(i);
                wheels.push_back({float(w.m_engineForce), float(w.m_brake), float(w.m_steering)});
            }
        }
        for (BodyId id : rec->kinematic_ids)
            s.kinematic.push_back(bw->body_exists(id) ? bw->pose(id) : Pose{});
        rec->steps.push_back(std::move(s));
    });
    for (int f = 0; f < kMinute; ++f) {
        const int planned_before = ap->routes_planned();
        steps_this_frame = 0;
        run.frame();
        rec->steps_per_frame.push_back(steps_this_frame);
        if (handle_table().get(ap_handle) != static_cast<Object*>(ap)) return false;
        VehicleController* vc = ap->object().get_component<VehicleController>();
        if (!vc) return false;
        AutopilotFrame a;
        a.truck = ap->sense(*vc);
        a.dt = delta_time();
        a.planned = ap->routes_planned() != planned_before;
        a.from = a.truck.position;
        a.to = ap->routed_to();
        rec->autopilot.push_back(a);
    }
    if (const btRigidBody* chassis = truck_chassis(engine, *ap)) {
        const btVector3 p = chassis_position(*bw, chassis);
        rec->truck_end = Vec3(p.x(), p.y(), p.z());
    }
    return true;
}

// ---------------------------------------------------------------- the same world in bare Bullet

// Bullet's closest-hit ray for a wheel, without its own chassis and without trigger volumes.
class BareWheelRays : public btVehicleRaycaster {
  public:
    BareWheelRays(btDynamicsWorld& world, const btRigidBody& chassis) : world_(world), chassis_(chassis) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        struct Callback : btCollisionWorld::ClosestRayResultCallback {
            const btCollisionObject* skip;
            Callback(const btVector3& f, const btVector3& t, const btCollisionObject* s)
                : ClosestRayResultCallback(f, t), skip(s) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                return obj != skip && obj->hasContactResponse() &&
                       ClosestRayResultCallback::needsCollision(proxy);
            }
        } cb(from, to, &chassis_);
        const btBroadphaseProxy* own = chassis_.getBroadphaseHandle();
        cb.m_collisionFilterGroup = own ? own->m_collisionFilterGroup : btBroadphaseProxy::DefaultFilter;
        cb.m_collisionFilterMask = own ? own->m_collisionFilterMask : btBroadphaseProxy::AllFilter;
        world_.rayTest(from, to, cb);
        if (!cb.hasHit()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.fuzzyZero() ? btVector3(0, 1, 0)
                                                                   : cb.m_hitNormalWorld.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btCollisionObject*>(cb.m_collisionObject);
    }

  private:
    btDynamicsWorld& world_;
    const btRigidBody& chassis_;
};

// Filter bits first; then no pairs between two static objects and none inside one body (a body's
// trigger and its own solid parts). The user index names the body an object belongs to.
class BarePairFilter : public btOverlapFilterCallback {
  public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0)
            return false;
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        if (o0->isStaticObject() && o1->isStaticObject()) return false;
        return o0->getUserIndex() != o1->getUserIndex();
    }
};

struct BareLevel {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    BarePairFilter filter;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::unique_ptr<btVehicleRaycaster>> rays;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    struct Follower {
        btCollisionObject* object;
        const btRigidBody* body;
        btTransform offset;  // from the body's Bullet transform
    };
    std::vector<Follower> followers;
    struct Kinematic {
        btRigidBody* body = nullptr;
        btVector3 com{0, 0, 0};
    };
    std::vector<Kinematic> kinematic;  // beside Recording::kinematic_ids
    const btRigidBody* truck = nullptr;
    const FixedStep* step_drive = nullptr;
    float substep = 1.0f / 60.0f;

    BareLevel(bullet::BulletWorld& bw, const Recording& rec, const btRigidBody* engine_truck) {
        substep = bw.substep();
        world.setGravity(bw.dynamics().getGravity());
        world.setForceUpdateAllAabbs(false);
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        world.setInternalTickCallback(&BareLevel::pre_tick, this, true);
        std::unordered_map<const btCollisionObject*, btRigidBody*> copies;
        std::unordered_map<const bullet::BodyRec*, int> body_index;
        std::unordered_map<BodyId, Kinematic> kinematic_by_id;
        const btCollisionObjectArray& objs = bw.dynamics().getCollisionObjectArray();
        for (int i = 0; i < objs.size(); ++i) {
            const btCollisionObject* o = objs[i];
            const bullet::BodyRec* owner = nullptr;
            if (o->getUserIndex() == bullet::kBodyObject)
                owner = static_cast<const bullet::BodyRec*>(o->getUserPointer());
            else if (o->getUserIndex() == bullet::kSatelliteObject)
                owner = static_cast<const bullet::ColliderRec*>(o->getUserPointer())->body;
            const int index = owner ? body_index.try_emplace(owner, int(body_index.size()) + 1).first->second
                                    : -1 - i;
            const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
            const int group = proxy->m_collisionFilterGroup, mask = proxy->m_collisionFilterMask;
            if (const btRigidBody* rb = btRigidBody::upcast(o)) {
                const btScalar mass = rb->getInvMass() > 0 ? 1 / rb->getInvMass() : 0;
                btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr,
                                                              const_cast<btCollisionShape*>(rb->getCollisionShape()),
                                                              rb->getLocalInertia());
                info.m_linearDamping = rb->getLinearDamping();
                info.m_angularDamping = rb->getAngularDamping();
                info.m_friction = rb->getFriction();
                info.m_rollingFriction = rb->getRollingFriction();
                info.m_spinningFriction = rb->getSpinningFriction();
                info.m_restitution = rb->getRestitution();
                info.m_linearSleepingThreshold = rb->getLinearSleepingThreshold();
                info.m_angularSleepingThreshold = rb->getAngularSleepingThreshold();
                auto copy = std::make_unique<btRigidBody>(info);
                copy->setCollisionFlags(rb->getCollisionFlags());
                copy->setFlags(rb->getFlags());
                copy->setWorldTransform(rb->getWorldTransform());
                copy->setInterpolationWorldTransform(rb->getInterpolationWorldTransform());
                copy->setLinearFactor(rb->getLinearFactor());
                copy->setAngularFactor(rb->getAngularFactor());
                copy->setLinearVelocity(rb->getLinearVelocity());
                copy->setAngularVelocity(rb->getAngularVelocity());
                copy->setInterpolationLinearVelocity(rb->getInterpolationLinearVelocity());
                copy->setInterpolationAngularVelocity(rb->getInterpolationAngularVelocity());
                copy->setCcdMotionThreshold(rb->getCcdMotionThreshold());
                copy->setCcdSweptSphereRadius(rb->getCcdSweptSphereRadius());
                copy->setContactProcessingThreshold(rb->getContactProcessingThreshold());
                copy->setUserIndex(index);
                world.addRigidBody(copy.get(), group, mask);
                copy->setGravity(rb->getGravity());
                copy->forceActivationState(rb->getActivationState());
                copy->setDeactivationTime(rb->getDeactivationTime());
                copies[o] = copy.get();
                if (owner && owner->type == BodyType::Kinematic)
                    kinematic_by_id[owner->id] = {copy.get(), btVector3(owner->built_com.x, owner->built_com.y,
                                                                         owner->built_com.z)};
                objects.push_back(std::move(copy));
            } else {
                auto copy = std::make_unique<btCollisionObject>();
                copy->setCollisionShape(const_cast<btCollisionShape*>(o->getCollisionShape()));
                copy->setWorldTransform(o->getWorldTransform());
                copy->setCollisionFlags(o->getCollisionFlags());
                copy->setFriction(o->getFriction());
                copy->setRestitution(o->getRestitution());
                copy->setContactProcessingThreshold(o->getContactProcessingThreshold());
                copy->setUserIndex(index);
                copy->forceActivationState(o->getActivationState());
                world.addCollisionObject(copy.get(), group, mask);
                objects.push_back(std::move(copy));
            }
        }
        // Triggers riding on moving bodies (their bodies' copies exist now).
        for (int i = 0; i < objs.size(); ++i) {
            const btCollisionObject* o = objs[i];
            if (o->getUserIndex() != bullet::kSatelliteObject) continue;
            const bullet::BodyRec* owner = static_cast<const bullet::ColliderRec*>(o->getUserPointer())->body;
            if (!owner->moving() || !owner->rb_in_world) continue;
            auto it = copies.find(owner->rb.get());
            if (it == copies.end()) continue;
            followers.push_back({objects[std::size_t(i)].get(), it->second,
                                 owner->rb->getWorldTransform().inverse() * o->getWorldTransform()});
        }
        for (BodyId id : rec.kinematic_ids) kinematic.push_back(kinematic_by_id[id]);
        for (bullet::VehicleRec* v : bw.vehicles()) {
            auto it = copies.find(v->chassis->rb.get());
            if (it == copies.end()) continue;  // its chassis is out of the world
            auto ray = std::make_unique<BareWheelRays>(world, *it->second);
            btRaycastVehicle::btVehicleTuning tuning;
            auto copy = std::make_unique<btRaycastVehicle>(tuning, it->second, ray.get());
            copy->setCoordinateSystem(0, 1, 2);
            const btRaycastVehicle& from = *v->vehicle;
            for (int w = 0; w < from.getNumWheels(); ++w) {
                const btWheelInfo& info = from.getWheelInfo(w);
                copy->addWheel(info.m_chassisConnectionPointCS, info.m_wheelDirectionCS, info.m_wheelAxleCS,
                               info.m_suspensionRestLength1, info.m_wheelsRadius, tuning, info.m_bIsFrontWheel);
                copy->getWheelInfo(w) = info;  // its state as well: suspension, spin, contact
            }
            if (v->chassis->rb.get() == engine_truck) truck = it->second;
            rays.push_back(std::move(ray));
            vehicles.push_back(std::move(copy));
        }
    }
    ~BareLevel() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }

    static void pre_tick(btDynamicsWorld* w, btScalar dt) {
        auto* self = static_cast<BareLevel*>(w->getWorldUserInfo());
        for (std::size_t k = 0; k < self->vehicles.size(); ++k) {
            btRaycastVehicle& v = *self->vehicles[k];
            if (!v.getRigidBody()->isActive()) continue;
            if (self->step_drive && k < self->step_drive->vehicles.size()) {
                const std::vector<WheelDrive>& wheels = self->step_drive->vehicles[k];
                for (int i = 0; i < v.getNumWheels() && i < int(wheels.size()); ++i) {
                    btWheelInfo& info = v.getWheelInfo(i);
                    info.m_engineForce = wheels[std::size_t(i)].engine_force;
                    info.m_brake = wheels[std::size_t(i)].brake;
                    info.m_steering = wheels[std::size_t(i)].steering;
                }
            }
            v.updateVehicle(dt);
        }
        for (const Follower& f : self->followers) f.object->setWorldTransform(f.body->getWorldTransform() * f.offset);
    }

    void fixed_step(const FixedStep& s, float dt) {
        for (std::size_t k = 0; k < kinematic.size() && k < s.kinematic.size(); ++k) {
            btRigidBody* rb = kinematic[k].body;
            if (!rb) continue;
            const Pose& p = s.kinematic[k];
            const btTransform origin(btQuaternion(p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w),
                                     btVector3(p.position.x, p.position.y, p.position.z));
            const btTransform t = origin * btTransform(btQuaternion::getIdentity(), kinematic[k].com);
            rb->setWorldTransform(t);
            rb->setInterpolationWorldTransform(t);
        }
        step_drive = &s;
        const int n = std::clamp(int(std::ceil(dt / substep - 1e-3f)), 1, 16);
        for (int i = 0; i < n; ++i) world.stepSimulation(dt / float(n), 0);
    }

    // The minute as the recording drives it.
    void play(const Recording& rec) {
        // The engine's world installs Bullet's global compound-pair hooks for its layers; bare Bullet
        // runs without them.
        auto* const child_hook = gCompoundChildShapePairCallback;
        auto* const compound_hook = gCompoundCompoundChildShapePairCallback;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
        const float dt = float(game_time().fixed_delta_time);
        std::size_t s = 0;
        for (int steps : rec.steps_per_frame)
            for (int k = 0; k < steps && s < rec.steps.size(); ++k) fixed_step(rec.steps[s++], dt);
        gCompoundChildShapePairCallback = child_hook;
        gCompoundCompoundChildShapePairCallback = compound_hook;
    }
};

// The autopilot's own work over the minute: the same route requests at the same frames and the control
// law fed the truck's state of every frame, on the live navigation mesh.
int replay_autopilot(const Autopilot& ap, AutopilotDriver driver, const Recording& rec) {
    int checksum = 0;
    for (const AutopilotFrame& f : rec.autopilot) {
        if (f.planned) {
            std::vector<Vec3> corners = ap.planned_route(f.from, f.to);
            if (corners.size() >= 2 || driver.route().empty()) driver.set_route(std::move(corners));
        }
        const DriveControls c = driver.update(f.truck, f.dt);
        checksum += c.throttle > 0 ? 1 : 0;
    }
    return checksum;
}

void BM_LevelMinuteEngineOverBare(benchmark::State& state) {
    const int level = int(state.range(0));
    LevelRun run;
    Recording rec;
    if (!run.start(level) || !record_minute(run, &rec)) {
        state.SkipWithError("the level's minute could not be recorded");
        return;
    }
    double engine_s = 0, bare_s = 0, autopilot_s = 0, drift = 0;
    bool same_run = true;
    for (auto _ : state) {
        if (!run.start(level)) {
            state.SkipWithError("the autopilot never took the level's truck");
            return;
        }
        Engine& engine = run.engine();
        bullet::BulletWorld* bw = bullet_world(engine);
        Autopilot* ap = run.autopilot();
        const btRigidBody* chassis = truck_chassis(engine, *ap);
        {
            BareLevel bare(*bw, rec, chassis);
            const double t0 = cpu_seconds();
            bare.play(rec);
            bare_s += cpu_seconds() - t0;
            if (bare.truck) drift += double(
                (bare.truck->getWorldTransform().getOrigin() -
                 btVector3(rec.truck_end.x, rec.truck_end.y, rec.truck_end.z)).length());
        }
        // The driver as it stands at the start of the minute, route and all.
        AutopilotDriver driver = ap->driver();
        double t0 = cpu_seconds();
        benchmark::DoNotOptimize(replay_autopilot(*ap, std::move(driver), rec));
        autopilot_s += cpu_seconds() - t0;

        perf_control("enable");
        t0 = cpu_seconds();
        for (int i = 0; i < kMinute; ++i) run.frame();
        const double s = cpu_seconds() - t0;
        perf_control("disable");
        state.SetIterationTime(s);
        engine_s += s;
        if (chassis) {
            const btVector3 p = chassis->getWorldTransform().getOrigin();
            same_run = same_run && p == btVector3(rec.truck_end.x, rec.truck_end.y, rec.truck_end.z);
        }
    }
    const double n = double(state.iterations());
    state.counters["bare_ms"] = 1e3 * bare_s / n;
    state.counters["autopilot_ms"] = 1e3 * autopilot_s / n;
    state.counters["ratio"] = engine_s / (bare_s + autopilot_s);
    state.counters["x_realtime"] = 60.0 * n / engine_s;
    state.counters["drift_m"] = drift / n;
    // 1: every timed run ended where the recorded one did, to the bit (the driving replayed is its own).
    state.counters["same_run"] = same_run ? 1 : 0;
}
BENCHMARK(BM_LevelMinuteEngineOverBare)
    ->ArgName("level")
    ->Arg(1)
    ->Arg(5)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rv::bench

BENCHMARK_MAIN();
