// The autopilot's control law on its own: the controls it picks for a truck at a given place on a given
// route, and how it moves a route to the right of the road.
#include "guidance/autopilot_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rv {
namespace {

AutopilotTruck truck_at(Vec3 p, float yaw_degrees, float kmh) {
    AutopilotTruck t;
    t.position = p;
    t.forward = {std::sin(glm::radians(yaw_degrees)), 0, std::cos(glm::radians(yaw_degrees))};
    t.speed_kmh = kmh;
    t.wheelbase = 4.5f;
    t.max_steer_angle = 32;
    return t;
}

TEST(AutopilotDriver, PicksControlsFromWhereTheTruckIsOnItsRoute) {
    struct Case {
        const char* what;
        std::vector<Vec3> route;
        AutopilotTruck truck;
        float throttle_min, throttle_max, steer_min, steer_max, brake_min, brake_max;
    };
    const std::vector<Vec3> straight{{0, 0, 0}, {0, 0, 200}};
    const std::vector<Vec3> right_turn{{0, 0, 0}, {0, 0, 40}, {-60, 0, 40}};  // facing +Z, right is -X
    const Case cases[] = {
        {"standing at the start of a straight road pulls away straight", straight, truck_at({0, 0, 0}, 0, 0),
         0.1f, 1, -0.05f, 0.05f, 0, 0},
        {"left of the line steers right", straight, truck_at({2, 0, 20}, 0, 30), 0, 1, 0.05f, 1, 0, 0},
        {"right of the line steers left", straight, truck_at({-2, 0, 20}, 0, 30), 0, 1, -1, -0.05f, 0, 0},
        {"fast, with a right angle just ahead, it brakes", right_turn, truck_at({0, 0, 22}, 0, 60), 0, 0, -1,
         1, 0.1f, 1},
        {"slow, in the turn, it steers right and keeps going", right_turn, truck_at({0, 0, 38}, 0, 12), 0, 1,
         0.2f, 1, 0, 0.6f},
        {"the route behind it: full lock, a slow turn",
         {{0, 0, 0}, {0, 0, -60}},
         truck_at({0, 0, 0}, 0, 5),
         0,
         1,
         0.99f,
         1,
         0,
         0.3f},
        {"facing away from a route that goes back on its left: full lock left",
         {{0, 0, 0}, {60, 0, 20}},
         truck_at({0, 0, 0}, -90, 5),
         0,
         1,
         -1,
         -0.99f,
         0,
         0.3f},
        {"over the cruising speed on a straight it brakes, short of locking the wheels", straight,
         truck_at({0, 0, 50}, 0, 60), 0, 0, -0.05f, 0.05f, 0.05f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutopilotDriver d;
        d.set_route(c.route);
        const DriveControls out = d.update(c.truck, 1.0f / 60);
        EXPECT_EQ(d.mode(), AutopilotMode::Drive);
        EXPECT_GE(out.throttle, c.throttle_min);
        EXPECT_LE(out.throttle, c.throttle_max);
        EXPECT_GE(out.steer, c.steer_min);
        EXPECT_LE(out.steer, c.steer_max);
        EXPECT_GE(out.brake, c.brake_min);
        EXPECT_LE(out.brake, c.brake_max);
        EXPECT_FALSE(out.handbrake);
        EXPECT_GE(d.planned_speed(), d.params.turn_speed_min - 0.01f);  // it never plans to stop on the way
    }
}

TEST(AutopilotDriver, PlansItsSpeedDownBeforeTurnsAndTheEnd) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 300}, {100, 0, 300}, {100, 0, 260}});
    auto plan_at = [&](float z) {
        d.update(truck_at({0, 0, z}, 0, 40), 1.0f / 60);
        return d.planned_speed();
    };
    const float open_road = plan_at(50), before = plan_at(285), at_corner = plan_at(298);
    EXPECT_NEAR(open_road, d.params.cruise_speed, 0.5f);
    EXPECT_LT(before, open_road);
    EXPECT_LT(at_corner, before);
    EXPECT_GE(at_corner, d.params.turn_speed_min - 0.01f);
    // Turning back on itself ahead is slower than a bend.
    AutopilotDriver u;
    u.set_route({{0, 0, 0}, {0, 0, 300}, {3, 0, 0}});
    u.update(truck_at({0, 0, 290}, 0, 40), 1.0f / 60);
    AutopilotDriver r;
    r.set_route({{0, 0, 0}, {0, 0, 300}, {100, 0, 400}});
    r.update(truck_at({0, 0, 290}, 0, 40), 1.0f / 60);
    EXPECT_LT(u.planned_speed(), r.planned_speed() - 5);
    // A truck that steers less sharply plans slower through the same bend.
    AutopilotTruck stiff = truck_at({0, 0, 290}, 0, 40);
    stiff.max_steer_angle = 12;
    r.update(stiff, 1.0f / 60);
    const float stiff_plan = r.planned_speed();
    r.update(truck_at({0, 0, 290}, 0, 40), 1.0f / 60);
    EXPECT_LT(stiff_plan, r.planned_speed() - 5);
}

