// Where the ghost stands between the poses of its run: on a kept time exactly the kept pose, between two
// a blend of them, and held at the first and the last.
#include <gtest/gtest.h>

#include <cstring>

#include "mission/ghost.hpp"

namespace rv {
namespace {

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(GhostPose, FollowsTheKeptPosesByTheLevelsTime) {
    // Three steps of a truck driving +X and turning a quarter of a turn left over the second; the awkward
    // last bits of a real run's floats.
    const Quat turned = glm::normalize(Quat(0.70710677f, 0, 0.70710683f, 0));
    const std::vector<ReplayPose> poses = {
        {0, 0, {312.5f, -2.2649765e-06f, -265.5f}, Quat(1, 0, 0, 0)},
        {1, 1.0f / 60, {313.5f, 0, -265.5f}, Quat(1, 0, 0, 0)},
        {2, 2.0f / 60, {314.5f, 0, -265.5f}, turned},
        {3, 2.0f / 60, {999, 0, 0}, turned},  // a reset in a frame without a step: the later one holds
    };
    struct Case {
        const char* what;
        float when;
        Vec3 position;
        bool exact;      // the kept floats, bit for bit
        float yaw_deg;   // about +Y
    };
    const Case cases[] = {
        {"before the start", -0.5f, poses[0].position, true, 0},
        {"the start", 0, poses[0].position, true, 0},
        {"on a kept step", 1.0f / 60, poses[1].position, true, 0},
        {"a quarter through a step", 0.25f / 60, {312.75f, -1.6987324e-06f, -265.5f}, false, 0},
        {"half way through the turn", 1.5f / 60, {314, 0, -265.5f}, false, 45},
        {"the last time kept twice", 2.0f / 60, poses[3].position, true, 90},
        {"past the end", 100, poses[3].position, true, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GhostPose p = ghost_pose_at(poses, c.when);
        if (c.exact) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(p.position[k]), bits(c.position[k])) << k;
        } else {
            EXPECT_NEAR(glm::length(p.position - c.position), 0, 1e-4f);
        }
        EXPECT_NEAR(glm::length(p.rotation), 1, 1e-6f);
        const Vec3 f = p.rotation * Vec3(0, 0, 1);
        EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), c.yaw_deg, 1e-3f);
    }
    EXPECT_EQ(bits(ghost_pose_at(poses, 2.0f / 60).rotation.y), bits(turned.y));
    // No poses: where a new object stands.
    EXPECT_EQ(ghost_pose_at({}, 1).position, Vec3(0));
}

// A window draws the ghost a little behind the level's time (between the last two steps), so a look-up
// may go back; the hint follows either way and gives what a fresh look-up gives.
TEST(GhostPose, TheHintFollowsTheTimeForwardAndBack) {
    std::vector<ReplayPose> poses;
    for (int i = 0; i < 100; ++i) poses.push_back({std::uint64_t(i), float(i) / 60, {float(i), 0, 0}, {}});
    std::size_t hint = 0;
    for (float when : {0.5f, 0.9f, 0.85f, 0.2f, 1.6f, 1.0f / 60, 5.0f}) {
        SCOPED_TRACE(when);
        const GhostPose with = ghost_pose_at(poses, when, &hint);
        const GhostPose fresh = ghost_pose_at(poses, when);
        EXPECT_EQ(bits(with.position.x), bits(fresh.position.x));
        EXPECT_NEAR(with.position.x, std::min(when * 60, 99.0f), 1e-3f);
    }
}

}  // namespace
}  // namespace rv
