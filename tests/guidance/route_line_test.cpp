// The route line's rhythm (every 100th frame, the agent parked every second time), what a path of a
// given size does to the line, and the guide agent's speed.
#include <optional>

#include "route_fixture.hpp"

using namespace rvtest;
using rv::Vec3;

namespace {
// One frame's outcome: the number is read before engine->frame() runs, the other values after it,
// so they show the state which that frame left behind.
struct Sample {
    uint64_t frame;
    int count;
    bool agent_enabled;
    bool agent_stopped;
};
}  // namespace

// The parameter is the time scale in force from start-up on; the same frame numbers are expected
// at 1 and at 0.
class RouteRhythmTest : public RouteTest, public ::testing::WithParamInterface<float> {};

TEST_P(RouteRhythmTest, StartedAtFrame250RecomputesOnEvery100thFrameAndParksEverySecondTime) {
    truck->report_speed(40);
    // Stops with frame 250 still to run, so the component starts in frame 250 itself, off the
    // hundred-frame beat.
    run_until_frame(250);
    rv::set_time_scale(GetParam());
    point_at_destination();
    std::vector<Sample> samples;
    std::optional<Vec3> parked_at;
    while (rv::frame_count() <= 650) {
        // Taken before engine->frame() moves the counter on, so it equals the number
        // ScriptedNavigation records during the same frame.
        uint64_t f = rv::frame_count();
        engine->frame();
        if (f == 250 || f % 100 == 0) samples.push_back({f, count(), agent->enabled(), agent->stopped});
        if (f == 400) parked_at = agent->transform().position();
    }
    // Start-up (count 0, running), 300 (1, running), 400 (2: redrawn, parked, back to 0), 500, 600.
    EXPECT_EQ(nav.requests, (std::vector<uint64_t>{250, 300, 400, 500, 600}));
    // Sample has no equality operator, so the values are compared as tuples. The reset at 400
    // makes 500 look like 300 and 600 like 400.
    std::vector<std::tuple<uint64_t, int, bool, bool>> got, want{{250, 0, true, false},
                                                                 {300, 1, true, false},
                                                                 {400, 0, false, true},
                                                                 {500, 1, true, false},
                                                                 {600, 0, false, true}};
    for (auto& s : samples) got.emplace_back(s.frame, s.count, s.agent_enabled, s.agent_stopped);
    EXPECT_EQ(got, want);
    // Parked means moved onto its truck.
    ASSERT_TRUE(parked_at);
    // Read after the loop, not at frame 400, so the check also relies on the truck standing still:
    // report_speed(40) sets a speed reading without driving it away.
    Vec3 truck_pos = truck->transform().position();
    EXPECT_NEAR(glm::distance(*parked_at, truck_pos), 0.0f, 1e-4f);
    EXPECT_EQ(line->material.name, "route_red");
    // nav.path is unset, so the answer is the straight line with its two ends.
    EXPECT_EQ(line->count(), 2);
}

// Frames, not seconds: a paused game still recomputes.
INSTANTIATE_TEST_SUITE_P(TimeScale, RouteRhythmTest, ::testing::Values(1.0f, 0.0f), [](const auto& info) {
    return info.param == 0 ? std::string("Paused") : std::string("Running");
});

TEST_F(RouteTest, RunningAgentMovesAtHalfTheTruckSpeedAndSetsOffAgainFromTheTruck) {
    truck->report_speed(40);
    run_until_frame(250);
    point_at_destination();
    // Runs frames 250 to 299, so the recomputation of frame 300 is still to come.
    run_until_frame(300);
    // 50 frames at 20 m/s toward +Z.
    Vec3 p = agent->transform().position();
    // About 16.67 m. One frame's travel is 0.33 m, so the tolerance of 0.05 m still catches a
    // start that is one frame early or late.
    EXPECT_NEAR(p.z, 20.0f * 50 / 60, 0.05f);
    run_until_frame(450);  // parked at 400: no movement
    EXPECT_NEAR(glm::distance(agent->transform().position(), truck->transform().position()), 0.0f, 1e-4f);
    // The truck drives on while the agent is parked; the next recomputation starts where the truck is.
    engine->find("/Truck")->transform().set_position({5, 0, 300});
    // The count reaches 501 once frame 500 has finished, and with it the recomputation that wakes
    // the agent.
    run_until_frame(501);
    EXPECT_EQ(line->points.front(), Vec3(5, 0, 300));
    EXPECT_TRUE(agent->enabled());
}