TEST(AutopilotDriver, StopsAtTheEndAndHoldsThereUntilPushedAway) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 50}});
    DriveControls c = d.update(truck_at({0, 0, 48.5f}, 0, 10), 1.0f / 60);
    EXPECT_EQ(d.mode(), AutopilotMode::Arrived);
    EXPECT_EQ(c.brake, 1);
    EXPECT_EQ(c.throttle, 0);
    EXPECT_FALSE(c.handbrake);  // still rolling: the handbrake would lock the rear wheels
    // Standing, the handbrake holds it and the pedals are let go: the brake pedal would back it up.
    c = d.update(truck_at({0, 0, 49.5f}, 0, 0.5f), 1.0f / 60);
    EXPECT_TRUE(c.handbrake);
    EXPECT_EQ(c.brake, 0);
    EXPECT_EQ(c.throttle, 0);
    // Rolling back, the throttle stops it.
    c = d.update(truck_at({0, 0, 49.5f}, 0, -6), 1.0f / 60);
    EXPECT_EQ(c.throttle, 1);
    EXPECT_EQ(c.brake, 0);
    // A little nudge is still "there"; pushed well away it drives back.
    d.update(truck_at({1, 0, 46}, 0, 0), 1.0f / 60);
    EXPECT_EQ(d.mode(), AutopilotMode::Arrived);
    c = d.update(truck_at({0, 0, 40}, 0, 0), 1.0f / 60);
    EXPECT_EQ(d.mode(), AutopilotMode::Drive);
    EXPECT_GT(c.throttle, 0);
}

TEST(AutopilotDriver, AsksForARouteWithoutOneAndWhenFarOffIt) {
    AutopilotDriver d;
    DriveControls c = d.update(truck_at({0, 0, 0}, 0, 20), 1.0f / 60);
    EXPECT_EQ(d.mode(), AutopilotMode::NoRoute);
    EXPECT_TRUE(d.wants_route());
    EXPECT_EQ(c.brake, 1);
    EXPECT_EQ(c.throttle, 0);
    c = d.update(truck_at({0, 0, 0}, 0, 0), 1.0f / 60);
    EXPECT_TRUE(c.handbrake);
    EXPECT_EQ(c.brake, 0);
    d.set_route({{0, 0, 0}});  // one point is no route
    EXPECT_EQ(d.mode(), AutopilotMode::NoRoute);
    d.set_route({{0, 0, 0}, {0, 0, 100}});
    EXPECT_FALSE(d.wants_route());
    d.update(truck_at({3, 0, 30}, 0, 20), 1.0f / 60);
    EXPECT_FALSE(d.wants_route());
    d.update(truck_at({12, 0, 35}, 0, 20), 1.0f / 60);
    EXPECT_TRUE(d.wants_route());
    EXPECT_NEAR(d.off_route(), 12, 0.01f);
}

