// The physics as the game meets it: RigidBody and Collider components in small scenes, stepped by
// Engine::frame through the bridge.
#include <cmath>
#include <functional>
#include <limits>

#include "bridge_fixture.hpp"

namespace rv::test {
namespace {

// A 4 m trigger zone at the origin that logs its calls, and a 1 m box resting inside it.
constexpr const char* kZoneAndBox = R"(
    {"name": "Zone", "position": [0, 2, 0], "components": [
        {"type": "Collider", "size": [4, 4, 4], "is_trigger": true}, {"type": "ContactLog"}]},
    {"name": "Box", "position": [0, 0.5, 0], "components": [
        {"type": "RigidBody", "mass": 10}, {"type": "Collider"}, {"type": "ContactLog"}]})";

TEST_F(BridgeTest, TriggerIsEnteredOncePerPairAndBothObjectsHearIt) {
    ASSERT_TRUE(load(kZoneAndBox));
    run(1.0f);
    auto& zone = comp<ContactLog>("/Zone");
    EXPECT_EQ(zone.calls, std::vector<std::string>{"enter:Box"});
    EXPECT_EQ(comp<ContactLog>("/Box").count("enter:Zone"), 1);
}

TEST_F(BridgeTest, DestroyedColliderLeavesTheTrigger) {
    ASSERT_TRUE(load(kZoneAndBox));
    run(0.5f);
    engine->destroy(obj("/Box"));
    engine->frame();
    EXPECT_EQ(comp<ContactLog>("/Zone").calls, (std::vector<std::string>{"enter:Box", "exit:Box"}));
    run(0.5f);
    EXPECT_EQ(comp<ContactLog>("/Zone").calls.size(), 2u);
}

TEST_F(BridgeTest, DeactivatedColliderLeavesAtOnceAndEntersAgainWhenBack) {
    ASSERT_TRUE(load(kZoneAndBox));
    run(0.5f);
    obj("/Box").set_active(false);
    auto& zone = comp<ContactLog>("/Zone");
    EXPECT_EQ(zone.calls, (std::vector<std::string>{"enter:Box", "exit:Box"}));
    run(0.5f);
    EXPECT_EQ(zone.calls.size(), 2u);
    obj("/Box").set_active(true);
    run(0.5f);
    EXPECT_EQ(zone.calls, (std::vector<std::string>{"enter:Box", "exit:Box", "enter:Box"}));
}

TEST_F(BridgeTest, DisabledColliderComponentLeavesTheTrigger) {
    ASSERT_TRUE(load(kZoneAndBox));
    run(0.5f);
    comp<Collider>("/Box").set_enabled(false);
    EXPECT_EQ(comp<ContactLog>("/Zone").count("exit:Box"), 1);
}

TEST_F(BridgeTest, NothingMovesOrTriggersAtTimeScaleZero) {
    ASSERT_TRUE(load(R"(
        {"name": "Zone", "position": [0, 2, 0], "components": [
            {"type": "Collider", "size": [4, 1, 4], "is_trigger": true}, {"type": "ContactLog"}]},
        {"name": "Ball", "position": [0, 5, 0], "components": [
            {"type": "RigidBody"}, {"type": "Collider", "shape": "Sphere", "radius": 0.5}]})"));
    set_time_scale(0);
    run(2.0f);
    EXPECT_EQ(pos("/Ball"), Vec3(0, 5, 0));
    EXPECT_TRUE(comp<ContactLog>("/Zone").calls.empty());
    set_time_scale(1);
    run(2.0f);
    EXPECT_NEAR(pos("/Ball").y, 0.5f, 0.05f);
    EXPECT_EQ(comp<ContactLog>("/Zone").calls, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
}

TEST_F(BridgeTest, FrozenBodyStaysPutUnderGravityAndPushes) {
    ASSERT_TRUE(load(R"(
        {"name": "Crate", "position": [0, 3, 0], "rotation": [0, 30, 0],
         "components": [{"type": "RigidBody", "mass": 50}, {"type": "Collider"}]})"));
    auto& rb = comp<RigidBody>("/Crate");
    const Quat start = obj("/Crate").transform().rotation();
    rb.set_constraints(FreezeAll);
    EXPECT_TRUE(rb.frozen());
    bridge->apply_impulse(rb, Vec3(500, 500, 0));
    run(1.0f);
    EXPECT_NEAR(glm::length(pos("/Crate") - Vec3(0, 3, 0)), 0.0f, 1e-3f);
    EXPECT_NEAR(std::abs(glm::dot(obj("/Crate").transform().rotation(), start)), 1.0f, 1e-4f);
    rb.set_constraints(0);
    run(1.0f);
    EXPECT_LT(pos("/Crate").y, 1.0f);  // free again: it falls
}

TEST_F(BridgeTest, DragSlowsABodyAndTakesEffectWhenSetDirectly) {
    ASSERT_TRUE(load(R"(
        {"name": "Free", "position": [0, 5, 0], "components": [
            {"type": "RigidBody", "use_gravity": false}, {"type": "Collider"}]},
        {"name": "Dragged", "position": [0, 5, 10], "components": [
            {"type": "RigidBody", "use_gravity": false}, {"type": "Collider"}]})"));
    bridge->set_velocity(comp<RigidBody>("/Free"), Vec3(10, 0, 0));
    bridge->set_velocity(comp<RigidBody>("/Dragged"), Vec3(10, 0, 0));
    // As a level end zone does it: the field itself, no setter.
    comp<RigidBody>("/Dragged").drag = 10;
    run(1.0f);
    EXPECT_NEAR(comp<RigidBody>("/Free").velocity.x, 10.0f, 0.05f);
    EXPECT_LT(comp<RigidBody>("/Dragged").velocity.x, 0.1f);
    EXPECT_LT(pos("/Dragged").x, 1.5f);
    EXPECT_GT(pos("/Free").x, 9.5f);
}

// A 4 m plank on a 2 m block, its origin 0.5 m beyond the block's middle: it rests while its centre of
// mass is over the block and tips once the centre of mass is moved past the edge.
TEST_F(BridgeTest, CentreOfMassDecidesWhetherAPlankTips) {
    for (float com_x : {0.0f, 1.5f}) {
        SCOPED_TRACE(com_x);
        TearDown();
        SetUp();
        ASSERT_TRUE(load(R"(
            {"name": "Block", "position": [0, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}]},
            {"name": "Plank", "position": [0.5, 2.1, 0], "components": [
                {"type": "RigidBody", "mass": 20, "center_of_mass": [)" +
                         std::to_string(com_x) + R"(, 0, 0]}, {"type": "Collider", "size": [4, 0.2, 1]}]})"));
        run(2.0f);
        const float tilt = tilt_degrees(obj("/Plank").transform().rotation());
        if (com_x == 0.0f)
            EXPECT_LT(tilt, 1.0f);
        else
            EXPECT_GT(tilt, 20.0f);
    }
}

TEST_F(BridgeTest, CollisionEnterReportsTheOtherColliderAndImpactSpeed) {
    ASSERT_TRUE(load(R"(
        {"name": "Rock", "position": [0, 5.5, 0], "components": [
            {"type": "RigidBody", "mass": 5}, {"type": "Collider"}, {"type": "ContactLog"}]})"));
    run(2.0f);
    auto& log = comp<ContactLog>("/Rock");
    ASSERT_EQ(log.calls, std::vector<std::string>{"hit:Ground"});
    // Dropped 5 m: about sqrt(2 g h) = 9.9 m/s at the ground.
    EXPECT_NEAR(log.impact_speeds[0], 9.9f, 1.0f);
}

TEST_F(BridgeTest, RaycastSkipsTriggersAndNamesTheColliderHit) {
    ASSERT_TRUE(load(R"(
        {"name": "Zone", "position": [0, 1, 5], "components": [{"type": "Collider", "size": [4, 4, 1], "is_trigger": true}]},
        {"name": "Wall", "position": [0, 1, 10], "components": [{"type": "Collider", "size": [4, 4, 1]}]})"));
    auto hit = bridge->raycast(Vec3(0, 1, 0), Vec3(0, 1, 20));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 9.5f, 0.05f);
    EXPECT_EQ(bridge->collider_by_id(hit->collider), &comp<Collider>("/Wall"));
}

TEST_F(BridgeTest, ChildCollidersJoinTheBodyAsOneCompoundWhateverTheOrder) {
    ASSERT_TRUE(load(R"(
        {"name": "Cart", "position": [0, 2, 0], "components": [{"type": "Collider", "size": [2, 0.5, 3]}, {"type": "RigidBody", "mass": 100}],
         "children": [{"name": "Mast", "position": [0, 1.25, 0], "components": [{"type": "Collider", "size": [0.3, 2, 0.3]}]}]},
        {"name": "Post", "position": [5, 1, 0], "components": [{"type": "Collider"}]})"));
    run(1.0f);
    const BodyId body = bridge->body_of(comp<RigidBody>("/Cart"));
    ASSERT_NE(body, 0u);
    EXPECT_EQ(bridge->world().collider_body(bridge->collider_of(comp<Collider>("/Cart"))), body);
    EXPECT_EQ(bridge->world().collider_body(bridge->collider_of(comp<Collider>("/Cart/Mast"))), body);
    EXPECT_EQ(bridge->body_component_of(comp<Collider>("/Cart/Mast")), &comp<RigidBody>("/Cart"));
    EXPECT_EQ(bridge->body_component_of(comp<Collider>("/Post")), nullptr);  // static
    // The whole cart fell and rests on its base: the mast rides along.
    EXPECT_NEAR(pos("/Cart").y, 0.25f, 0.05f);
    EXPECT_NEAR(pos("/Cart/Mast").y, 1.5f, 0.05f);
}

TEST_F(BridgeTest, LayerMatrixLetsChosenLayersPassThrough) {
    ASSERT_TRUE(load(R"(
        {"name": "Shelf", "layer": 8, "position": [0, 2, 0], "components": [{"type": "Collider", "size": [4, 0.2, 4]}]},
        {"name": "Ghost", "layer": 9, "position": [0, 4, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]},
        {"name": "Solid", "layer": 10, "position": [1, 4, 1], "components": [{"type": "RigidBody"}, {"type": "Collider", "size": [0.5, 0.5, 0.5]}]})"));
    bridge->set_layer_collision(8, 9, false);
    run(2.0f);
    EXPECT_NEAR(pos("/Ghost").y, 0.5f, 0.05f);   // through the shelf onto the ground
    EXPECT_NEAR(pos("/Solid").y, 2.35f, 0.05f);  // on the shelf
}

TEST_F(BridgeTest, HandMovedObjectsTakeTheirBodiesAlong) {
    ASSERT_TRUE(load(R"(
        {"name": "Crate", "position": [0, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]},
        {"name": "Wall", "position": [0, 1, 10], "components": [{"type": "Collider", "size": [4, 2, 1]}]},
        {"name": "Lift", "position": [20, 0.5, 0], "components": [{"type": "RigidBody", "is_kinematic": true}, {"type": "Collider"}]},
        {"name": "Zone", "position": [20, 5, 0], "components": [{"type": "Collider", "size": [2, 2, 2], "is_trigger": true}, {"type": "ContactLog"}]})"));
    run(0.5f);
    // A level set-up placing a truck: the Transform is set, the body follows at rest from there.
    obj("/Crate").transform().set_position(Vec3(30, 3, 0));
    run(1.0f);
    EXPECT_NEAR(pos("/Crate").x, 30.0f, 0.01f);
    EXPECT_NEAR(pos("/Crate").y, 0.5f, 0.05f);
    // A static wall moved by hand is hit where it is now.
    obj("/Wall").transform().set_position(Vec3(0, 1, 20));
    engine->frame();
    auto hit = bridge->raycast(Vec3(0, 1, 0), Vec3(0, 1, 40));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 19.5f, 0.05f);
    // A kinematic body goes where its Transform says and sets off triggers there.
    obj("/Lift").transform().set_position(Vec3(20, 5, 0));
    run(0.2f);
    EXPECT_NEAR(pos("/Lift").y, 5.0f, 1e-4f);
    EXPECT_EQ(comp<ContactLog>("/Zone").count("enter:Lift"), 1);
}

TEST_F(BridgeTest, TeleportListenerMovesTheBodyAtOnce) {
    ASSERT_TRUE(load(
        R"({"name": "Crate", "position": [0, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})"));
    run(0.2f);
    obj("/Crate").transform().set_position(Vec3(0, 0.5, 50));
    engine->object_teleported.emit(obj("/Crate"));
    auto hit = bridge->raycast(Vec3(0, 0.5, 40), Vec3(0, 0.5, 60));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point.z, 49.5f, 0.01f);
}

TEST_F(BridgeTest, BadNumbersAreLoggedAndNothingVanishes) {
    ASSERT_TRUE(load(R"(
        {"name": "Weightless", "position": [0, 3, 0], "components": [{"type": "RigidBody", "mass": 0}, {"type": "Collider"}]},
        {"name": "Flat", "position": [5, 3, 0], "components": [{"type": "RigidBody"}, {"type": "Collider", "size": [0, 0, 0]}]},
        {"name": "Pushed", "position": [10, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bridge->apply_force(comp<RigidBody>("/Pushed"), Vec3(nan, 0, 0));
    bridge->apply_impulse(comp<RigidBody>("/Pushed"), Vec3(1e30f, 0, 0));
    comp<RigidBody>("/Pushed").drag = -3;
    run(2.0f);
    EXPECT_TRUE(logged("/Weightless: RigidBody mass 0"));
    EXPECT_TRUE(logged("/Flat: Collider size"));
    EXPECT_TRUE(logged("/Pushed: RigidBody drag -3"));
    EXPECT_GE(problems.size(), 5u);
    EXPECT_NEAR(pos("/Weightless").y, 0.5f, 0.05f);  // a 1 kg body that lands like one
    EXPECT_LT(pos("/Flat").y, 0.1f);
    EXPECT_GT(pos("/Flat").y, -0.1f);
    const Vec3 p = pos("/Pushed");
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(glm::length(p - Vec3(10, 0.5, 0)), 0.0f, 0.05f);
}

TEST_F(BridgeTest, ColliderAddedAtRunTimeUnderABodyJoinsIt) {
    ASSERT_TRUE(load(
        R"({"name": "Cart", "position": [0, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})"));
    run(0.2f);
    SceneObject& roof = engine->create_object("Roof", &obj("/Cart"));
    roof.transform().set_local_position(Vec3(0, 1, 0));
    Collider* c = roof.add_component<Collider>();
    run(0.2f);
    EXPECT_EQ(bridge->body_component_of(*c), &comp<RigidBody>("/Cart"));
    // The body goes: the surviving child collider stays in the world as a static one.
    engine->destroy(comp<RigidBody>("/Cart"));
    run(0.2f);
    EXPECT_NE(bridge->collider_of(*c), 0u);
    EXPECT_EQ(bridge->body_component_of(*c), nullptr);
}

// Static colliders are looked at again only when something they hang from was set; whatever sets it,
// and after any number of quiet frames, the world follows.
TEST_F(BridgeTest, AStaticColliderFollowsWhateverMovesItAfterQuietFrames) {
    constexpr const char* kYard = R"(
        {"name": "Yard", "children": [{"name": "Fence", "children": [
            {"name": "Post", "position": [10, 1, 0], "components": [{"type": "Collider", "size": [1, 2, 1]}]}]}]},
        {"name": "Elsewhere", "position": [0, 0, 30]},
        {"name": "Crate", "position": [-20, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})";
    struct Case {
        const char* name;
        std::function<void()> change;
        Vec3 post_at;  // where a ray from above now meets the post
    };
    const Case cases[] = {
        {"post moved", [this] { obj("/Yard/Fence/Post").transform().set_local_position(Vec3(10, 1, 5)); },
         Vec3(10, 0, 5)},
        {"grandparent moved", [this] { obj("/Yard").transform().set_position(Vec3(0, 0, -6)); }, Vec3(10, 0, -6)},
        {"grandparent turned",
         [this] { obj("/Yard").transform().set_local_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0))); },
         Vec3(0, 0, -10)},
        {"parent re-parented", [this] { obj("/Yard/Fence").set_parent(&obj("/Elsewhere")); }, Vec3(10, 0, 30)},
    };
    auto meets = [this](Vec3 at) {
        auto hit = bridge->raycast(at + Vec3(0, 20, 0), at - Vec3(0, 1, 0));
        return hit ? bridge->collider_by_id(hit->collider) : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load(kYard));
        run(1.0f);  // the crate comes to rest: nothing moves any more
        ASSERT_EQ(meets(Vec3(10, 0, 0)), &comp<Collider>("/Yard/Fence/Post"));
        c.change();
        engine->frame();
        const char* post = obj("/Yard").find_child("Fence") ? "/Yard/Fence/Post" : "/Elsewhere/Fence/Post";
        EXPECT_EQ(meets(c.post_at), &comp<Collider>(post));
        EXPECT_EQ(meets(Vec3(10, 0, 0)), &comp<Collider>("/Ground"));
    }
}

// A body's collider is not looked at for moves (its body moves it), but a new layer still reaches the
// world after quiet frames.
TEST_F(BridgeTest, ANewLayerOnABodysColliderReachesTheWorld) {
    ASSERT_TRUE(load(R"({"name": "Crate", "position": [0, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})"));
    run(2.0f);
    obj("/Crate").set_layer(6);
    engine->frame();
    const auto hit = bridge->raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), ~(1u << 6));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(bridge->collider_by_id(hit->collider), &comp<Collider>("/Ground"));
}

// A kinematic body its owner moves after the step (a car put where its lane takes it) is fingerprinted
// where its object stands, whether or not a query (a window's camera ray) has passed the move on to
// the world since: a recording made where nobody casts that ray and a replay where one does agree.
TEST_F(BridgeTest, TheStateHashOfAMovedKinematicBodyDoesNotHangOnAQuery) {
    ASSERT_TRUE(load(R"(
        {"name": "Car", "position": [0, 0.5, 0], "components": [
            {"type": "RigidBody", "is_kinematic": true, "use_gravity": false}, {"type": "Collider"}]},
        {"name": "Crate", "position": [5, 0.5, 0], "components": [{"type": "RigidBody"}, {"type": "Collider"}]})"));
    run(0.5f);
    const std::uint64_t before = bridge->state_hash();
    obj("/Car").transform().set_position(Vec3(0, 0.5, 3));
    const std::uint64_t moved = bridge->state_hash();
    EXPECT_NE(moved, before) << "a kinematic body's move is not seen";
    bridge->raycast(Vec3(20, 10, 20), Vec3(20, -1, 20));
    EXPECT_EQ(bridge->state_hash(), moved) << "the query changed the fingerprint";
}

// The objects outlive a bridge taken down before them: none keeps pointing at it.
TEST_F(BridgeTest, ObjectsForgetTheBridgeWhenItGoes) {
    ASSERT_TRUE(load(R"({"name": "Wall", "position": [0, 1, 10], "children": [
        {"name": "Brick", "components": [{"type": "Collider"}]}]})"));
    run(0.1f);
    ASSERT_NE(obj("/Wall/Brick").transform().watcher(), nullptr);
    bridge.reset();
    for (const char* path : {"/Ground", "/Wall", "/Wall/Brick"}) EXPECT_EQ(obj(path).transform().watcher(), nullptr) << path;
    obj("/Wall").transform().set_position(Vec3(0, 1, 20));
    obj("/Wall/Brick").set_layer(3);
    engine->frame();
}

}  // namespace
}  // namespace rv::test
