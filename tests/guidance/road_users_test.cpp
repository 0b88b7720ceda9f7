// Other road users on the autopilot's way: which of them it meets along its route, and how it follows
// and waits behind one.
#include "guidance/road_users.hpp"

#include <gtest/gtest.h>

#include "guidance/autopilot_driver.hpp"

namespace rv {
namespace {

// A route north along x = 0, then east (to -X, the picture's right of north) at z = 60.
const std::vector<Vec3> kRoute = {{0, 0, 0}, {0, 0, 60}, {-60, 0, 60}};

TEST(RoadUsers, TheRouteMeetsTheOnesInItsWayAndFollowsOnlyThoseGoingItsWay) {
    struct Case {
        const char* name;
        RoadUser user;
        float distance;  // < 0: not met
    };
    const Case cases[] = {
        {"a car ahead going the same way", {{0, 0, 20}, {0, 0, 1}, 2.2f, 0.9f, 8}, 17.8f},
        {"a car ahead standing, the same way", {{0.5f, 0, 12}, {0, 0, 1}, 2.2f, 0.9f, 0}, 9.8f},
        {"an oncoming car standing in the way: it waits for the truck", {{0, 0, 15}, {0, 0, -1}, 2.2f, 0.9f, 0}, -1},
        {"an oncoming car moving in the way", {{0, 0, 15}, {0, 0, -1}, 2.2f, 0.9f, 9}, 12.8f},
        {"a car in the next lane", {{-3.5f, 0, 15}, {0, 0, 1}, 2.2f, 0.9f, 5}, -1},
        {"a car round the corner, going that way", {{-15, 0, 60}, {-1, 0, 0}, 2.2f, 0.9f, 5}, 72.8f},
        {"a car behind", {{0, 0, -8}, {0, 0, 1}, 2.2f, 0.9f, 5}, -1},
        {"a car beyond the reach", {{-50, 0, 60}, {-1, 0, 0}, 2.2f, 0.9f, 5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClearRoad road = clear_road_ahead(kRoute, {0, 0, 0}, 1.6f, 80, {c.user});
        if (c.distance < 0) {
            EXPECT_GT(road.distance, 1e8f);
        } else {
            EXPECT_NEAR(road.distance, c.distance, 1.01f);
            EXPECT_FLOAT_EQ(road.speed, c.user.speed);
        }
    }
}

TEST(RoadUsers, TheAutopilotStandsBehindACarHeldByTheHandbrakeAndNeverCountsItselfStuck) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 200}});
    AutopilotTruck t;
    t.position = {0, 0, 10};
    t.speed_kmh = 0;
    t.clear_ahead = 3;  // a car standing just ahead
    t.ahead_speed = 0;
    for (int i = 0; i < 60 * 10; ++i) {
        const DriveControls c = d.update(t, 1.0f / 60);
        ASSERT_EQ(c.throttle, 0.0f) << "frame " << i;
        ASSERT_TRUE(c.handbrake) << "frame " << i;
    }
    EXPECT_EQ(d.mode(), AutopilotMode::Drive);
    EXPECT_EQ(d.retries(), 0);
    // The car drives off: the truck follows.
    t.clear_ahead = 30;
    t.ahead_speed = 8;
    const DriveControls go = d.update(t, 1.0f / 60);
    EXPECT_GT(go.throttle, 0.0f);
    EXPECT_FALSE(go.handbrake);
    // Closing fast on a slow car, it plans no faster than it can stop behind it.
    t.speed_kmh = 50;
    t.clear_ahead = 12;
    t.ahead_speed = 0;
    d.update(t, 1.0f / 60);
    EXPECT_LT(d.planned_speed(), 25.0f);
}

}  // namespace
}  // namespace rv
