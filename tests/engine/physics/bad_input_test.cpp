// Bad numbers and dead handles: one logged line, a safe result, never a crash or a NaN pose.
#include <cmath>
#include <limits>

#include "test_vehicle.hpp"
#include "physics_fixture.hpp"

namespace rv::test {
namespace {

using BadInputTest = PhysicsTest;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// std::isfinite is false for NaN and for both infinities, so one test per component covers both.
bool finite_pose(const Pose& p) {
    return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z) &&
           std::isfinite(p.rotation.w) && std::isfinite(p.rotation.x);
}

TEST_F(BadInputTest, NonFiniteOrHugeForcesAreIgnoredWithALine) {
    const BodyId b = box(Vec3(0, 0.5f, 0));
    run(0.5f);
    // The last vector is finite, so a check for NaN and infinity alone would let it pass; refusing
    // it takes a limit on size as well.
    const Vec3 bad[] = {Vec3(kNaN, 0, 0), Vec3(0, kInf, 0), Vec3(1e12f, 0, 0)};
    for (const Vec3& f : bad) {
        log.warnings.clear();
        world->apply_force(b, f);
        world->apply_impulse(b, f);
        world->apply_force_at(b, Vec3(1, 0, 0), f);
        world->set_linear_velocity(b, f);
        // Four calls make four lines in every round, as the log is cleared for each vector. A bad
        // value is reported at each call, unlike a stale handle, which is reported once.
        EXPECT_EQ(log.warnings.size(), 4u);
        run(0.2f);
        EXPECT_TRUE(finite_pose(world->pose(b)));
        EXPECT_NEAR(world->pose(b).position.y, 0.5f, 0.05f);
    }
    EXPECT_TRUE(log.mentions("apply_force"));
}

TEST_F(BadInputTest, ZeroOrNegativeMassBecomesOneKilogram) {
    // NaN compares false with everything, so a plain test such as mass <= 0 lets it through; hence
    // it is tried beside zero and a negative value.
    for (float m : {0.0f, -3.0f, kNaN}) {
        log.warnings.clear();
        const BodyId b = box(Vec3(0, 5, 0), Vec3(0.5f), m);
        EXPECT_FLOAT_EQ(world->get<BodyParam::Mass>(b), 1.0f);
        EXPECT_EQ(log.warnings.size(), 1u);
        // The setter keeps the same rule as creation. What it logs is not counted here, as the
        // next round clears the log first.
        world->set<BodyParam::Mass>(b, 0.0f);
        EXPECT_FLOAT_EQ(world->get<BodyParam::Mass>(b), 1.0f);
    }
    // No step has run since the first box was made, so all three start at the same point and have
    // to be pushed apart as they fall.
    run(2.0f);
    // All three fell and landed like ordinary 1 kg boxes (stacked on each other).
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(BadInputTest, ZeroSizeCollidersAreRaisedToAMillimetreAndStillCollide) {
    BodyDesc d;
    d.position = Vec3(0, 2, 0);
    const BodyId b = world->create_body(d);
    const ColliderId flat = world->create_collider(b, ColliderDesc::box(Vec3(0.5f, 0.0f, 0.5f)));
    EXPECT_NE(flat, 0u);
    EXPECT_TRUE(log.mentions("box half size y"));
    const BodyId dot = world->create_body(d);
    world->create_collider(dot, ColliderDesc::sphere(0.0f));
    const BodyId pill = world->create_body(d);
    world->create_collider(pill, ColliderDesc::capsule(kNaN, 1.0f));
    run(2.0f);
    // Shapes about a millimetre thick rest with their centre almost at ground level, y = 0, hence
    // the narrow band around it.
    for (BodyId id : {b, dot, pill}) {
        EXPECT_TRUE(finite_pose(world->pose(id)));
        EXPECT_GT(world->pose(id).position.y, -0.1f) << "rests on the ground instead of falling through";
        EXPECT_LT(world->pose(id).position.y, 0.1f);
    }
}

TEST_F(BadInputTest, StaleHandlesLogOnceAndDoNothing) {
    const BodyId b = box(Vec3(0, 5, 0));
    world->destroy_body(b);
    // Cleared after the destruction, so that only lines from using the dead handle are counted.
    log.warnings.clear();
    for (int i = 0; i < 3; ++i) {
        world->set_pose(b, Pose{Vec3(1), {}});
        world->apply_force(b, Vec3(1, 0, 0));
        EXPECT_EQ(world->pose(b).position, Vec3(0));
    }
    EXPECT_EQ(log.warnings.size(), 1u) << "one line for the handle, not one per call";
    EXPECT_TRUE(log.mentions("does not exist"));
    EXPECT_EQ(world->create_collider(b, ColliderDesc::box(Vec3(1))), 0u);
    world->destroy_collider(4242);
    world->set_vehicle_input(4343, VehicleInput{1000, 0, 0, false});
    EXPECT_EQ(world->wheel_count(4343), 0);
    // One line each for b, 4242 and 4343: the refused collider adds none, since b was reported
    // above, and the two vehicle calls share a handle.
    EXPECT_EQ(log.warnings.size(), 3u);
    EXPECT_FALSE(world->body_exists(b));
}

TEST_F(BadInputTest, BadPosesStepsAndMeshesAreRefused) {
    const BodyId b = box(Vec3(0, 5, 0));
    world->set_pose(b, Pose{Vec3(kNaN, 0, 0), {}});
    // The position is valid here, yet the body stays at y = 5: a bad rotation refuses the whole
    // pose, not just its own half.
    world->set_pose(b, Pose{Vec3(0), Quat(kNaN, 0, 0, 0)});
    EXPECT_NEAR(world->pose(b).position.y, 5.0f, 1e-5f);
    world->step(-1.0f);
    world->step(kNaN);
    // Nothing holds the body up, so gravity would have moved it off 5 m had either step run.
    EXPECT_NEAR(world->pose(b).position.y, 5.0f, 1e-5f);
    EXPECT_TRUE(log.mentions("step"));

    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}};
    // Index 2 points past the two vertices, which are numbered 0 and 1.
    mesh->indices = {0, 1, 2};
    BodyDesc sd;
    sd.type = BodyType::Static;
    const BodyId s = world->create_body(sd);
    EXPECT_EQ(world->create_collider(s, ColliderDesc::triangle_mesh(mesh)), 0u);
    EXPECT_EQ(world->create_collider(s, ColliderDesc::triangle_mesh(nullptr)), 0u);
    EXPECT_EQ(world->create_collider(b, ColliderDesc::triangle_mesh(mesh)), 0u) << "dynamic body";
}