TEST(AutopilotDriver, BacksUpWithTheWheelsTurnedTheOtherWayWhenStuckOrHit) {
    struct Case {
        const char* what;
        bool hit;
        float seconds_pushing;  // against something, standing
    };
    const Case cases[] = {{"pushing against a wall", false, 2.0f}, {"a knock that stops it", true, 0.1f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AutopilotDriver d;
        // The route goes off to the right: the truck wants to steer right.
        d.set_route({{0, 0, 0}, {-40, 0, 6}});
        const AutopilotTruck stuck = truck_at({0, 0, 0}, 0, 0);
        d.update(truck_at({0, 0, 0}, 0, 0), 1.0f / 60);
        if (k.hit) d.collided(4.0f);
        // It sounds the horn in the frame it gives up pushing (a closed gate may open), not before.
        int horns = 0;
        DriveControls c;
        for (int i = 0; i < int(k.seconds_pushing * 60) && d.mode() == AutopilotMode::Drive; ++i) {
            c = d.update(stuck, 1.0f / 60);
            horns += c.horn;
        }
        ASSERT_EQ(d.mode(), AutopilotMode::Reverse);
        EXPECT_EQ(d.retries(), 1);
        EXPECT_EQ(horns, 1);
        EXPECT_TRUE(c.horn);
        c = d.update(stuck, 1.0f / 60);
        EXPECT_FALSE(c.horn);
        EXPECT_EQ(c.throttle, 0);
        EXPECT_GT(c.brake, 0);  // on a standing truck: backwards
        EXPECT_EQ(c.steer, -1);
        // Backed up for long enough, it drives on along the same route.
        int frames = 0;
        for (; frames < 600 && d.mode() == AutopilotMode::Reverse; ++frames)
            c = d.update(truck_at({0, 0, -2}, 0, -5), 1.0f / 60);
        EXPECT_EQ(d.mode(), AutopilotMode::Drive);
        EXPECT_NEAR(frames / 60.0f, d.params.reverse_seconds, 0.1f);
        EXPECT_FALSE(d.wants_route());
        EXPECT_EQ(c.brake, 0);
    }
    // A brush at walking pace is no reason to back up.
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 100}});
    d.collided(0.5f);
    d.update(truck_at({0, 0, 1}, 0, 0.5f), 1.0f / 60);
    EXPECT_EQ(d.mode(), AutopilotMode::Drive);
}

TEST(AutopilotDriver, BackingUpIntoSomethingEndsTheBackUp) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 100}});
    d.update(truck_at({0, 0, 0}, 0, 0), 1.0f / 60);
    d.collided(5);
    d.update(truck_at({0, 0, 0}, 0, 0), 1.0f / 60);
    ASSERT_EQ(d.mode(), AutopilotMode::Reverse);
    int frames = 0;
    while (d.mode() == AutopilotMode::Reverse && frames < 600) {
        d.update(truck_at({0, 0, 0}, 0, 0), 1.0f / 60);
        ++frames;
    }
    EXPECT_EQ(d.mode(), AutopilotMode::Drive);
    EXPECT_LT(frames, 60 * 2);
}

TEST(AutopilotDriver, AsksForTheResetOnceWhenTheTruckLiesOnItsSide) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 100}});
    AutopilotTruck on_side = truck_at({0, 0, 0}, 0, 0);
    on_side.up = {1, 0, 0};
    int resets = 0, frames_to_first = -1;
    for (int i = 0; i < 60 * 3; ++i)
        if (d.update(on_side, 1.0f / 60).reset && resets++ == 0) frames_to_first = i;
    EXPECT_EQ(resets, 1);
    EXPECT_NEAR(frames_to_first / 60.0f, d.params.overturned_seconds, 0.05f);
    // A tilt on a kerb is not lying on its side.
    AutopilotTruck tilted = truck_at({0, 0, 0}, 0, 0);
    tilted.up = glm::normalize(Vec3(0.3f, 1, 0));
    for (int i = 0; i < 60 * 3; ++i) EXPECT_FALSE(d.update(tilted, 1.0f / 60).reset);
}

TEST(AutopilotDriver, IgnoresABadFrameTime) {
    AutopilotDriver d;
    d.set_route({{0, 0, 0}, {0, 0, 100}});
    for (float dt : {NAN, -1.0f, INFINITY}) {
        const DriveControls c = d.update(truck_at({0, 0, 0}, 0, 0), dt);
        EXPECT_TRUE(std::isfinite(c.throttle) && std::isfinite(c.steer) && std::isfinite(c.brake));
        EXPECT_EQ(d.mode(), AutopilotMode::Drive);
    }
}

