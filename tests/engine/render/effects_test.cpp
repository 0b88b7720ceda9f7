// The spawn effect and the blob shadow: visible only during their time, growing, repeatable.
#include "engine/render/effects.hpp"

#include <gtest/gtest.h>

namespace rv {
namespace {

// Measures in the ground plane only, so height does not count. An empty mesh gives 0.
float max_distance(const MeshData& m, Vec3 from) {
    float d = 0;
    for (const Vec3& p : m.positions) d = std::max(d, glm::length(Vec2(p.x - from.x, p.z - from.z)));
    return d;
}

TEST(SpawnEffect, ExistsOnlyDuringItsDuration) {
    // One moment before the start and one just past the end; at both, ring and sparks must have no
    // indices.
    for (float t : {-0.1f, kSpawnEffectDuration + 0.01f}) {
        const auto g = build_spawn_effect({0, 0, 0}, t, {}, 1, {1, 0, 0}, {0, 1, 0});
        EXPECT_TRUE(g.ring.indices.empty() && g.sparks.indices.empty()) << t;
    }
    const auto g = build_spawn_effect({0, 0, 0}, 0.5f, {}, 1, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(g.ring.validate(), "");
    EXPECT_EQ(g.sparks.validate(), "");
    EXPECT_FALSE(g.sparks.indices.empty());
}

TEST(SpawnEffect, RingGrowsAndFadesAndRepeatsExactly) {
    const Vec3 at(5, 0, -3);
    const auto early = build_spawn_effect(at, 0.1f, {}, 1, {1, 0, 0}, {0, 1, 0});
    const auto late = build_spawn_effect(at, 1.0f, {}, 1, {1, 0, 0}, {0, 1, 0});
    // Both ages must lie within the effect's duration, since colors[0] is read from each ring
    // below.
    EXPECT_LT(max_distance(early.ring, at), max_distance(late.ring, at));
    EXPECT_GT(early.ring.colors[0].a, late.ring.colors[0].a);
    const auto again = build_spawn_effect(at, 1.0f, {}, 1, {1, 0, 0}, {0, 1, 0});
    // Compared exactly, so sparks must depend on the arguments alone and not on shared random
    // state.
    EXPECT_EQ(again.sparks.positions, late.sparks.positions);
}

TEST(BlobShadow, LiesFlatUnderThePositionAndTurnsWithYaw) {
    const MeshData m = build_blob_shadow({1, 2, 3}, {1, 4}, 90, 0.5f);
    ASSERT_EQ(m.validate(), "");
    for (const Vec3& p : m.positions) {
        // The shadow is lifted 0.03 above the given height of 2.
        EXPECT_NEAR(p.y, 2.03f, 1e-5f);
        // Turned 90 degrees the long side (4) runs along X.
        EXPECT_NEAR(std::abs(p.x - 1), 4, 1e-4f);
        // The sizes are half extents: {1, 4} reaches 1 and 4 from the centre, and every vertex is
        // a corner.
        EXPECT_NEAR(std::abs(p.z - 3), 1, 1e-4f);
    }
    EXPECT_FLOAT_EQ(m.colors[0].a, 0.5f);
}

}  // namespace
}  // namespace rv