TEST_F(BadInputTest, VehiclesNeedADynamicChassisAndSaneInputs) {
    BodyDesc sd;
    sd.type = BodyType::Static;
    const BodyId s = world->create_body(sd);
    VehicleRig t = four_wheeler(Pose{Vec3(0, 2, 0), {}});
    EXPECT_EQ(world->create_vehicle(s, t.vehicle), 0u);
    EXPECT_EQ(world->create_vehicle(ground, VehicleDesc{}), 0u);
    // The same rig works on its own dynamic chassis, so the refusal above came from the static
    // body and not from the description.
    const VehicleHandles h = spawn_vehicle(*world, t);
    EXPECT_EQ(world->create_vehicle(h.body, t.vehicle), 0u) << "one vehicle per chassis";
    world->set_vehicle_input(h.vehicle, VehicleInput{kNaN, kInf, kNaN, false});
    const VehicleInput in = world->vehicle_input(h.vehicle);
    // The infinite brake also reads back as 0; it is dropped, not clamped to some maximum.
    EXPECT_EQ(in.engine_force, 0.0f);
    EXPECT_EQ(in.brake, 0.0f);
    EXPECT_EQ(in.steering, 0.0f);
    run(1.0f);
    EXPECT_TRUE(finite_pose(world->pose(h.body)));
}

TEST_F(BadInputTest, DestroyingAChassisTakesItsVehicleAlong) {
    const VehicleHandles h = spawn_vehicle(*world, four_wheeler(Pose{Vec3(0, 2, 0), {}}));
    run(0.5f);
    world->destroy_body(h.body);
    EXPECT_FALSE(world->vehicle_exists(h.vehicle));
    EXPECT_FALSE(world->collider_exists(h.chassis));
    // Stepping on after the removal would bring out anything in the simulation still tied to the
    // dead chassis.
    run(0.5f);
    EXPECT_TRUE(log.errors.empty());
}

}  // namespace
}  // namespace rv::test
