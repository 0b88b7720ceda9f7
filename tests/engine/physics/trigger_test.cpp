// Trigger and collision events: one per pair, diffed step to step, exits on destroy and disable, and
// the layer matrix.
#include "physics_fixture.hpp"

namespace rv::test {
namespace {

using TriggerTest = PhysicsTest;
using Ev = PhysicsEventType;

TEST_F(TriggerTest, ABoxRestingInsideATriggerEntersOncePerPair) {
    // The zone spans y 0 to 2, as the second vector holds half extents. The crate's underside
    // starts at 3.5, clear of it, so the enter has to come from the fall and not from the spawn.
    const ColliderId zone = trigger_volume(Vec3(0, 1, 0), Vec3(2, 1, 2));
    ColliderId crate = 0;
    box(Vec3(0, 4, 0), Vec3(0.5f), 1.0f, &crate);
    run(3.0f);  // falls in, lands on the ground inside the zone (four contact points), rests
    EXPECT_EQ(count(Ev::TriggerEnter, zone, crate), 1);
    EXPECT_EQ(count(Ev::TriggerExit, zone, crate), 0);
    const auto enter = std::find_if(events.begin(), events.end(),
                                    [](const PhysicsEvent& e) { return e.type == Ev::TriggerEnter; });
    ASSERT_NE(enter, events.end());
    EXPECT_EQ(enter->a, zone);  // the trigger comes first
    EXPECT_EQ(enter->b, crate);
    EXPECT_EQ(count(Ev::TriggerEnter, ground_collider, crate), 0);
}

// Both boxes hang on one body, 1 m to either side of its origin, so they fall together into a zone
// that reaches 3 m each way. Events go by collider pair and not by body, hence two enters for one
// body.
TEST_F(TriggerTest, EveryColliderOfACompoundEntersOnItsOwn) {
    const ColliderId zone = trigger_volume(Vec3(0, 1, 0), Vec3(3, 1, 3));
    BodyDesc d;
    d.position = Vec3(0, 4, 0);
    const BodyId b = world->create_body(d);
    const ColliderId left = world->create_collider(b, [] {
        auto c = ColliderDesc::box(Vec3(0.5f));
        c.position = Vec3(-1, 0, 0);
        return c;
    }());
    const ColliderId right = world->create_collider(b, [] {
        auto c = ColliderDesc::box(Vec3(0.5f));
        c.position = Vec3(1, 0, 0);
        return c;
    }());
    run(3.0f);
    EXPECT_EQ(count(Ev::TriggerEnter, zone, left), 1);
    EXPECT_EQ(count(Ev::TriggerEnter, zone, right), 1);
    // Counted without naming a pair, so a stray enter from another one, such as zone and ground,
    // would fail here.
    EXPECT_EQ(count(Ev::TriggerEnter), 2);
}

// The zone spans y 4 to 6. The crate's underside starts at 9.5 and meets the top after a 3.5 m
// fall, about 0.84 s; its upper face leaves the zone after 6.5 m, about 1.15 s. Three seconds
// cover both.
TEST_F(TriggerTest, PassingThroughEntersThenExitsOnce) {
    const ColliderId zone = trigger_volume(Vec3(0, 5, 0), Vec3(3, 1, 3));
    ColliderId crate = 0;
    box(Vec3(0, 10, 0), Vec3(0.5f), 1.0f, &crate);
    run(3.0f);
    EXPECT_EQ(count(Ev::TriggerEnter, zone, crate), 1);
    EXPECT_EQ(count(Ev::TriggerExit, zone, crate), 1);
    // The trigger is stored as a, so matching a alone finds the zone's earliest event, which must
    // be the enter.
    const auto first =
        std::find_if(events.begin(), events.end(), [&](const PhysicsEvent& e) { return e.a == zone; });
    ASSERT_NE(first, events.end());
    EXPECT_EQ(first->type, Ev::TriggerEnter);
}

enum class Removal { DestroyCollider, DestroyBody, DisableCollider, DisableBody };

class TriggerRemovalTest : public PhysicsTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(TriggerRemovalTest, LeavingTheWorldInsideATriggerReportsTheExitAtOnce) {
    const ColliderId zone = trigger_volume(Vec3(0, 1, 0), Vec3(2, 1, 2));
    ColliderId crate = 0;
    // Spawned at its resting height of 0.5, so it is inside the zone from the first step and half
    // a second is enough to record the enter.
    const BodyId b = box(Vec3(0, 0.5f, 0), Vec3(0.5f), 1.0f, &crate);
    run(0.5f);
    ASSERT_EQ(count(Ev::TriggerEnter, zone, crate), 1);
    // From here on the counts cover only what the removal and the later steps cause.
    events.clear();
    switch (GetParam()) {
        case Removal::DestroyCollider:
            world->destroy_collider(crate);
            break;
        case Removal::DestroyBody:
            world->destroy_body(b);
            break;
        case Removal::DisableCollider:
            world->set<ColliderParam::Enabled>(crate, false);
            break;
        case Removal::DisableBody:
            world->set<BodyParam::Enabled>(b, false);
            break;
    }
    drain();  // queued by the call itself, before any step
    EXPECT_EQ(count(Ev::TriggerExit, zone, crate), 1);
    const bool disabled = GetParam() == Removal::DisableCollider || GetParam() == Removal::DisableBody;
    // The exit already drained stays in events, so the total must still be 1 after more steps. For
    // the destroyed cases the crate's id is now just a value to match events by.
    run(disabled ? kDt : 0.5f);
    EXPECT_EQ(count(Ev::TriggerExit, zone, crate), 1) << "no second exit";
    EXPECT_EQ(count(Ev::TriggerEnter, zone, crate), 0);
    if (disabled) {
        if (GetParam() == Removal::DisableCollider) world->set<ColliderParam::Enabled>(crate, true);
        if (GetParam() == Removal::DisableBody) world->set<BodyParam::Enabled>(b, true);
        run(0.2f);
        EXPECT_EQ(count(Ev::TriggerEnter, zone, crate), 1) << "enabled again inside: a fresh enter";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TriggerRemovalTest,
                         ::testing::Values(Removal::DestroyCollider, Removal::DestroyBody,
                                           Removal::DisableCollider, Removal::DisableBody));

TEST_F(TriggerTest, TriggerAttachedToAMovingBodyFollowsIt) {
    // A sensor under a falling carrier reaches a static crate sitting on the ground.
    BodyDesc d;
    d.position = Vec3(0, 6, 0);
    const BodyId carrier = world->create_body(d);
    world->create_collider(carrier, ColliderDesc::box(Vec3(0.5f)));
    // The sensor reaches 1 m from the carrier's centre, 0.5 m beyond the solid box on every side.
    // At x 0 it ends well short of the post, whose near face is at 4.5.
    ColliderDesc s = ColliderDesc::box(Vec3(1.0f));
    s.is_trigger = true;
    const ColliderId sensor = world->create_collider(carrier, s);
    BodyDesc sd;
    sd.type = BodyType::Static;
    sd.position = Vec3(5, 0.5f, 0);
    const BodyId post = world->create_body(sd);
    const ColliderId post_collider = world->create_collider(post, ColliderDesc::box(Vec3(0.5f)));
    run(0.2f);
    EXPECT_EQ(count(Ev::TriggerEnter, sensor, post_collider), 0);
    // Set down at y 3 the sensor spans 2 to 4, still above the post's top at 1, so the enter comes
    // only once the falling body has carried the sensor down.
    world->set_pose(carrier, Pose{Vec3(5, 3, 0), {}});
    run(1.5f);
    EXPECT_EQ(count(Ev::TriggerEnter, sensor, post_collider), 1);
}

TEST_F(TriggerTest, CollisionEnterReportsThePairOnceWithItsImpactSpeed) {
    ColliderId crate = 0;
    box(Vec3(0, 5.5f, 0), Vec3(0.5f), 1.0f, &crate);  // bottom 5 m above the ground
    run(3.0f);
    // The pair is named here in the opposite order to the one the event stores, so count has to
    // match it either way round.
    EXPECT_EQ(count(Ev::CollisionEnter, crate, ground_collider), 1);
    const auto hit = std::find_if(events.begin(), events.end(),
                                  [](const PhysicsEvent& e) { return e.type == Ev::CollisionEnter; });
    ASSERT_NE(hit, events.end());
    // A fall of 5 m ends at about 9.9 m/s.
    EXPECT_NEAR(hit->impact_speed, std::sqrt(2.0f * 9.81f * 5.0f), 1.0f);
    EXPECT_EQ(hit->a, ground_collider);  // the older collider first
    EXPECT_LT(hit->normal.y, -0.9f);     // from b (the crate) towards a (the ground)
}

TEST_F(TriggerTest, EventsCarryTheUserDataOfBothColliders) {
    BodyDesc zd;
    zd.type = BodyType::Static;
    zd.position = Vec3(0, 1, 0);
    const BodyId zb = world->create_body(zd);
    ColliderDesc zc = ColliderDesc::box(Vec3(2, 1, 2));
    zc.is_trigger = true;
    zc.user_data = 111;
    world->create_collider(zb, zc);
    BodyDesc cd;
    cd.position = Vec3(0, 0.5f, 0);
    const BodyId cb = world->create_body(cd);
    ColliderDesc cc = ColliderDesc::box(Vec3(0.5f));
    cc.user_data = 222;
    world->create_collider(cb, cc);
    run(0.2f);
    ASSERT_EQ(count(Ev::TriggerEnter), 1);
    const auto e = *std::find_if(events.begin(), events.end(),
                                 [](const PhysicsEvent& e) { return e.type == Ev::TriggerEnter; });
    EXPECT_EQ(e.a_user_data, 111u);
    EXPECT_EQ(e.b_user_data, 222u);
    EXPECT_EQ(e.a_body, zb);
    EXPECT_EQ(e.b_body, cb);
}

TEST_F(TriggerTest, LayersThatDoNotCollidePassThroughEachOtherAndTriggerNothing) {
    world->set_layer_collision(0, 3, false);
    // Set as (0, 3) and asked as (3, 0): the matrix is symmetric.
    EXPECT_FALSE(world->layers_collide(3, 0));
    const ColliderId zone = trigger_volume(Vec3(0, 4, 0), Vec3(2, 1, 2), 0);
    ColliderId ghost = 0, solid = 0;
    const BodyId g = box(Vec3(0, 8, 0), Vec3(0.5f), 1.0f, &ghost, 3);
    const BodyId s = box(Vec3(5, 8, 0), Vec3(0.5f), 1.0f, &solid, 0);
    run(2.0f);
    // Two seconds of free fall cover about 19.6 m, which takes the ghost from 8 to roughly -11.6.
    // The solid crate drops beside the zone, at x 5, and shows that the ground still stops layer
    // 0.
    EXPECT_LT(world->pose(g).position.y, -5.0f);
    EXPECT_NEAR(world->pose(s).position.y, 0.5f, 0.05f);
    EXPECT_EQ(count(Ev::TriggerEnter, zone, ghost), 0);
    EXPECT_EQ(count(Ev::CollisionEnter, ghost, ground_collider), 0);
    EXPECT_EQ(count(Ev::CollisionEnter, solid, ground_collider), 1);

    // The ghost already exists when its layers are joined again, so the change must reach live
    // colliders too.
    world->set_layer_collision(0, 3, true);
    world->set_pose(g, Pose{Vec3(0, 2, 0), {}});
    run(1.5f);
    EXPECT_NEAR(world->pose(g).position.y, 0.5f, 0.05f);
}

TEST_F(TriggerTest, TheLayerMatrixAppliesToEachColliderOfACompound) {
    world->set_layer_collision(0, 3, false);
    BodyDesc d;
    d.position = Vec3(0, 4, 0);
    const BodyId b = world->create_body(d);
    ColliderDesc keel = ColliderDesc::box(Vec3(0.5f));
    // The keel hangs 1 m below the body's origin. If it met the ground the body would come to rest
    // at 1.5; with the keel sunk in, the other box carries it at 0.5.
    keel.position = Vec3(0, -1, 0);
    keel.layer = 3;  // passes through the ground (layer 0)
    world->create_collider(b, keel);
    world->create_collider(b, ColliderDesc::box(Vec3(0.5f)));
    run(3.0f);
    EXPECT_NEAR(world->pose(b).position.y, 0.5f, 0.05f);
    EXPECT_NEAR(up_tilt_degrees(world->pose(b).rotation), 0.0f, 2.0f);
}

}  // namespace
}  // namespace rv::test
