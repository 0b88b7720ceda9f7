// Drawing between fixed steps: in a window a dynamic body's pose is read between its last two steps by
// the engine's leftover fraction of a step; headless runs always keep the last step's pose.
#include "bridge_fixture.hpp"

namespace rv::test {
namespace {

class InterpolationTest : public BridgeTest {
  protected:
    // A frictionless box gliding at 10 m/s along x, a kinematic one beside it.
    void start(bool headless) {
        bridge.reset();
        EngineOptions o;
        o.headless = headless;
        engine = std::make_unique<Engine>(o);
        bridge = std::make_unique<PhysicsBridge>(*engine, make_bullet_world());
        ASSERT_TRUE(load(R"({"name": "Box", "position": [0, 5, 0], "components": [
                {"type": "RigidBody", "use_gravity": false}, {"type": "Collider"}]},
            {"name": "Lift", "position": [0, 5, 10], "components": [
                {"type": "RigidBody", "is_kinematic": true}, {"type": "Collider"}]})"));
        run(0.1f);
        bridge->set_velocity(comp<RigidBody>("/Box"), Vec3(10, 0, 0));
        run(0.1f);
    }
    bool lookup(const std::string& path, Vec3* p) {
        Quat q;
        return engine->interpolated_pose(obj(path), p, &q);
    }
};

TEST_F(InterpolationTest, WindowDrawsHalfwayBetweenTheLastTwoStepsAtHalfAStepLeft) {
    start(false);
    const Vec3 before = pos("/Box");
    engine->frame(1.5f / 60.0f);  // one step, half a step left over
    const Vec3 after = pos("/Box");
    ASSERT_GT(after.x - before.x, 0.1f);
    EXPECT_NEAR(engine->physics_alpha(), 0.5f, 1e-3f);
    Vec3 p;
    Quat q;
    ASSERT_TRUE(engine->interpolated_pose(obj("/Box"), &p, &q));
    EXPECT_NEAR(p.x, (before.x + after.x) / 2, 1e-3f);
    EXPECT_NEAR(p.y, after.y, 1e-4f);
    EXPECT_NEAR(std::abs(glm::dot(q, obj("/Box").transform().rotation())), 1.0f, 1e-5f);

    // The rest of the step arrives: the next step starts from where the last one ended.
    engine->frame(0.5f / 60.0f);
    EXPECT_NEAR(engine->physics_alpha(), 0.0f, 1e-3f);
    ASSERT_TRUE(lookup("/Box", &p));
    EXPECT_NEAR(p.x, after.x, 1e-3f);
}

TEST_F(InterpolationTest, HandMovedKinematicAndHeadlessBodiesKeepTheirOwnPose) {
    start(false);
    engine->frame(1.5f / 60.0f);
    Vec3 p;
    EXPECT_FALSE(lookup("/Lift", &p));
    EXPECT_FALSE(lookup("/Ground", &p));
    obj("/Box").transform().set_position(Vec3(50, 5, 0));  // a teleport after the step
    EXPECT_FALSE(lookup("/Box", &p));

    start(true);
    engine->frame(1.5f / 60.0f);
    EXPECT_NEAR(engine->physics_alpha(), 0.5f, 1e-3f);
    EXPECT_FALSE(lookup("/Box", &p));
}

}  // namespace
}  // namespace rv::test
