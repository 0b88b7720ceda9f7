// One 1/60 s step of a 1.5 km city (about 2,000 static buildings beside a road grid on a ground slab)
// with six raycast trucks driving its streets: once built with bare Bullet calls, once through
// PhysicsWorld. The engine's step (events, guards, triggers) should cost at most a quarter more.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/physics_world.hpp"
#include "vehicle/truck_defaults.hpp"

namespace rv {
namespace {

// Both versions advance by this same step, so an iteration of either benchmark times 1/60 s of
// simulated driving.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kHalfCity = 750.0f;
constexpr float kPitch = 33.0f;  // one block: a 21 m building and a 12 m road
constexpr int kBlocks = 45;
constexpr int kTrucks = 6;
constexpr float kCruiseKmh = 50.0f;

// Both cities are built from this list. The fixed seed gives the same heights on each call, so the
// two benchmarks collide with identical geometry.
std::vector<StaticBox> city_buildings() {
    std::vector<StaticBox> boxes;
    std::uint32_t seed = 12345;
    for (int i = 0; i < kBlocks; ++i)
        for (int j = 0; j < kBlocks; ++j) {
            seed = seed * 1664525u + 1013904223u;
            // Bits 8 to 15 of the seed give 0 to 255, scaled to a height of 6 to 40 m; 128 gives
            // about 23.1 m.
            const float height = 6.0f + static_cast<float>(seed >> 8 & 0xff) / 255.0f * 34.0f;
            // The box is centred in its block and lifted by half its height, so its base rests on
            // y = 0. Block 0 is centred at -733.5.
            const Vec3 center(-kHalfCity + kPitch * (i + 0.5f), height * 0.5f,
                              -kHalfCity + kPitch * (j + 0.5f));
            boxes.push_back(StaticBox{center, Vec3(10.5f, height * 0.5f, 10.5f), {}});
        }
    return boxes;
}

// Truck k drives north on its own street, spread out along it.
Vec3 truck_start(int k) {
    // A whole multiple of the pitch falls on a block edge, which is the middle of a 12 m road.
    // Truck 0 gets x = -585, between walls at -591 and -579.
    return Vec3(-kHalfCity + kPitch * (5 + 6 * k), 2.0f, -600.0f + 50.0f * k);
}

// ---------------------------------------------------------------- bare Bullet

struct BareCity {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Members are constructed in declaration order, so the four parts whose addresses the world
    // takes must stay declared above it.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

    BareCity() {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Bullet then refreshes bounding boxes for active bodies only, so the static city is not
        // revisited on every step.
        world.setForceUpdateAllAabbs(false);
        add_static(std::make_unique<btBoxShape>(btVector3(kHalfCity + 50, 0.5f, kHalfCity + 50)),
                   btVector3(0, -0.5f, 0));
        // All buildings become children of one static body. The first argument turns on the
        // compound's own bounding-box tree, so a query need not test all 2,025 boxes.
        auto city = std::make_unique<btCompoundShape>(true, kBlocks * kBlocks);
        std::vector<std::unique_ptr<btCollisionShape>> boxes;
        for (const StaticBox& b : city_buildings()) {
            auto box =
                std::make_unique<btBoxShape>(btVector3(b.half_extents.x, b.half_extents.y, b.half_extents.z));
            city->addChildShape(
                btTransform(btQuaternion::getIdentity(), btVector3(b.center.x, b.center.y, b.center.z)),
                box.get());
            // The compound holds only a raw pointer to its child, so the box is kept alive here.
            shapes.push_back(std::move(box));
        }
        add_static(std::move(city), btVector3(0, 0, 0));
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
        const TruckTuning t = default_truck();
        for (int k = 0; k < kTrucks; ++k) add_truck(t, truck_start(k));
    }

    void add_static(std::unique_ptr<btCollisionShape> shape, const btVector3& at) {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape.get());
        auto rb = std::make_unique<btRigidBody>(info);
        // Zero mass makes the body static. It is placed before being added because its bounding
        // box is computed on adding and, with forced updates off, is not refreshed each step.
        rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        world.addRigidBody(rb.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(rb));
    }

