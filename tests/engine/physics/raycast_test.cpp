// Ray queries: nearest solid hit, triggers skipped, layer masks, and which collider or box was hit.
#include <cmath>

#include "physics_fixture.hpp"

namespace rv::test {
namespace {

using RaycastTest = PhysicsTest;

TEST_F(RaycastTest, HitsTheGroundWithPointNormalDistanceAndCollider) {
    auto hit = world->raycast(Vec3(3, 10, 4), Vec3(3, -10, 4));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit->distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(hit->collider, ground_collider);
    EXPECT_EQ(hit->body, ground);
    EXPECT_FALSE(world->raycast(Vec3(3, 10, 4), Vec3(3, 5, 4))) << "the segment ends above the ground";
    EXPECT_FALSE(world->raycast(Vec3(5000, 10, 0), Vec3(5000, -10, 0))) << "beside the ground";
}

// Mesh colliders of the same triangles share their collision tree, in one world and across worlds
// (a restart, the next level); a mesh of as many triangles elsewhere, or a world made after the
// first is gone, is hit where its own triangles are.
TEST_F(RaycastTest, MeshCollidersHitTheirOwnTrianglesWhenTheirTreesAreShared) {
    auto slab = [](float x0, float height) {
        auto m = std::make_shared<TriangleMesh>();
        m->vertices = {{x0, height, 100}, {x0 + 4, height, 100}, {x0 + 4, height, 104}, {x0, height, 104}};
        m->indices = {0, 2, 1, 0, 3, 2};
        return m;
    };
    auto mesh_world = [&](std::vector<std::shared_ptr<TriangleMesh>> meshes) {
        auto w = make_bullet_world();
        BodyDesc sd;
        sd.type = BodyType::Static;
        const BodyId s = w->create_body(sd);
        for (auto& m : meshes) EXPECT_NE(w->create_collider(s, ColliderDesc::triangle_mesh(m)), 0u);
        return w;
    };
    auto height_at = [](PhysicsWorld& w, float x) {
        auto hit = w.raycast(Vec3(x, 50, 102), Vec3(x, -1, 102));
        return hit ? hit->point.y : -100.0f;
    };
    auto first = mesh_world({slab(0, 3), slab(0, 3), slab(10, 6)});
    auto second = mesh_world({slab(0, 3), slab(10, 7)});
    for (PhysicsWorld* w : {first.get(), second.get()}) EXPECT_NEAR(height_at(*w, 2), 3, 1e-3f);
    EXPECT_NEAR(height_at(*first, 12), 6, 1e-3f);
    EXPECT_NEAR(height_at(*second, 12), 7, 1e-3f);
    EXPECT_NEAR(height_at(*first, 7), -100, 1e-3f) << "between the slabs";
    first.reset();
    EXPECT_NEAR(height_at(*second, 2), 3, 1e-3f) << "the tree outlives the world that made it";
    auto third = mesh_world({slab(0, 3)});
    EXPECT_NEAR(height_at(*third, 2), 3, 1e-3f);
}

TEST_F(RaycastTest, SkipsTriggerVolumesAndFindsWhatIsBehind) {
    trigger_volume(Vec3(0, 5, 0), Vec3(2, 2, 2));
    ColliderId crate = 0;
    box(Vec3(0, 0.5f, 0), Vec3(0.5f), 1.0f, &crate);
    auto hit = world->raycast(Vec3(0, 20, 0), Vec3(0, -5, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, crate);
    EXPECT_NEAR(hit->point.y, 1.0f, 1e-3f);
}

TEST_F(RaycastTest, TheLayerMaskSkipsOtherLayersEvenInsideOneBody) {
    BodyDesc d;
    d.type = BodyType::Static;
    d.position = Vec3(0, 5, 0);
    const BodyId b = world->create_body(d);
    ColliderDesc upper = ColliderDesc::box(Vec3(1, 0.5f, 1));
    upper.layer = 7;
    upper.position = Vec3(0, 2, 0);
    const ColliderId top = world->create_collider(b, upper);
    ColliderDesc lower = ColliderDesc::box(Vec3(1, 0.5f, 1));
    lower.layer = 8;
    const ColliderId bottom = world->create_collider(b, lower);

    struct Case {
        std::uint32_t mask;
        ColliderId expected;
    };
    for (const Case& c :
         {Case{kAllLayers, top}, Case{1u << 8, bottom}, Case{1u << 0, ground_collider}, Case{1u << 20, 0}}) {
        auto hit = world->raycast(Vec3(0, 20, 0), Vec3(0, -5, 0), c.mask);
        ASSERT_EQ(hit.has_value(), c.expected != 0) << "mask " << c.mask;
        if (hit) {
            EXPECT_EQ(hit->collider, c.expected) << "mask " << c.mask;
        }
    }
}

TEST_F(RaycastTest, AStaticBatchNamesTheBoxThatWasHit) {
    std::vector<StaticBox> boxes;
    for (int i = 0; i < 50; ++i) boxes.push_back(StaticBox{Vec3(i * 10.0f, 5, 50), Vec3(3, 5, 3), {}});
    const StaticBatch city = world->create_static_batch(boxes, 2, 99);
    auto hit = world->raycast(Vec3(120, 30, 50), Vec3(120, -1, 50));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, city.collider);
    EXPECT_EQ(hit->body, city.body);
    EXPECT_EQ(hit->sub_index, 12);
    EXPECT_NEAR(hit->point.y, 10.0f, 1e-3f);
    EXPECT_EQ(world->collider_user_data(city.collider), 99u);
    EXPECT_EQ(world->get<ColliderParam::Layer>(city.collider), 2);
}

// Boxes are answered by an exact test walking the compound's tree: the nearest box along the ray
// wins wherever it sits in the tree, turned boxes are hit on their faces, and the batch's other
// colliders stay as they were when one is destroyed or disabled.
TEST_F(RaycastTest, AStaticBodyOfManyBoxesNamesTheNearestOneHit) {
    BodyDesc d;
    d.type = BodyType::Static;
    const BodyId street = world->create_body(d);
    std::vector<ColliderId> houses;
    for (int i = 0; i < 40; ++i) {
        ColliderDesc c = ColliderDesc::box(Vec3(2, 4, 2));
        c.position = Vec3(0, 4, 10.0f * i);
        // Every other house is turned by 45 degrees about the vertical: its corner faces the ray.
        if (i % 2) c.rotation = glm::angleAxis(glm::radians(45.0f), Vec3(0, 1, 0));
        houses.push_back(world->create_collider(street, c));
    }
    const float corner = 2.0f * std::sqrt(2.0f);
    struct Case {
        Vec3 from, to;
        ColliderId expected;
        float distance;
    };
    const Case cases[] = {
        {Vec3(0, 2, -50), Vec3(0, 2, 500), houses[0], 48.0f},                // along the row, from before it
        {Vec3(0, 2, 500), Vec3(0, 2, -50), houses[39], 500 - 390 - corner},  // and back: a turned one
        {Vec3(0, 2, 145), Vec3(0, 2, 500), houses[15], 150 - corner - 145},  // from a gap in the middle
        {Vec3(0, 20, 200), Vec3(0, -1, 200), houses[20], 12.0f},             // from above onto a roof
        {Vec3(-10, 10, 95), Vec3(10, -10, 105), houses[10], 12.0f},          // slanted, in through a side
        {Vec3(5, 2, -50), Vec3(5, 2, 500), ground_collider, -1},  // beside the row: nothing but the ground
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << " " << c.from.y << " " << c.from.z);
        auto hit = world->raycast(c.from, c.to);
        if (c.expected == ground_collider) {
            EXPECT_FALSE(hit && hit->collider != ground_collider);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->collider, c.expected);
        EXPECT_EQ(hit->body, street);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
        EXPECT_NEAR(glm::length(hit->normal), 1.0f, 1e-4f);
    }
    world->set<ColliderParam::Enabled>(houses[0], false);
    world->destroy_collider(houses[1]);
    auto hit = world->raycast(Vec3(0, 2, -50), Vec3(0, 2, 500));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, houses[2]);
    EXPECT_NEAR(hit->distance, 68.0f, 1e-3f);
}

