// Static solid boxes gathered into shared static bodies: each box still answers as its own Collider
// in raycasts and collision events, and a change to one box takes effect at the next step.
#include <functional>

#include "bridge_fixture.hpp"

namespace rv::test {
namespace {

// Two 2 m plinths 6 m apart (one region of space, so one batch), a crate resting on the first one,
// and the kinds of static collider that keep bodies of their own.
constexpr const char* kPlinths = R"(
    {"name": "Left", "position": [0, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}, {"type": "ContactLog"}]},
    {"name": "Right", "position": [6, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}, {"type": "ContactLog"}]},
    {"name": "Crate", "position": [0, 2.5, 0], "components": [
        {"type": "RigidBody", "mass": 20}, {"type": "Collider"}, {"type": "ContactLog"}]},
    {"name": "Zone", "position": [20, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2], "is_trigger": true}]},
    {"name": "Ball", "position": [20, 1, 10], "components": [{"type": "Collider", "shape": "Sphere", "radius": 1}]})";

class BatchTest : public BridgeTest {
  protected:
    BodyId body_of_collider(const std::string& path) {
        return bridge->world().collider_body(bridge->collider_of(comp<Collider>(path)));
    }
    // What a ray straight down at (x, z) meets first, passing through the crate.
    Collider* below(float x, float z, std::uint32_t mask = kAllLayers) {
        SceneObject* crate = engine->find("/Crate");
        const BodyId skip = crate ? bridge->body_of(*crate->get_component<RigidBody>()) : 0;
        auto hit = bridge->raycast(Vec3(x, 30, z), Vec3(x, -5, z), mask, skip);
        return hit ? bridge->collider_by_id(hit->collider) : nullptr;
    }
};

TEST_F(BatchTest, StaticBoxesOfOneRegionShareABodyAndEachIsStillItsOwnCollider) {
    ASSERT_TRUE(load(kPlinths));
    engine->frame();
    const BodyId shared = body_of_collider("/Left");
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(body_of_collider("/Right"), shared);
    EXPECT_NE(bridge->collider_of(comp<Collider>("/Left")), bridge->collider_of(comp<Collider>("/Right")));
    // Slabs larger than a region, triggers, other shapes and moving bodies keep bodies of their own.
    for (const char* path : {"/Ground", "/Zone", "/Ball", "/Crate"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(body_of_collider(path), 0u);
        EXPECT_NE(body_of_collider(path), shared);
    }
    EXPECT_EQ(below(0, 0), &comp<Collider>("/Left"));
    EXPECT_EQ(below(6, 0), &comp<Collider>("/Right"));
    EXPECT_EQ(below(3, 0), &comp<Collider>("/Ground"));
    EXPECT_EQ(below(20, 0), &comp<Collider>("/Ground")) << "rays pass through triggers";
    auto hit = bridge->raycast(Vec3(6, 30, 0), Vec3(6, -5, 0));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point.y, 2.0f, 1e-4f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(bridge->body_component_of(comp<Collider>("/Left")), nullptr);
}

TEST_F(BatchTest, CollisionWithABatchedBoxNamesThatBox) {
    ASSERT_TRUE(load(R"(
        {"name": "Left", "position": [0, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}, {"type": "ContactLog"}]},
        {"name": "Right", "position": [6, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}, {"type": "ContactLog"}]},
        {"name": "Rock", "position": [6, 7, 0], "components": [
            {"type": "RigidBody", "mass": 5}, {"type": "Collider"}, {"type": "ContactLog"}]})"));
    run(2.0f);
    auto& rock = comp<ContactLog>("/Rock");
    ASSERT_EQ(rock.calls, std::vector<std::string>{"hit:Right"});
    EXPECT_NEAR(rock.impact_speeds[0], 9.9f, 1.0f);  // dropped 5 m onto the top at y = 2
    EXPECT_EQ(comp<ContactLog>("/Right").calls, std::vector<std::string>{"hit:Rock"});
    EXPECT_TRUE(comp<ContactLog>("/Left").calls.empty());
    EXPECT_NEAR(pos("/Rock").y, 2.5f, 0.05f);
}

