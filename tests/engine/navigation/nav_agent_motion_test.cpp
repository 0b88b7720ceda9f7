// Agent motion along corners: exact speed, holding while stopped or disabled, re-planning on enable.
#include "engine/navigation/nav_agent_motion.hpp"

#include <gtest/gtest.h>

#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

// Steps an agent along stub routes in fixed time slices and checks where it ends up, with no
// engine involved. The stub answers plan requests with an L and logs their start points, so a test
// can tell a fresh plan from a continued one. Most tests set a speed and a destination, advance
// time through run(), then compare position, heading and remaining distance. Holding, re-enabling,
// warping and refused plans are checked on those same routes, and the final test swaps the stub
// for a baked mesh.
void expect_near(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Routes as an L: along x first, then along z; records where each plan started.
class LRoutes {
  public:
    // The returned lambda keeps a pointer to this object, so the routes must outlive the agent;
    // the tests declare them first for that reason. The start is logged before the refusal check,
    // so refused plans are logged too.
    NavAgentMotion::PathFinder finder() {
        return [this](Vec3 from, Vec3 to) -> std::vector<Vec3> {
            starts.push_back(from);
            if (refuse) return {};
            return {from, {to.x, from.y, from.z}, to};
        };
    }
    std::vector<Vec3> starts;
    bool refuse = false;
};

// Rounding the step count keeps float error from dropping a step: 1 s at 60 steps is 60 updates of
// 1/60 s.
void run(NavAgentMotion& agent, float seconds, int steps_per_second = 60) {
    const int steps = int(std::lround(seconds * steps_per_second));
    for (int i = 0; i < steps; ++i) agent.update(1.f / steps_per_second);
}

TEST(NavAgentMotion, TravelsItsSpeedInMetresPerSecondAroundCorners) {
    LRoutes routes;
    NavAgentMotion agent(routes.finder());
    agent.set_speed(4.f);
    ASSERT_TRUE(agent.set_destination({10, 0, 10}));
    EXPECT_EQ(agent.corners().size(), 3u);
    EXPECT_TRUE(agent.moving());
    EXPECT_NEAR(agent.remaining_distance(), 20.f, 1e-4f);
    expect_near(agent.heading(), {1, 0, 0});

    run(agent, 1.f);
    expect_near(agent.position(), {4, 0, 0});
    // The remaining path begins at the agent itself, not at the last corner passed, so after 4 m
    // it still holds three points.
    const std::vector<Vec3> left = agent.remaining_path();
    ASSERT_EQ(left.size(), 3u);
    expect_near(left[0], {4, 0, 0});
    expect_near(left[1], {10, 0, 0});
    expect_near(left[2], {10, 0, 10});
    run(agent, 2.f);  // 12 m in all: the corner at 10 m, then 2 m along z
    expect_near(agent.position(), {10, 0, 2});
    expect_near(agent.heading(), {0, 0, 1});
    EXPECT_NEAR(agent.remaining_distance(), 8.f, 1e-4f);
    // Corner 0 is the start and corner 1 was passed at 10 m, which leaves index 2, the end.
    EXPECT_EQ(agent.next_corner(), 2u);
}

TEST(NavAgentMotion, ArrivingAtTheLastCornerEndsTheMotion) {
    LRoutes routes;
    NavAgentMotion agent(routes.finder());
    agent.set_speed(5.f);
    agent.set_destination({10, 0, 10});
    // 10 s at 5 m/s would cover 50 m of a 20 m route, so more than half of these updates run after
    // arrival and must change nothing.
    run(agent, 10.f);
    expect_near(agent.position(), {10, 0, 10});
    EXPECT_TRUE(agent.arrived());
    EXPECT_FALSE(agent.has_path());
    EXPECT_FALSE(agent.destination());
    EXPECT_EQ(agent.remaining_distance(), 0.f);
    EXPECT_TRUE(agent.remaining_path().empty());
    expect_near(agent.heading(), {0, 0, 0});
    // One big step overshooting the end stops exactly on it, too.
    agent.set_destination({30, 0, 10});
    // A single step worth 500 m on a 20 m route. The start already has the target's z, so the
    // stub's middle corner equals the end and the step also has to cross a leg of zero length.
    agent.update(100.f);
    expect_near(agent.position(), {30, 0, 10});
}

TEST(NavAgentMotion, HoldsStillWhileStoppedDisabledOrWithoutSpeed) {
    struct Case {
        const char* name;
        std::function<void(NavAgentMotion&)> hold, release;
    };
    // Each release undoes just its own hold and leaves a speed of 2, so the same distances fit all
    // three cases.
    const Case cases[] = {
        {"stopped", [](NavAgentMotion& a) { a.set_stopped(true); },
         [](NavAgentMotion& a) { a.set_stopped(false); }},
        {"disabled", [](NavAgentMotion& a) { a.set_enabled(false); },
         [](NavAgentMotion& a) { a.set_enabled(true); }},
        {"zero speed", [](NavAgentMotion& a) { a.set_speed(0); }, [](NavAgentMotion& a) { a.set_speed(2); }},
    };
    for (const Case& c : cases) {
        LRoutes routes;
        NavAgentMotion agent(routes.finder());
        agent.set_speed(2.f);
        agent.set_destination({10, 0, 10});
        run(agent, 1.f);
        c.hold(agent);
        EXPECT_FALSE(agent.moving()) << c.name;
        run(agent, 3.f);
        expect_near(agent.position(), {2, 0, 0});
        EXPECT_TRUE(agent.has_path()) << c.name << ": holding keeps the route";
        c.release(agent);
        // Held time is not made up: one second after the release the agent is at 4 m, not at 10 m.
        // The enabled case plans again from (2, 0, 0), which gives the same line along x.
        run(agent, 1.f);
        expect_near(agent.position(), {4, 0, 0});
    }
}

TEST(NavAgentMotion, ResumesFromTheEnginesPositionWhenEnabledAgain) {
    LRoutes routes;
    NavAgentMotion agent(routes.finder());
    agent.set_speed(2.f);
    agent.set_destination({10, 0, 10});
    run(agent, 1.f);
    agent.set_enabled(false);
    agent.set_position({0, 0, 6});  // the object was moved while the agent was off
    run(agent, 1.f);
    expect_near(agent.position(), {0, 0, 6});
    agent.set_enabled(true);
    // One plan came from set_destination and one from enabling; moving the disabled agent asked
    // for none.
    ASSERT_EQ(routes.starts.size(), 2u);
    expect_near(routes.starts.back(), {0, 0, 6});
    run(agent, 1.f);
    expect_near(agent.position(), {2, 0, 6});
    // From (2, 0, 6) there are 8 m left along x, then 4 m along z from 6 to 10.
    EXPECT_NEAR(agent.remaining_distance(), 8.f + 4.f, 1e-4f);
}

TEST(NavAgentMotion, WarpReplansAndFailedPlansLeaveNoPath) {
    LRoutes routes;
    NavAgentMotion agent(routes.finder());
    agent.set_speed(1.f);
    EXPECT_TRUE(agent.warp({1, 0, 1})) << "warping with nowhere to go just moves";
    expect_near(agent.position(), {1, 0, 1});
    agent.set_destination({10, 0, 10});
    EXPECT_TRUE(agent.warp({5, 0, 0}));
    expect_near(routes.starts.back(), {5, 0, 0});
    EXPECT_NEAR(agent.remaining_distance(), 5.f + 10.f, 1e-4f);

    routes.refuse = true;
    // The move itself still happens when the plan is refused. The old route and destination are
    // dropped, so later updates leave the agent at (6, 0, 0).
    EXPECT_FALSE(agent.warp({6, 0, 0}));
    EXPECT_FALSE(agent.has_path());
    EXPECT_FALSE(agent.destination());
    EXPECT_FALSE(agent.set_destination({1, 0, 1}));
    run(agent, 1.f);
    expect_near(agent.position(), {6, 0, 0});
}

TEST(NavAgentMotion, WithoutAPathFinderItCannotPlan) {
    NavAgentMotion agent;
    EXPECT_FALSE(agent.set_destination({1, 0, 1}));
    agent.update(1.f);
    expect_near(agent.position(), {0, 0, 0});
}

TEST(NavAgentMotion, DrivesAroundTheBuildingOnARealMesh) {
    NavMesh mesh = bake_nav_mesh(test::plane_with_box(false));
    NavAgentMotion agent(NavAgentMotion::path_finder_for(mesh));
    agent.set_position({5, 0.8f, 20});
    agent.set_speed(6.f);
    ASSERT_TRUE(agent.set_destination({35, 0, 20}));
    EXPECT_NEAR(agent.position().y, 0.f, 0.3f) << "stands on the projected first corner";
    // Taken after planning, because planning has already put the agent on the first corner. The
    // test compares route length rather than position, since the route may bend within that
    // second.
    const float length = agent.remaining_distance();
    run(agent, 1.f);
    EXPECT_NEAR(length - agent.remaining_distance(), 6.f, 1e-3f);
    run(agent, 20.f);
    EXPECT_TRUE(agent.arrived());
    EXPECT_NEAR(agent.position().x, 35, 0.01f);
    EXPECT_NEAR(agent.position().z, 20, 0.01f);
}

}  // namespace
}  // namespace rv