    void add_truck(const TruckTuning& t, Vec3 at) {
        const Vec3 com = t.body.center_of_mass;
        auto box = std::make_unique<btBoxShape>(
            btVector3(t.chassis.half_extents.x, t.chassis.half_extents.y, t.chassis.half_extents.z));
        auto compound = std::make_unique<btCompoundShape>();
        // A Bullet body's origin is its centre of mass, so the chassis box is shifted by -com to
        // keep its place relative to the truck's own origin.
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(-com.x, -com.y, -com.z)),
                                box.get());
        btVector3 inertia;
        box->calculateLocalInertia(t.body.mass, inertia);
        // Parallel axis theorem: the box's inertia about its own centre is moved to the centre of
        // mass. With com = (0, -0.5, 0), the x and z terms each grow by 0.25 times the mass.
        inertia += btVector3(com.y * com.y + com.z * com.z, com.x * com.x + com.z * com.z,
                             com.x * com.x + com.y * com.y) *
                   t.body.mass;
        btRigidBody::btRigidBodyConstructionInfo info(t.body.mass, nullptr, compound.get(), inertia);
        // Bullet scales velocity by (1 - damping)^dt, so this conversion yields a decay of
        // exp(-drag * dt). A drag of 0.1 becomes a damping of about 0.095.
        info.m_linearDamping = 1.0f - std::exp(-t.body.drag);
        info.m_angularDamping = 1.0f - std::exp(-t.body.angular_drag);
        auto rb = std::make_unique<btRigidBody>(info);
        rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y + com.y, at.z)));
        // A sleeping body would ignore the engine force, since applyEngineForce only stores a
        // value on the wheel and does not wake the body.
        rb->setActivationState(DISABLE_DEACTIVATION);
        // Swept collision starts once a body moves more than 0.5 m in a step, about 108 km/h here.
        // At the 50 km/h cruise a truck moves about 0.23 m.
        rb->setCcdMotionThreshold(0.5f);
        rb->setCcdSweptSphereRadius(1.0f);
        world.addRigidBody(rb.get());
        btRaycastVehicle::btVehicleTuning tuning;
        auto v = std::make_unique<btRaycastVehicle>(tuning, rb.get(), raycaster.get());
        // Right is x, up is y and forward is z, which is why drive() reads basis column 2 as the
        // heading.
        v->setCoordinateSystem(0, 1, 2);
        for (const WheelDesc& w : t.vehicle.wheels) {
            // addWheel copies these values into the new wheel, so one tuning object can be
            // refilled for each wheel.
            tuning.m_suspensionStiffness = w.suspension_stiffness;
            tuning.m_suspensionCompression = w.damping_compression;
            tuning.m_suspensionDamping = w.damping_relaxation;
            // Bullet wants this one in centimetres: 0.3 m becomes 30.
            tuning.m_maxSuspensionTravelCm = w.max_suspension_travel * 100;
            tuning.m_frictionSlip = w.friction_slip;
            tuning.m_maxSuspensionForce = w.max_suspension_force;
            const Vec3 p = w.connection_point - com;
            btWheelInfo& info_w =
                v->addWheel(btVector3(p.x, p.y, p.z), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                            w.suspension_rest_length, w.radius, tuning, w.steerable);
            // Roll influence is not part of the tuning, so it is set on the wheel itself. The
            // reference is used at once because adding another wheel may move the wheel array.
            info_w.m_rollInfluence = w.roll_influence;
        }
        world.addVehicle(v.get());
        shapes.push_back(std::move(box));
        shapes.push_back(std::move(compound));
        bodies.push_back(std::move(rb));
        vehicles.push_back(std::move(v));
    }

    void drive(float max_force) {
        for (auto& v : vehicles) {
            btRigidBody* rb = v->getRigidBody();
            // Signed speed along the truck's own forward axis, so sideways sliding does not count;
            // 10 m/s gives 36 km/h.
            const float kmh =
                rb->getWorldTransform().getBasis().getColumn(2).dot(rb->getLinearVelocity()) * 3.6f;
            // Wheels 2 and 3 share the force equally. At cruise speed or above the force drops to
            // zero and no brake is applied, so speed hovers around the limit.
            for (int w = 2; w < 4; ++w) v->applyEngineForce(kmh < kCruiseKmh ? max_force * 0.5f : 0.0f, w);
            if (rb->getWorldTransform().getOrigin().z() > 700) {
                btTransform t = rb->getWorldTransform();
                // Only z changes; heading and velocity carry over, so the truck continues at speed
                // from the south end.
                t.setOrigin(btVector3(t.getOrigin().x(), t.getOrigin().y(), -700));
                rb->setWorldTransform(t);
            }
        }
    }
};

