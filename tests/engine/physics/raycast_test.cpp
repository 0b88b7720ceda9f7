// Ray queries: nearest solid hit, triggers skipped, layer masks, and which collider or box was hit.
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
    EXPECT_EQ(world->collider_layer(city.collider), 2);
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
