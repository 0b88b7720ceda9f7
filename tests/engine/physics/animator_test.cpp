// An animator moving a door: the object eases to its open pose over its duration, in scaled time, and
// its static collider goes along so what rested on it no longer does.
#include "bridge_fixture.hpp"

namespace rv::test {
namespace {

// A hatch 3 m up that slides 6 m to the side when opened, and a box resting on it.
constexpr const char* kHatch = R"(
    {"name": "Hatch", "position": [0, 3, 0], "components": [
        {"type": "Collider", "size": [4, 0.5, 4]},
        {"type": "Animator", "open_offset": [6, 0, 0], "duration": 1}]},
    {"name": "Box", "position": [0, 3.8, 0], "components": [
        {"type": "RigidBody", "mass": 10}, {"type": "Collider"}]})";

TEST_F(BridgeTest, AnOpenedDoorMovesOverItsDurationAndTakesItsColliderAlong) {
    ASSERT_TRUE(load(kHatch));
    run(1.0f);
    EXPECT_NEAR(pos("/Box").y, 3.75f, 0.05f) << "resting on the closed hatch";
    auto& anim = comp<Animator>("/Hatch");
    anim.set_bool("Open", true);
    run(0.5f);
    EXPECT_GT(anim.progress(), 0.4f);
    EXPECT_LT(anim.progress(), 0.6f);
    EXPECT_GT(pos("/Hatch").x, 1.0f);
    EXPECT_LT(pos("/Hatch").x, 5.0f);
    run(0.6f);
    EXPECT_FLOAT_EQ(anim.progress(), 1.0f);
    EXPECT_FLOAT_EQ(pos("/Hatch").x, 6.0f);
    run(1.5f);
    EXPECT_NEAR(pos("/Box").y, 0.5f, 0.1f) << "fell through where the hatch was";
}

TEST_F(BridgeTest, AnAnimatorHoldsItsPoseWhileTheGameIsPausedAndGoesBackWhenClosed) {
    ASSERT_TRUE(load(kHatch));
    engine->frame();
    auto& anim = comp<Animator>("/Hatch");
    anim.set_bool("Open", true);
    run(0.25f);
    const float part = pos("/Hatch").x;
    set_time_scale(0);
    run(1.0f);
    EXPECT_FLOAT_EQ(pos("/Hatch").x, part);
    set_time_scale(1);
    run(1.0f);
    anim.set_bool("Open", false);
    run(1.1f);
    EXPECT_FLOAT_EQ(pos("/Hatch").x, 0.0f);
    EXPECT_FLOAT_EQ(anim.progress(), 0.0f);
}

}  // namespace
}  // namespace rv::test
