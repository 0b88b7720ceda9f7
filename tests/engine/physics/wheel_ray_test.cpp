// The wheels' rays, gathered from the broadphase once a tick, meet exactly what a walk of the whole
// world meets: the same object, point, normal and fraction, over static boxes, a batch of boxes, a
// sloped mesh, triggers, crates and a plate on a layer the chassis does not meet.
#include <btBulletDynamicsCommon.h>

#include <memory>

#include "engine/physics/bullet/bullet_vehicle.hpp"
#include "engine/physics/bullet/bullet_world.hpp"
#include "test_vehicle.hpp"
#include "physics_fixture.hpp"

namespace rv::test {
namespace {

TEST_F(PhysicsTest, GatheredWheelRaysMeetWhatAWalkOfTheWholeWorldMeets) {
    auto* bw = dynamic_cast<bullet::BulletWorld*>(world.get());
    ASSERT_NE(bw, nullptr);
    std::uint32_t seed = 7;
    auto rnd = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    auto place = [&](Vec3 at, ColliderDesc c) {
        BodyDesc d;
        d.type = BodyType::Static;
        d.position = at;
        d.rotation = glm::angleAxis(rnd(0, 3), Vec3(0, 1, 0));
        world->create_collider(world->create_body(d), c);
    };
    for (int i = 0; i < 30; ++i) place(Vec3(rnd(-9, 9), rnd(0, 1), rnd(-9, 9)), ColliderDesc::box(Vec3(rnd(0.2f, 1.5f))));
    for (int i = 0; i < 6; ++i) {
        ColliderDesc t = ColliderDesc::box(Vec3(rnd(0.5f, 2), 0.5f, rnd(0.5f, 2)));
        t.is_trigger = true;
        place(Vec3(rnd(-9, 9), 0.5f, rnd(-9, 9)), t);
    }
    std::vector<StaticBox> batch;
    for (int i = 0; i < 20; ++i) batch.push_back({Vec3(rnd(-9, 9), rnd(0, 0.6f), rnd(-9, 9)), Vec3(rnd(0.2f, 0.8f)), {}});
    world->create_static_batch(batch, 0, 0);
    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices = {{-3, 0.2f, -3}, {3, 1.4f, -3}, {3, 1.4f, 3}, {-3, 0.2f, 3}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    place(Vec3(4, 0, -4), ColliderDesc::triangle_mesh(mesh));
    ColliderDesc apart = ColliderDesc::box(Vec3(3, 0.1f, 3));
    apart.layer = 5;
    world->set_layer_collision(0, 5, false);
    place(Vec3(-4, 2.5f, 4), apart);
    for (int i = 0; i < 8; ++i) box(Vec3(rnd(-9, 9), rnd(3, 6), rnd(-9, 9)), Vec3(0.3f));
    spawn_vehicle(*world, four_wheeler(Pose{Vec3(0, 3, 0), {}}));
    run(0.7f);  // the crates fall and come to lie on things

    ASSERT_FALSE(bw->vehicles().empty());
    bullet::WheelRaycaster& rays = *bw->vehicles().front()->raycaster;
    const btVector3 lo(-10, -1, -10), hi(10, 7, 10);
    int hits = 0;
    for (float x = -9.7f; x < 9.7f; x += 0.37f)
        for (float z = -9.7f; z < 9.7f; z += 0.41f) {
            // Straight down and leaning, as wheels on a tilted truck cast them.
            const btVector3 from(x, 6, z), to(x + (z > 0 ? 0.8f : 0.0f), -0.5f, z - 0.3f);
            btVehicleRaycaster::btVehicleRaycasterResult walked, gathered;
            rays.release();
            const void* a = rays.castRay(from, to, walked);
            rays.gather(lo, hi);
            const void* b = rays.castRay(from, to, gathered);
            rays.release();
            ASSERT_EQ(a, b) << x << " " << z;
            if (!a) continue;
            ++hits;
            EXPECT_EQ(walked.m_distFraction, gathered.m_distFraction);
            EXPECT_EQ(walked.m_hitPointInWorld, gathered.m_hitPointInWorld);
            EXPECT_EQ(walked.m_hitNormalInWorld, gathered.m_hitNormalInWorld);
        }
    EXPECT_GT(hits, 2000);
}

}  // namespace
}  // namespace rv::test