// A ray does not see the box it starts in (a wheel sunk into the ground still finds what is beyond).
TEST_F(RaycastTest, ARayStartingInsideABoxFindsWhatIsBeyondIt) {
    box(Vec3(0, 0.5f, 0), Vec3(0.5f));
    ColliderId wall = 0;
    box(Vec3(0, 0.5f, 5), Vec3(2, 0.5f, 0.5f), 1.0f, &wall);
    auto hit = world->raycast(Vec3(0, 0.5f, 0), Vec3(0, 0.5f, 10));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, wall);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_FALSE(world->raycast(Vec3(0, 0.5f, 0), Vec3(0, 0.5f, 0.2f))) << "ends inside the box it starts in";
}

TEST_F(RaycastTest, ADestroyedColliderIsNoLongerHit) {
    ColliderId crate = 0;
    const BodyId b = box(Vec3(0, 0.5f, 0), Vec3(0.5f), 1.0f, &crate);
    world->create_collider(b, [] {
        auto c = ColliderDesc::sphere(0.3f);
        c.position = Vec3(3, 0, 0);
        return c;
    }());
    world->step(kDt);
    world->destroy_collider(crate);
    auto hit = world->raycast(Vec3(0, 20, 0), Vec3(0, -5, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, ground_collider);
}

TEST_F(RaycastTest, HitsAStaticTriangleMesh) {
    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices = {{-5, 2, -5}, {5, 2, -5}, {5, 2, 5}, {-5, 2, 5}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    BodyDesc d;
    d.type = BodyType::Static;
    const BodyId b = world->create_body(d);
    const ColliderId ramp = world->create_collider(b, ColliderDesc::triangle_mesh(mesh));
    ASSERT_NE(ramp, 0u);
    auto hit = world->raycast(Vec3(1, 10, 1), Vec3(1, -10, 1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, ramp);
    EXPECT_NEAR(hit->point.y, 2.0f, 1e-3f);
    // and bodies land on it
    const BodyId crate = box(Vec3(0, 5, 0));
    run(2.0f);
    EXPECT_NEAR(world->pose(crate).position.y, 2.5f, 0.05f);
}

}  // namespace
}  // namespace rv::test