TEST(AutopilotDriveTime, GrowsWithLengthAndWithEveryTurnSlowedFor) {
    const AutopilotParams p;
    const float straight = drive_time({{0, 0, 0}, {0, 0, 400}}, p);
    // At cruising speed most of the way, plus getting going and stopping.
    EXPECT_GT(straight, 400 / (p.cruise_speed / 3.6f));
    EXPECT_LT(straight, 400 / (p.cruise_speed / 3.6f) + 15);
    EXPECT_GT(drive_time({{0, 0, 0}, {0, 0, 800}}, p), straight + 400 / (p.cruise_speed / 3.6f) - 1);
    // The same way forward, zigzagging across a grid round a corner every 25 m.
    std::vector<Vec3> zigzag{{0, 0, 0}};
    for (int i = 1; i <= 16; ++i) zigzag.push_back({(i % 2) * 20.0f, 0, i * 25.0f});
    EXPECT_GT(drive_time(zigzag, p), 2 * straight);
    // A right angle costs a few seconds; a turn back on itself more.
    const float corner = drive_time({{0, 0, 0}, {0, 0, 200}, {200, 0, 200}}, p);
    const float back = drive_time({{0, 0, 0}, {0, 0, 200}, {1, 0, 0}}, p);
    EXPECT_GT(corner, straight + 2);
    EXPECT_GT(back, corner);
    EXPECT_EQ(drive_time({{0, 0, 0}}, p), 0);
}

TEST(KeepRight, MovesTheRouteRightOfItsCentreLineAsFarAsTheRoadAllows) {
    const float off = 1.5f;
    // A long straight facing +Z: right is -X; the ends stay put.
    std::vector<Vec3> r = keep_right({{0, 0, 0}, {0, 0, 100}}, off, {});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r.front(), Vec3(0, 0, 0));
    EXPECT_EQ(r.back(), Vec3(0, 0, 100));
    EXPECT_NEAR(r[1].x, -off, 1e-4f);
    EXPECT_NEAR(r[2].x, -off, 1e-4f);
    // A short hop is left alone.
    EXPECT_EQ(keep_right({{0, 0, 0}, {0, 0, 10}}, off, {}).size(), 2u);
    // A corner moves out on the bisector, further than the offset, away from the inside a truck cuts:
    // to the right of both sides on a left turn, to the left of both on a right turn.
    r = keep_right({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}, off, {});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_NEAR(r[2].x, -off * 1.5f, 1e-3f);
    EXPECT_NEAR(r[2].z, 50 + off * 1.5f, 1e-3f);
    r = keep_right({{0, 0, 0}, {0, 0, 50}, {-50, 0, 50}}, off, {});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_NEAR(r[2].x, off * 1.5f, 1e-3f);
    EXPECT_NEAR(r[2].z, 50 + off * 1.5f, 1e-3f);
    // The road is narrow: only half the offset fits; nowhere fits: the corner stays on the centre line.
    auto narrow = [](Vec3 p) { return std::abs(p.x) < 1.0f || std::abs(p.z) < 1.0f; };
    r = keep_right({{0, 0, 0}, {0, 0, 100}}, off, narrow);
    EXPECT_NEAR(r[1].x, -off * 0.5f, 1e-4f);
    r = keep_right({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}, off, [](Vec3) { return false; });
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], Vec3(0, 0, 50));
    // A wall close on the right: the centre line is refused, the left is clear.
    r = keep_right({{0, 0, 0}, {0, 0, 100}}, off, [](Vec3 p) { return p.x > 0.5f; });
    EXPECT_NEAR(r[1].x, off * 0.5f, 1e-4f);
    // No offset asked: the route as it was.
    EXPECT_EQ(keep_right({{0, 0, 0}, {0, 0, 100}}, 0, {}).size(), 2u);
}

}  // namespace
}  // namespace rv