struct PathCase {
    const char* name;
    std::vector<Vec3> path;
    bool redraws;
    // GoogleTest finds this by argument lookup and shows the case's name in place of raw bytes.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class DrawPathTest : public RouteTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DrawPathTest, PathOfTwoOrMoreCornersReplacesTheLineElseTheLineStays) {
    // Three points that match none of the cases' paths, so a kept line cannot be mistaken for a
    // redrawn one.
    const std::vector<Vec3> before{{1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    line->points = before;
    nav.path = GetParam().path;
    run_until_frame(1);  // frame 0 is a hundredth frame too
    point_at_destination();
    engine->frame();  // start-up recomputation
    // Proves that a path was asked for, so an unchanged line below comes from the answer's size
    // and not from a skipped request.
    ASSERT_EQ(nav.requests.size(), 1u);
    if (GetParam().redraws)
        EXPECT_EQ(line->points, GetParam().path);
    else
        EXPECT_EQ(line->points, before);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, DrawPathTest,
    ::testing::Values(PathCase{"None", {}, false}, PathCase{"One", {{9, 0, 9}}, false},
                      PathCase{"Two", {{0, 0, 0}, {0, 0, 50}}, true},
                      PathCase{
                          "Five", {{5, 0, 0}, {5, 0, 100}, {40, 0, 100}, {40, 0, 600}, {5, 0, 1000}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouteTest, FramesBetweenTheHundredsChangeNothing) {
    run_until_frame(250);
    point_at_destination();
    engine->frame();
    std::vector<Vec3> points = line->points;
    // Set after the start-up request, so an extra recomputation would show up in the line as well
    // as in the request count.
    nav.path = std::vector<Vec3>{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}};
    run_until_frame(300);  // frames 251..299
    EXPECT_EQ(nav.requests.size(), 1u);
    EXPECT_EQ(line->points, points);
    EXPECT_EQ(count(), 0);
}

TEST_F(RouteTest, MissingReferencesAreReportedNotFatal) {
    std::vector<std::string> warnings;
    rv::set_log_observer([&](rv::LogLevel l, std::string_view m) {
        if (l == rv::LogLevel::Warning) warnings.emplace_back(m);
    });
    draw->lines = nullptr;
    draw->set_enabled(true);  // no target, no agent
    // Runs frames 0 to 100, which covers both the start-up and a hundredth frame with the
    // references missing.
    run_until_frame(101);
    // The observer holds a reference to the local warnings, so it has to go before the test
    // returns.
    rv::set_log_observer({});
    EXPECT_FALSE(warnings.empty());
    EXPECT_EQ(nav.requests.size(), 0u);
}

struct SpeedCase {
    float truck_kmh;
    float agent_speed;
};

TEST_F(RouteTest, GuideAgentSpeedIsHalfTheTruckSpeedEveryFrameAlsoWhileParked) {
    // The negative case keeps its sign when halved, and 12.5 gives 6.25 without rounding.
    const SpeedCase cases[] = {{0, 0}, {40, 20}, {12.5f, 6.25f}, {-8, -4}};
    engine->frame();  // NavSpeedMatcher starts
    for (const SpeedCase& c : cases) {
        truck->report_speed(c.truck_kmh);
        engine->frame();
        EXPECT_FLOAT_EQ(agent->speed, c.agent_speed) << c.truck_kmh;
    }
    // Disabling the agent stands in for parking; its speed must still follow the truck, 30 giving
    // 15.
    agent->set_enabled(false);
    truck->report_speed(30);
    engine->frame();
    EXPECT_FLOAT_EQ(agent->speed, 15);
}