// Each change to the left plinth, made while the crate sleeps on it, takes effect at the next step:
// what a ray meets there, where the crate comes to rest, and the right plinth stays as it was.
TEST_F(BatchTest, ChangesToABatchedBoxTakeEffectAtTheNextStep) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::uint32_t ray_mask;
        bool ray_meets_left;  // or the ground
        float crate_y;
        int left_hits;  // collision enters the crate heard from the left plinth
    };
    const Case cases[] = {
        {"destroyed", [this] { engine->destroy(obj("/Left")); }, kAllLayers, false, 0.5f, 1},
        {"deactivated", [this] { obj("/Left").set_active(false); }, kAllLayers, false, 0.5f, 1},
        {"collider disabled", [this] { comp<Collider>("/Left").set_enabled(false); }, kAllLayers, false, 0.5f,
         1},
        {"moved away", [this] { obj("/Left").transform().set_position(Vec3(0, 1, 12)); }, kAllLayers, false,
         0.5f, 1},
        // Half as tall: the crate drops onto the new top and lands on it again.
        {"scaled", [this] { obj("/Left").transform().set_local_scale(Vec3(1, 0.5f, 1)); }, kAllLayers, true,
         2.0f, 2},
        // Still solid for the crate (layers collide unless told otherwise), gone for a ray that skips it.
        {"new layer", [this] { obj("/Left").set_layer(5); }, ~(1u << 5), false, 2.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load(kPlinths));
        run(4.0f);
        ASSERT_TRUE(bridge->world().is_sleeping(bridge->body_of(comp<RigidBody>("/Crate"))));
        ASSERT_EQ(comp<ContactLog>("/Crate").calls, std::vector<std::string>{"hit:Left"});
        Collider* left = &comp<Collider>("/Left");
        Collider* right = &comp<Collider>("/Right");
        c.change();
        engine->frame();
        EXPECT_EQ(below(0, 0, c.ray_mask), c.ray_meets_left ? left : &comp<Collider>("/Ground"));
        EXPECT_EQ(below(6, 0, c.ray_mask), right);
        run(1.0f);
        EXPECT_NEAR(pos("/Crate").y, c.crate_y, 0.05f);
        EXPECT_EQ(comp<ContactLog>("/Crate").count("hit:Left"), c.left_hits);
        EXPECT_EQ(comp<ContactLog>("/Crate").count("hit:Right"), 0);
        if (std::string(c.name) == "moved away") {
            EXPECT_EQ(below(0, 12), left);
        }
    }
}

TEST_F(BatchTest, ADeactivatedBoxCollidesAgainWhenBack) {
    ASSERT_TRUE(load(kPlinths));
    run(0.5f);
    obj("/Right").set_active(false);
    EXPECT_EQ(below(6, 0), &comp<Collider>("/Ground"));
    obj("/Right").set_active(true);
    EXPECT_EQ(below(6, 0), &comp<Collider>("/Right"));
    EXPECT_EQ(below(0, 0), &comp<Collider>("/Left"));
}

// Rebuilding a batch takes its body out of the world and back; a body asleep on one of the boxes that
// stay must keep its contact (no second collision enter when it wakes) and must not fall.
TEST_F(BatchTest, ACrateAsleepOnABatchKeepsItsContactWhenAnotherBoxGoes) {
    ASSERT_TRUE(load(kPlinths));
    run(4.0f);
    const BodyId crate = bridge->body_of(comp<RigidBody>("/Crate"));
    ASSERT_TRUE(bridge->world().is_sleeping(crate));
    engine->destroy(obj("/Right"));
    run(1.0f);
    EXPECT_TRUE(bridge->world().is_sleeping(crate));
    bridge->apply_impulse(comp<RigidBody>("/Crate"), Vec3(30, 0, 0));  // a nudge along the top
    run(1.0f);
    EXPECT_NEAR(pos("/Crate").y, 2.5f, 0.05f);
    EXPECT_GT(pos("/Crate").x, 0.1f);
    EXPECT_EQ(comp<ContactLog>("/Crate").calls, std::vector<std::string>{"hit:Left"});
}

TEST_F(BatchTest, ABoxThatKeepsMovingLeavesItsBatchAndGoesOnMoving) {
    ASSERT_TRUE(load(kPlinths));
    engine->frame();
    const BodyId shared = body_of_collider("/Right");
    for (float z : {10.0f, 20.0f, 30.0f}) {
        SCOPED_TRACE(z);
        obj("/Right").transform().set_position(Vec3(6, 1, z));
        engine->frame();
        EXPECT_EQ(below(6, z), &comp<Collider>("/Right"));
        EXPECT_EQ(below(6, z - 10), &comp<Collider>("/Ground"));
    }
    EXPECT_NE(body_of_collider("/Right"), shared);
    EXPECT_EQ(body_of_collider("/Left"), shared);
}

TEST_F(BatchTest, MovingTheParentOfBatchedBoxesMovesThemAll) {
    ASSERT_TRUE(load(R"(
        {"name": "Block", "position": [0, 0, 0], "children": [
            {"name": "A", "position": [0, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}]},
            {"name": "B", "position": [4, 1, 0], "components": [{"type": "Collider", "size": [2, 2, 2]}]}]})"));
    engine->frame();
    obj("/Block").transform().set_position(Vec3(0, 0, 10));
    engine->frame();
    EXPECT_EQ(below(0, 10), &comp<Collider>("/Block/A"));
    EXPECT_EQ(below(4, 10), &comp<Collider>("/Block/B"));
    EXPECT_EQ(below(0, 0), &comp<Collider>("/Ground"));
    // Taken out from under the block: it follows its new parent from then on.
    obj("/Block/B").set_parent(nullptr);
    obj("/Block").transform().set_position(Vec3(0, 0, 20));
    engine->frame();
    EXPECT_EQ(below(0, 20), &comp<Collider>("/Block/A"));
    EXPECT_EQ(below(4, 0), &comp<Collider>("/B"));  // its local place, now in the world
}

TEST_F(BatchTest, TheBatchBodyGoesWithItsLastBox) {
    ASSERT_TRUE(load(kPlinths));
    engine->frame();
    const BodyId shared = body_of_collider("/Left");
    engine->destroy(obj("/Left"));
    engine->frame();
    EXPECT_TRUE(bridge->world().body_exists(shared));
    engine->destroy(obj("/Right"));
    engine->frame();
    EXPECT_FALSE(bridge->world().body_exists(shared));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace rv::test
