// The navigation service's crowds: Detour's over a baked mesh and the straight-line null version.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/navigation/crowd.hpp"
#include "engine/navigation/detour_crowd.hpp"
#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv::test {
namespace {

// Sixty steps make one simulated second, so a loop of 60 * 40 steps covers 40 seconds.
constexpr float kStep = 1.0f / 60.0f;

// Baked on the first call and shared by the tests after that. The mesh is const, so a crowd cannot
// change it for the next test.
std::shared_ptr<const NavMesh> building_mesh() {
    static auto mesh = std::make_shared<const NavMesh>(bake_nav_mesh(plane_with_box(false)));
    return mesh;
}

// Height is ignored and the comparisons are strict, so a point exactly on a wall counts as
// outside.
bool inside_building(Vec3 p) {
    return p.x > kBoxLo && p.x < kBoxHi && p.z > kBoxLo && p.z < kBoxHi;
}

TEST(DetourCrowd, WalksRoundABuildingToItsTargetAndNeverThroughIt) {
    auto crowd = make_detour_crowd(building_mesh(), 4);
    ASSERT_TRUE(crowd);
    const int a = crowd->add_agent({20, 0, 8}, {});
    ASSERT_GE(a, 0);
    ASSERT_TRUE(crowd->set_target(a, {20, 0, 32}));
    // Adds up the distance covered step by step, since the end position alone would not tell a way
    // round from a way through.
    float walked = 0;
    for (int i = 0; i < 60 * 40; ++i) {
        const Vec3 before = crowd->position(a);
        crowd->step(kStep);
        walked += glm::distance(before, crowd->position(a));
        ASSERT_FALSE(inside_building(crowd->position(a))) << "through the building at step " << i;
    }
    EXPECT_LT(glm::distance(crowd->position(a), Vec3(20, 0, 32)), 0.5f);
    EXPECT_GT(walked, 28.0f) << "a straight line is 24 m; round the building is longer";
}

TEST(DetourCrowd, TwoWalkersMeetingHeadOnKeepApart) {
    auto crowd = make_detour_crowd(building_mesh(), 4);
    ASSERT_TRUE(crowd);
    CrowdAgentParams p;
    // Two radii of 0.3 touch at 0.6 between centres. The 0.45 limit below allows a brief overlap
    // of up to 0.15 while they pass.
    p.radius = 0.3f;
    const int a = crowd->add_agent({2, 0, 5}, p), b = crowd->add_agent({12, 0, 5}, p);
    crowd->set_target(a, {12, 0, 5});
    crowd->set_target(b, {2, 0, 5});
    // Starts above any distance possible here, so the first step already replaces it.
    float closest = 1e9f;
    for (int i = 0; i < 60 * 15; ++i) {
        crowd->step(kStep);
        closest = std::min(closest, glm::distance(crowd->position(a), crowd->position(b)));
    }
    EXPECT_GT(closest, 0.45f);
    EXPECT_LT(glm::distance(crowd->position(a), Vec3(12, 0, 5)), 1.0f);
}

TEST(DetourCrowd, RandomPointsAreOnTheMeshWithinReachAndFollowTheDraws) {
    auto crowd = make_detour_crowd(building_mesh(), 1);
    ASSERT_TRUE(crowd);
    auto points = [&](std::uint32_t seed) {
        std::vector<Vec3> out;
        // A small generator in wrapping 32-bit arithmetic. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, so a draw is at least 0 and below 1: seed 1 first gives
        // 3967065 / 16777216, about 0.236. The seed is the call's own copy, so equal seeds repeat
        // the same draws.
        const std::function<float()> draw = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < 50; ++i) {
            Vec3 p;
            // A failed draw adds nothing, so the size check of 50 below also proves that each
            // attempt found a point.
            if (crowd->random_point({5, 0, 5}, 12, draw, &p)) out.push_back(p);
        }
        return out;
    };
    const std::vector<Vec3> a = points(1), b = points(1);
    ASSERT_EQ(a.size(), 50u);
    EXPECT_EQ(a, b);
    for (const Vec3& p : a) {
        EXPECT_FALSE(inside_building(p));
        // Detour reaches polygons whose nearest edge is within the radius: a little beyond it.
        EXPECT_LT(std::hypot(p.x - 5, p.z - 5), 12 + 15);
    }
    EXPECT_NE(points(2), a);
}

TEST(DetourCrowd, ACrowdHasRoomForItsCapacityAndAWalkerOffTheMeshIsRefused) {
    auto crowd = make_detour_crowd(building_mesh(), 2);
    ASSERT_TRUE(crowd);
    const int a = crowd->add_agent({2, 0, 2}, {});
    EXPECT_GE(crowd->add_agent({4, 0, 2}, {}), 0);
    EXPECT_EQ(crowd->add_agent({6, 0, 2}, {}), -1) << "full";
    // Frees one of the two places, which the refused walker's position can then take.
    crowd->remove_agent(a);
    EXPECT_FALSE(crowd->active(a));
    EXPECT_GE(crowd->add_agent({6, 0, 2}, {}), 0) << "a freed place is taken again";
    // A fresh crowd with free places, so the refusal can only come from the position and not from
    // a full crowd.
    auto other = make_detour_crowd(building_mesh(), 2);
    EXPECT_EQ(other->add_agent({200, 0, 200}, {}), -1) << "far off the mesh";
    EXPECT_EQ(make_detour_crowd(std::make_shared<const NavMesh>(), 2), nullptr) << "an empty mesh has no crowd";
}

TEST(NullCrowd, WalksStraightAtItsSpeedAndStopsAtItsTarget) {
    NullCrowd crowd(1);
    CrowdAgentParams p;
    p.max_speed = 2.0f;
    const int a = crowd.add_agent({0, 0, 0}, p);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(crowd.add_agent({1, 0, 0}, p), -1);
    crowd.set_target(a, {10, 0, 0});
    // One second at 2 m/s covers 2 m of the 10.
    for (int i = 0; i < 60; ++i) crowd.step(kStep);
    EXPECT_NEAR(crowd.position(a).x, 2.0f, 1e-3f);
    EXPECT_NEAR(crowd.position(a).z, 0.0f, 1e-6f);
    // Ten more seconds would be enough for 20 m with only 8 left, so a walker that did not stop
    // would be well past the target.
    for (int i = 0; i < 60 * 10; ++i) crowd.step(kStep);
    EXPECT_NEAR(crowd.position(a).x, 10.0f, 1e-4f);
    EXPECT_NEAR(glm::length(crowd.velocity(a)), 0.0f, 1e-4f);
    crowd.set_velocity(a, {0, 0, 5});  // held to its speed
    // One whole second in a single step: the 5 asked for is cut to the maximum of 2, so z ends at
    // 2.
    crowd.step(1.0f);
    EXPECT_NEAR(crowd.position(a).z, 2.0f, 1e-4f);
}

}  // namespace
}  // namespace rv::test