void BM_CityStepBare(benchmark::State& state) {
    BareCity city;
    const float force = default_truck().max_engine_force;
    // Two simulated seconds run untimed, so the trucks have dropped from their 2 m start height
    // and are moving before measurement begins.
    for (int i = 0; i < 120; ++i) {
        city.drive(force);
        // With the frame time equal to the fixed step and one substep allowed, each call runs
        // exactly one step without leftover time.
        city.world.stepSimulation(kDt, 1, kDt);
    }
    for (auto _ : state) {
        city.drive(force);
        city.world.stepSimulation(kDt, 1, kDt);
    }
    float kmh = 0;
    for (auto& v : city.vehicles) kmh += v->getRigidBody()->getLinearVelocity().length() * 3.6f;
    // Shows whether the trucks really were driving; a figure near zero would mean the timing
    // covers a standing city.
    state.counters["mean_kmh"] = kmh / kTrucks;
}
BENCHMARK(BM_CityStepBare)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// ---------------------------------------------------------------- through PhysicsWorld

struct EngineCity {
    std::unique_ptr<PhysicsWorld> world = make_bullet_world();
    std::vector<TruckHandles> trucks;
    TruckTuning tuning = default_truck();

    EngineCity() {
        BodyDesc g;
        g.type = BodyType::Static;
        // The slab is 1 m thick, so centring it at -0.5 puts its top at y = 0, as in BareCity.
        g.position = Vec3(0, -0.5f, 0);
        const BodyId ground = world->create_body(g);
        world->create_collider(ground, ColliderDesc::box(Vec3(kHalfCity + 50, 0.5f, kHalfCity + 50)));
        world->create_static_batch(city_buildings(), 0, 0);
        for (int k = 0; k < kTrucks; ++k) {
            TruckTuning t = default_truck(Pose{truck_start(k), {}});
            trucks.push_back(spawn_truck(*world, t));
        }
    }

    void drive() {
        for (const TruckHandles& h : trucks) {
            const float kmh = world->vehicle_speed_kmh(h.vehicle);
            // The whole force goes in as one value, whereas BareCity::drive halves it between two
            // wheels itself.
            world->set_vehicle_input(
                h.vehicle, VehicleInput{kmh < kCruiseKmh ? tuning.max_engine_force : 0.0f, 0, 0, false});
            Pose p = world->pose(h.body);
            if (p.position.z > 700) {
                p.position.z = -700;
                // Velocity is read before the pose is set and written back afterwards, so the jump
                // south does not depend on what set_pose does to it.
                const Vec3 v = world->linear_velocity(h.body);
                world->set_pose(h.body, p);
                world->set_linear_velocity(h.body, v);
            }
        }
    }
};

void BM_CityStepEngine(benchmark::State& state) {
    EngineCity city;
    for (int i = 0; i < 120; ++i) {
        city.drive();
        city.world->step(kDt);
        city.world->take_events();
    }
    for (auto _ : state) {
        city.drive();
        city.world->step(kDt);
        // Taking the events stays inside the timed loop, so their cost counts towards the engine's
        // figure.
        benchmark::DoNotOptimize(city.world->take_events());
    }
    float kmh = 0;
    for (const TruckHandles& h : city.trucks) kmh += city.world->vehicle_speed_kmh(h.vehicle);
    state.counters["mean_kmh"] = kmh / kTrucks;
}
BENCHMARK(BM_CityStepEngine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace rv
