// The null world: poses stay as given, nothing moves, raycasts miss, events only when pushed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/physics/physics_world.hpp"
#include "physics_fixture.hpp"

namespace rv::test {
namespace {

TEST(NullPhysicsWorld, BodiesKeepTheirPosesAndNothingMoves) {
    NullPhysicsWorld w;
    BodyDesc d;
    d.position = Vec3(1, 10, 2);
    const BodyId b = w.create_body(d);
    const ColliderId c = w.create_collider(b, ColliderDesc::box(Vec3(1)));
    // The world takes the force but does not act on it, so the pose can be compared exactly after
    // a full second.
    w.apply_force(b, Vec3(0, 1000, 0));
    w.step(1.0f);
    EXPECT_EQ(w.pose(b).position, Vec3(1, 10, 2));
    w.set_pose(b, Pose{Vec3(4, 5, 6), {}});
    w.step(1.0f);
    EXPECT_EQ(w.pose(b).position, Vec3(4, 5, 6));
    // The ray passes straight down through the body's present place at (4, 5, 6), so a miss cannot
    // be blamed on the aim.
    EXPECT_FALSE(w.raycast(Vec3(4, 20, 6), Vec3(4, -20, 6), kAllLayers));
    EXPECT_TRUE(w.take_events().empty());
    EXPECT_EQ(w.collider_body(c), b);
}

TEST(NullPhysicsWorld, PushedEventsComeOutOnceWithTheCollidersData) {
    NullPhysicsWorld w;
    const BodyId zb = w.create_body(BodyDesc{});
    ColliderDesc zc = ColliderDesc::box(Vec3(1));
    zc.is_trigger = true;
    zc.user_data = 5;
    const ColliderId zone = w.create_collider(zb, zc);
    const BodyId tb = w.create_body(BodyDesc{});
    const ColliderId truck = w.create_collider(tb, ColliderDesc::box(Vec3(1)));
    // Only the two ids are passed; the world fills in user data and bodies from what it stored at
    // creation.
    w.push_trigger_enter(zone, truck);
    w.push_trigger_exit(zone, truck);
    auto events = w.take_events();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, PhysicsEventType::TriggerEnter);
    EXPECT_EQ(events[0].a_user_data, 5u);
    EXPECT_EQ(events[0].b_body, tb);
    EXPECT_EQ(events[1].type, PhysicsEventType::TriggerExit);
    // The first take emptied the queue.
    EXPECT_TRUE(w.take_events().empty());
}

TEST(NullPhysicsWorld, KeepsSettingsAndRefusesDeadHandles) {
    // Declared before the world, so it is destroyed after it and the sink stays valid throughout
    // the world's life.
    PhysicsLog log;
    NullPhysicsWorld w;
    const BodyId b = w.create_body(BodyDesc{});
    // The parameter fixes the value type here, so the int 10 is stored as a float and reads back
    // as 10.0f.
    w.set<BodyParam::Drag>(b, 10);
    w.set<BodyParam::Freeze>(b, kFreezeAll);
    w.set<BodyParam::CenterOfMass>(b, Vec3(0, -1, 0));
    EXPECT_EQ(w.get<BodyParam::Drag>(b), 10.0f);
    EXPECT_EQ(w.get<BodyParam::Freeze>(b), static_cast<std::uint32_t>(kFreezeAll));
    EXPECT_EQ(w.get<BodyParam::CenterOfMass>(b), Vec3(0, -1, 0));
    w.set_layer_collision(2, 5, false);
    // Set as (2, 5) and asked as (5, 2): a pair has no order. Layer 2 still meets itself, so only
    // the named pair changed.
    EXPECT_FALSE(w.layers_collide(5, 2));
    EXPECT_TRUE(w.layers_collide(2, 2));
    w.destroy_body(b);
    // Two writes to the destroyed body must give one warning in total, so a repeated mistake does
    // not flood the log.
    w.set<BodyParam::Drag>(b, 1);
    w.set<BodyParam::Drag>(b, 2);
    EXPECT_EQ(log.warnings.size(), 1u);
}

// Both backends take settings through one call; a value of another type than the setting's is refused
// with one line and leaves the setting as it was.
TEST(PhysicsParams, EveryBackendKeepsSettingsAndRefusesAValueOfTheWrongType) {
    struct Backend {
        const char* name;
        std::unique_ptr<PhysicsWorld> world;
    };
    Backend backends[2] = {{"null", std::make_unique<NullPhysicsWorld>()}, {"bullet", make_bullet_world()}};
    // By reference, since the unique_ptr makes a Backend impossible to copy.
    for (Backend& be : backends) {
        SCOPED_TRACE(be.name);
        // A new log for each backend starts its warning count at zero.
        PhysicsLog log;
        PhysicsWorld& w = *be.world;
        BodyDesc d;
        d.mass = 2;
        const BodyId b = w.create_body(d);
        const ColliderId c = w.create_collider(b, ColliderDesc::box(Vec3(1)));
        w.set<BodyParam::Mass>(b, 7.5f);
        w.set<BodyParam::UserData>(b, 42);
        w.set<BodyParam::UseGravity>(b, false);
        w.set<ColliderParam::Layer>(c, 3);
        EXPECT_EQ(w.get<BodyParam::Mass>(b), 7.5f);
        EXPECT_EQ(w.get<BodyParam::UserData>(b), 42u);
        EXPECT_FALSE(w.get<BodyParam::UseGravity>(b));
        EXPECT_EQ(w.get<ColliderParam::Layer>(c), 3);
        EXPECT_TRUE(log.warnings.empty());
        // The untyped call keeps the argument's own type. The int 3 is therefore refused for a
        // float mass, which stays 7.5, although it would convert.
        w.set_body_param(b, BodyParam::Mass, ParamValue(3));  // an int, not a float
        // Likewise a bool is not taken as the int layer, which stays 3.
        w.set_collider_param(c, ColliderParam::Layer, ParamValue(true));
        EXPECT_EQ(w.get<BodyParam::Mass>(b), 7.5f);
        EXPECT_EQ(w.get<ColliderParam::Layer>(c), 3);
        // One warning for each refused setting.
        EXPECT_EQ(log.warnings.size(), 2u);
    }
}

}  // namespace
}  // namespace rv::test
