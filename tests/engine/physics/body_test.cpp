// Rigid bodies on Bullet: stepping, freezing, drag, centre of mass, teleporting, enabling.
#include <cmath>

#include "physics_fixture.hpp"

namespace rv::test {
namespace {

using BodyTest = PhysicsTest;

// A step of zero length must leave the pose and velocity exactly as they were, even with a force
// pending and gravity on. The comparisons are exact, so any integration at all would fail them.
TEST_F(BodyTest, ZeroDtMovesNothingEvenWithVelocityAndForce) {
    const BodyId b = box(Vec3(0, 5, 0));
    run(0.1f);
    world->set_linear_velocity(b, Vec3(3, 0, 0));
    world->apply_force(b, Vec3(0, 500, 0));
    const Pose before = world->pose(b);
    world->step(0.0f);
    EXPECT_EQ(world->pose(b).position, before.position);
    EXPECT_EQ(world->linear_velocity(b), Vec3(3, 0, 0));
}

TEST_F(BodyTest, FallsUnderGravityAndRestsOnTheGround) {
    const BodyId b = box(Vec3(0, 3, 0));
    run(0.5f);
    // Free fall for 0.5 s covers 0.5 * 9.81 * 0.25 = 1.23 m, so y is about 1.77. Stepwise
    // integration strays a few centimetres from that formula, which the 0.1 tolerance allows for.
    EXPECT_NEAR(world->pose(b).position.y, 3.0f - 0.5f * 9.81f * 0.25f, 0.1f);
    run(2.5f);
    EXPECT_NEAR(world->pose(b).position.y, 0.5f, 0.05f);
}

struct FreezeCase {
    const char* name;
    std::uint32_t flags;
    bool may_fall;   // y may change
    bool may_slide;  // x may change under a sideways push
    bool may_turn;   // rotation may change under a torque
};

class FreezeTest : public PhysicsTest, public ::testing::WithParamInterface<FreezeCase> {};

// Pushes sideways and twists about y on every step while gravity pulls down, then compares the end
// pose with the start. Both outcomes are checked per axis: a frozen one must hold and a free one
// must really move, so flags that lock too much fail as well.
TEST_P(FreezeTest, FrozenAxesHoldUnderGravityForceAndTorque) {
    const FreezeCase& c = GetParam();
    const BodyId b = box(Vec3(0, 5, 0));
    world->set<BodyParam::Freeze>(b, c.flags);
    const Pose start = world->pose(b);
    for (int i = 0; i < 60; ++i) {
        // Applied again before every step because a force lasts for one step only.
        world->apply_force(b, Vec3(50, 0, 0));
        world->apply_torque(b, Vec3(0, 3, 0));
        if (i == 10) world->apply_impulse(b, Vec3(0, 0, 0.5f));
        world->step(kDt);
    }
    const Pose end = world->pose(b);
    // The inverse of the start rotation times the end rotation is the turn between them, and its
    // angle is the total turn about whatever axis.
    const float turned = glm::degrees(glm::angle(glm::inverse(start.rotation) * end.rotation));
    if (c.may_fall)
        EXPECT_LT(end.position.y, 4.0f);
    else
        EXPECT_NEAR(end.position.y, 5.0f, 1e-4f);
    if (c.may_slide)
        EXPECT_GT(end.position.x, 1.0f);
    else
        EXPECT_NEAR(end.position.x, 0.0f, 1e-4f);
    if (c.may_turn)
        EXPECT_GT(turned, 5.0f);
    else
        EXPECT_LT(turned, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Flags, FreezeTest,
                         ::testing::Values(FreezeCase{"all", kFreezeAll, false, false, false},
                                           FreezeCase{"position", kFreezePosition, false, false, true},
                                           FreezeCase{"rotation", kFreezeRotation, true, true, false},
                                           FreezeCase{"heightOnly", kFreezePositionY, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Freezes a body that is already falling at about 4.9 m/s. Its velocity must be cleared, not
// merely hidden, and after release it must start falling again: 0.5 s from rest gives about 1.2 m,
// well past the 0.5 m asked for.
TEST_F(BodyTest, FreezingAllAxesLaterStopsAFallingBodyWhereItIs) {
    const BodyId b = box(Vec3(0, 10, 0));
    run(0.5f);
    world->set<BodyParam::Freeze>(b, kFreezeAll);
    const Vec3 held = world->pose(b).position;
    run(1.0f);
    EXPECT_NEAR(glm::distance(world->pose(b).position, held), 0.0f, 1e-4f);
    EXPECT_EQ(world->linear_velocity(b), Vec3(0));
    world->set<BodyParam::Freeze>(b, 0);
    run(0.5f);
    EXPECT_LT(world->pose(b).position.y, held.y - 0.5f);
}

struct DragCase {
    float drag;
    float speed_after_one_second;  // from 10 m/s without gravity: 10 e^-drag
};

class DragTest : public PhysicsTest, public ::testing::WithParamInterface<DragCase> {};

// Gravity is off because the length of the whole velocity is measured, and falling would add to
// it. The start at y = 20 keeps the box clear of ground friction.
TEST_P(DragTest, SpeedFallsByEToTheMinusDragPerSecond) {
    const BodyId b = box(Vec3(0, 20, 0));
    world->set<BodyParam::UseGravity>(b, false);
    world->set<BodyParam::Drag>(b, GetParam().drag);
    world->set_linear_velocity(b, Vec3(10, 0, 0));
    run(1.0f);
    const float expected = GetParam().speed_after_one_second;
    // A fixed part plus a share of the expected speed: 0.7 m/s for no drag, about 0.38 for 3.679
    // and 0.2 for zero. The fixed part keeps the last case from demanding an exact stop.
    EXPECT_NEAR(glm::length(world->linear_velocity(b)), expected, 0.02f * 10.0f + 0.05f * expected);
}

INSTANTIATE_TEST_SUITE_P(Drags, DragTest,
                         ::testing::Values(DragCase{0.0f, 10.0f}, DragCase{1.0f, 3.679f},
                                           DragCase{10.0f, 0.0f}));

// With drag 10 alone, a body at 8 m/s covers at most about 8 / 10 = 0.8 m before it stops, hence
// the 1 m limit. The second box slides 5 m to the side as the undamped comparison.
TEST_F(BodyTest, DragSetWhileMovingBrakesASlidingBody) {
    const BodyId slow = box(Vec3(0, 0.5f, 0));
    const BodyId free = box(Vec3(0, 0.5f, 5));
    run(0.5f);
    for (BodyId b : {slow, free}) world->set_linear_velocity(b, Vec3(8, 0, 0));
    world->set<BodyParam::Drag>(slow, 10.0f);
    run(1.0f);
    EXPECT_LT(world->pose(slow).position.x, 1.0f);
    EXPECT_GT(world->pose(free).position.x, world->pose(slow).position.x + 1.0f);
    EXPECT_FLOAT_EQ(world->get<BodyParam::Drag>(slow), 10.0f);
}

// A 4 m tall post standing on one edge at 20 degrees: with its centre of mass at its middle it falls
// over; with the centre of mass 0.2 m above its base it rocks back upright.
struct TipCase {
    const char* name;
    // Offset from the middle of the post in its own axes. The base is at y = -2, so -1.8 puts the
    // centre 0.2 m above it.
    Vec3 com;
    // True sets the centre after a first step instead of in the body description, to cover
    // changing it on a live body.
    bool set_later;
    bool stays_up;
};

class TippingTest : public PhysicsTest, public ::testing::WithParamInterface<TipCase> {};

// The post tips over once its centre of mass passes beyond the edge it stands on, which is 0.5 m
// from its axis. At 20 degrees a centre h above the base leans by h * 0.364: 0.73 m for the
// middle, so it falls, but 0.07 m for the low one, so it rocks back.
TEST_P(TippingTest, CentreOfMassDecidesWhetherATiltedPostFalls) {
    const TipCase& c = GetParam();
    BodyDesc d;
    d.mass = 50;
    // The lowest edge of the tilted post lies 2 * cos 20 + 0.5 * sin 20 = 2.05 m below its centre,
    // so it starts about 1 cm above the ground.
    d.position = Vec3(0, 2.06f, 0);
    d.rotation = glm::angleAxis(glm::radians(20.0f), Vec3(0, 0, 1));
    if (!c.set_later) d.center_of_mass = c.com;
    const BodyId post = world->create_body(d);
    world->create_collider(post, ColliderDesc::box(Vec3(0.5f, 2.0f, 0.5f)));
    if (c.set_later) {
        world->step(kDt);
        const Pose before = world->pose(post);
        world->set<BodyParam::CenterOfMass>(post, c.com);
        // Moving the centre of mass must not shift the pose that callers see, as that is the
        // body's origin and not its centre of mass.
        EXPECT_NEAR(glm::distance(world->pose(post).position, before.position), 0.0f, 1e-4f);
    }
    float worst = 0;
    for (int i = 0; i < 8 * 60; ++i) {
        world->step(kDt);
        // Keeps the largest tilt of the whole run, since a post that swung far over and came back
        // would look fine at the end.
        worst = std::max(worst, up_tilt_degrees(world->pose(post).rotation));
    }
    const float tilt = up_tilt_degrees(world->pose(post).rotation);
    if (c.stays_up) {
        EXPECT_LT(worst, 20.5f) << "it rocks back, never further over";
        EXPECT_LT(tilt, 5.0f);
    } else {
        EXPECT_GT(tilt, 60.0f);
    }
    EXPECT_EQ(world->get<BodyParam::CenterOfMass>(post), c.com);
}

INSTANTIATE_TEST_SUITE_P(Centres, TippingTest,
                         ::testing::Values(TipCase{"middle", Vec3(0), false, false},
                                           TipCase{"low", Vec3(0, -1.8f, 0), false, true},
                                           TipCase{"lowSetAtRunTime", Vec3(0, -1.8f, 0), true, true},
                                           TipCase{"highSetAtRunTime", Vec3(0, 1.5f, 0), true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyTest, TeleportPlacesExactlyAndClearsVelocities) {
    const BodyId b = box(Vec3(0, 10, 0));
    // Spin, together with the fall during the run, gives the teleport non-zero velocities to
    // clear.
    world->set_angular_velocity(b, Vec3(0, 4, 0));
    run(0.5f);
    const Pose target{Vec3(20, 3, -4), yaw_degrees(90)};
    world->set_pose(b, target);
    EXPECT_EQ(world->linear_velocity(b), Vec3(0));
    EXPECT_EQ(world->angular_velocity(b), Vec3(0));
    const Pose p = world->pose(b);
    EXPECT_NEAR(glm::distance(p.position, target.position), 0.0f, 1e-5f);
    // A quaternion and its negative are the same rotation, so only the size of the dot product
    // counts. Above 0.99999 means within about half a degree.
    EXPECT_GT(std::fabs(glm::dot(p.rotation, target.rotation)), 0.99999f);
}

// Mixing up the origin and the centre of mass would put the body about 1.1 m off, the length of
// the offset. The 1 cm tolerance only leaves room for one step of falling.
TEST_F(BodyTest, TeleportKeepsTheOriginWithAnOffsetCentreOfMass) {
    BodyDesc d;
    d.center_of_mass = Vec3(0, -1, 0.5f);
    const BodyId b = world->create_body(d);
    world->create_collider(b, ColliderDesc::box(Vec3(1)));
    world->set_pose(b, Pose{Vec3(5, 6, 7), yaw_degrees(45)});
    world->step(kDt);
    EXPECT_NEAR(glm::distance(world->pose(b).position, Vec3(5, 6, 7)), 0.0f, 0.01f);
}

// Disables the lower of two stacked boxes, lets the upper one fall through its place, then moves
// the disabled box above and enables it again.
TEST_F(BodyTest, DisabledBodyLeavesTheWorldAndComesBackWhereItWas) {
    ColliderId c_low = 0;
    const BodyId low = box(Vec3(0, 0.5f, 0), Vec3(0.5f), 1.0f, &c_low);
    const BodyId high = box(Vec3(0, 3, 0));
    run(0.2f);
    world->set<BodyParam::Enabled>(low, false);
    EXPECT_FALSE(world->get<BodyParam::Enabled>(low));
    run(1.5f);
    // The upper box fell through the place of the disabled one onto the ground.
    EXPECT_NEAR(world->pose(high).position.y, 0.5f, 0.05f);
    EXPECT_NEAR(world->pose(low).position.y, 0.5f, 0.01f);
    // A pose set while the body is out of the world must be kept and used when it returns.
    world->set_pose(low, Pose{Vec3(0, 4, 0), {}});
    world->set<BodyParam::Enabled>(low, true);
    run(1.5f);
    // The other box rests with its top at y = 1, so this one settles with its centre half a metre
    // higher.
    EXPECT_NEAR(world->pose(low).position.y, 1.5f, 0.05f);  // now it lands on the other box
}

TEST_F(BodyTest, MassDecidesTheSpeedAnImpulseGives) {
    const BodyId b = box(Vec3(0, 20, 0), Vec3(0.5f), 2.0f);
    world->set<BodyParam::UseGravity>(b, false);
    world->apply_impulse(b, Vec3(10, 0, 0));
    // 10 N s on 2 kg gives 5 m/s at once, without a step in between.
    EXPECT_NEAR(world->linear_velocity(b).x, 5.0f, 1e-4f);
    world->set<BodyParam::Mass>(b, 5.0f);
    world->apply_impulse(b, Vec3(10, 0, 0));
    // Changing the mass keeps the velocity already there: 5 m/s plus 10 / 5 = 2 m/s more.
    EXPECT_NEAR(world->linear_velocity(b).x, 7.0f, 1e-4f);
    EXPECT_FLOAT_EQ(world->get<BodyParam::Mass>(b), 5.0f);
}

TEST_F(BodyTest, ForceActsForTheWholeStepAcrossSubsteps) {
    world->set_substep(1.0f / 240.0f);
    const BodyId b = box(Vec3(0, 20, 0), Vec3(0.5f), 2.0f);
    world->set<BodyParam::UseGravity>(b, false);
    world->apply_force(b, Vec3(120, 0, 0));
    world->step(kDt);
    // The speed must not depend on how finely the step is divided. With kDt at 1/60 s the result
    // is 1 m/s over four substeps, while a force dropped after the first substep would give only
    // 0.25.
    EXPECT_NEAR(world->linear_velocity(b).x, 120.0f / 2.0f * kDt, 1e-4f);
    world->step(kDt);  // forces last one step only
    EXPECT_NEAR(world->linear_velocity(b).x, 120.0f / 2.0f * kDt, 1e-4f);
}

TEST_F(BodyTest, KinematicBodyHoldsStillAndCarriesADynamicOne) {
    BodyDesc d;
    d.type = BodyType::Kinematic;
    d.position = Vec3(0, 2, 0);
    const BodyId shelf = world->create_body(d);
    world->create_collider(shelf, ColliderDesc::box(Vec3(2, 0.25f, 2)));
    const BodyId b = box(Vec3(0, 3, 0));
    run(1.5f);
    EXPECT_NEAR(world->pose(shelf).position.y, 2.0f, 1e-5f);
    // The shelf's top is at 2 + 0.25 and the box's centre 0.5 above that, so it rests at 2.75
    // while the shelf itself ignores gravity and the load.
    EXPECT_NEAR(world->pose(b).position.y, 2.75f, 0.05f);
}

TEST_F(BodyTest, ABodyAtRestFallsAsleepAndWakesWhenPushed) {
    const BodyId b = box(Vec3(0, 0.5f, 0));
    run(4.0f);
    EXPECT_TRUE(world->is_sleeping(b));
    world->apply_impulse(b, Vec3(3, 0, 0));
    // The impulse itself must wake the body, before any step runs; otherwise a push on a sleeping
    // body could be lost.
    EXPECT_FALSE(world->is_sleeping(b));
    run(0.2f);
    EXPECT_GT(world->pose(b).position.x, 0.2f);
}

}  // namespace
}  // namespace rv::test
