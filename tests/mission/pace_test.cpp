#include "mission/pace.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "mission/minimap.hpp"

namespace rv::pace {
namespace {

TEST(Pace, MarginAgainstTheClock) {
    const struct {
        float left_m, kmh, clock_s;
        std::optional<float> margin;
    } cases[] = {
        {1000, 36, 124, 24.0f},           // 10 m/s: 100 s needed
        {1000, 36, 90, -10.0f},           // late by the difference
        {0, 50, 30, 30.0f},               // at the destination: all of the clock is spare
        {-5, 50, 30, 30.0f},              // a line that has run past the truck counts as none left
        {500, 10, 1000, 820.0f},          // the slowest speed that still gives an estimate
        {500, 9.9f, 1000, std::nullopt},  // creeping out of a crash: none, not "late by 14:58"
        {800, 3.5f, 138, std::nullopt},
        {500, 0, 1000, std::nullopt},
        {500, -20, 1000, std::nullopt},  // a negative average is no speed
        {500, NAN, 1000, std::nullopt},
        {INFINITY, 40, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left_m << " m at " << c.kmh << " km/h, " << c.clock_s << " s");
        auto m = margin_seconds(c.left_m, c.kmh, c.clock_s);
        ASSERT_EQ(m.has_value(), c.margin.has_value());
        if (m) EXPECT_NEAR(*m, *c.margin, 1e-3f);
    }
}

// The window fills from the route's typical speed, so the first seconds of a level (the truck pulling
// away from standstill) do not read as a crawl; once full, only the truck's own driving counts.
TEST(Pace, EstimateFillsTheWindowWithTheTypicalSpeed) {
    const struct {
        float recent_kmh, sampled_s, window_s, typical_kmh, expect;
    } cases[] = {
        {0, 0, 10, 32, 32},       // nothing sampled yet: the typical speed
        {8, 2.5f, 10, 32, 26},    // a quarter of the window seen at 8 km/h
        {20, 5, 10, 32, 26},      // half
        {50, 10, 10, 32, 50},     // full: the truck's own average
        {50, 60, 10, 32, 50},     // more samples than the window never weigh more than it
        {0, 10, 10, 32, 0},       // a full window of standing: no speed to reckon with
        {40, 5, 0, 32, 40},       // no window: the average as it is
        {NAN, 5, 10, 32, 32},     // a broken average falls back to the typical speed
        {20, NAN, 10, 32, 32},
        {20, 5, 10, -4, 10},      // a negative typical speed counts as none
    };
    for (const auto& c : cases)
        EXPECT_NEAR(estimate_kmh(c.recent_kmh, c.sampled_s, c.window_s, c.typical_kmh), c.expect, 1e-4f)
            << c.recent_kmh << " km/h over " << c.sampled_s << " s of " << c.window_s << " s";
    // Level 1, five seconds in: 870 m left with 2:25 on the clock while the truck gathers speed. The
    // plain average (15 km/h) read "late by 0:58"; the filled window gives an honest margin.
    const auto early = margin_seconds(870, estimate_kmh(15, 5, 10, 32.4f), 145);
    ASSERT_TRUE(early);
    EXPECT_GT(*early, 0);
    EXPECT_LT(*early, 30);
}

// The readout waits for real driving: the estimate at a standstill is still the typical speed, so
// without this a truck standing at the start (or stopped at a junction) read "late by 0:21".
TEST(Pace, ReadoutOnlyWhileDrivingAfterAFirstStretch) {
    const struct {
        float driven_m, kmh;
        bool due;
    } cases[] = {
        {0, 0, false},     // the first frames of a level
        {0, 40, false},    // pulling away fast, but nothing driven yet
        {59, 40, false},   // just short of the first stretch
        {60, 40, true},
        {500, 0, false},   // standing after a drive
        {500, 9.9f, false},
        {500, 10, true},
        {500, -15, true},  // backing up a street at speed is still driving
        {500, NAN, false},
        {NAN, 40, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readout_due(c.driven_m, c.kmh, 60), c.due) << c.driven_m << " m, " << c.kmh << " km/h";
}

TEST(Pace, ReadoutTexts) {
    const struct {
        float margin;
        const char* text;
    } cases[] = {
        {24, "on time by 0:24"},    {-10, "late by 0:10"},    {0, "on time by 0:00"},
        {-0.4f, "on time by 0:00"}, {-0.6f, "late by 0:01"},  {59.6f, "on time by 1:00"},
        {125, "on time by 2:05"},   {-3600, "late by 60:00"}, {1e9f, "on time by 99:59"},
        {-1e9f, "late by 99:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(pace_text(c.margin), c.text) << c.margin;
}

TEST(Pace, SpeedAndGear) {
    const struct {
        float kmh;
        const char *kmh_text, *mph_text, *gear;
    } cases[] = {
        {0, "0 km/h", "0 mph", "1"},     {14.9f, "15 km/h", "9 mph", "1"}, {15, "15 km/h", "9 mph", "2"},
        {49, "49 km/h", "30 mph", "3"},  {74, "74 km/h", "46 mph", "4"},   {110, "110 km/h", "68 mph", "5"},
        {-0.4f, "0 km/h", "0 mph", "1"}, {-12, "12 km/h", "7 mph", "R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kmh);
        EXPECT_EQ(speed_text(c.kmh, false), c.kmh_text);
        EXPECT_EQ(speed_text(c.kmh, true), c.mph_text);
        EXPECT_EQ(gear_text(c.kmh), c.gear);
    }
}

// An L-shaped route: 100 m east, then 50 m north. The line floats above the road, so heights are ignored.
TEST(Pace, WhereTheTruckStandsOnTheRoute) {
    const std::vector<Vec3> line = {{0, 2, 0}, {100, 2, 0}, {100, 2, 50}};
    const struct {
        Vec3 truck;
        float off, left;
        Vec3 dir;
    } cases[] = {
        {{0, 0, 0}, 0, 150, {1, 0, 0}},
        {{40, 0, 3}, 3, 113, {1, 0, 0}},    // beside the first leg: the way onto the line counts
        {{-30, 0, 0}, 30, 180, {1, 0, 0}},  // behind the start
        {{100, 0, 20}, 0, 30, {0, 0, 1}},   // on the second leg
        {{130, 0, 50}, 30, 30, {0, 0, 1}},  // beside the end
        {{100, 0, 80}, 30, 30, {0, 0, 1}},  // past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.truck.x << "," << c.truck.z);
        auto r = locate(line, c.truck);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->off_route, c.off, 1e-3f);
        EXPECT_NEAR(r->length_left, c.left, 1e-3f);
        EXPECT_NEAR(glm::length(r->direction - c.dir), 0, 1e-4f);
    }
    EXPECT_FALSE(locate({}, {0, 0, 0}));
    EXPECT_FALSE(locate({{1, 0, 1}}, {0, 0, 0}));
    // A line of repeated points still gives a place and no division by zero.
    auto same = locate({{5, 0, 5}, {5, 0, 5}}, {5, 0, 8});
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->off_route, 3, 1e-4f);
    EXPECT_TRUE(std::isfinite(same->direction.x));
}

}  // namespace
}  // namespace rv::pace

namespace rv {
namespace {

// The map turns with the truck: whatever lies ahead is drawn straight up, its right to the right.
TEST(Minimap, PointsTurnWithTheTruck) {
    const Vec2 c{100, 100};
    const struct {
        Vec3 forward, world;
        Vec2 expect;
    } cases[] = {
        {{0, 0, 1}, {0, 5, 10}, {100, 80}},    // ahead, facing +Z: up (heights ignored)
        {{0, 0, 1}, {-10, 0, 0}, {120, 100}},  // facing +Z the right is -X
        {{1, 0, 0}, {10, 0, 0}, {100, 80}},    // facing +X, ahead is +X
        {{1, 0, 0}, {0, 0, 10}, {120, 100}},   // ... and +Z lies to its right
        {{0, 0, -1}, {0, 0, 10}, {100, 120}},  // behind
        {{0, 3, 0}, {0, 0, 10}, {100, 80}},    // no heading on the ground: +Z counts as ahead
    };
    for (const auto& k : cases) {
        const Vec2 p = minimap_point(k.world, {0, 0, 0}, k.forward, c, 2);
        EXPECT_NEAR(p.x, k.expect.x, 1e-4f) << k.world.x << "," << k.world.z;
        EXPECT_NEAR(p.y, k.expect.y, 1e-4f) << k.world.x << "," << k.world.z;
    }
    // The truck's own place is the centre wherever it is.
    const Vec2 p = minimap_point({-600, 0, 40}, {-600, 0, 40}, {0.6f, 0, 0.8f}, c, 2);
    EXPECT_NEAR(glm::length(p - c), 0, 1e-4f);
}

}  // namespace
}  // namespace rv
