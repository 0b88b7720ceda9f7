/*
 * Steps the engine by hand and checks on which frame a component's routines resume. Each test
 * attaches a Waiter to a freshly loaded scene through make(), starts its routines and runs a known
 * number of frames. The routines write tagged entries into steps, and the tests compare that list
 * with the frames run. The same pattern covers a stopped clock, a deactivated or destroyed object
 * and a covered screen. A frame is 1/60 s of unscaled time, which is what the frame counts in the
 * tests are worked out from.
 */
#include "fixture.hpp"

using namespace rvtest;

namespace {
class Waiter : public rv::Behaviour {
public:
    // Each entry is a tag and the frame count at the moment it was written, such as "tick@1".
    std::vector<std::string> steps;
    rv::Routine Scaled(double s) {
        steps.push_back("begin@" + std::to_string(rv::frame_count()));
        co_await rv::wait_seconds(s);
        steps.push_back("scaled@" + std::to_string(rv::frame_count()));
    }
    rv::Routine Real(double s) {
        co_await rv::wait_seconds_realtime(s);
        steps.push_back("real@" + std::to_string(rv::frame_count()));
    }
    // Writes before it waits, so the first tick comes from start_routine() itself and the routine
    // ends one frame after its last tick.
    rv::Routine EveryFrame(int n) {
        for (int i = 0; i < n; ++i) {
            steps.push_back("tick@" + std::to_string(rv::frame_count()));
            co_await rv::next_frame();
        }
    }
};
}  // namespace

class RoutineTest : public EngineTest {
protected:
    Waiter* make() {
        // The type registry is shared by the whole process while make() runs once per test, so the
        // type is registered the first time only.
        static bool reg = false;
        if (!reg) {
            rv::type_registry().component<Waiter>("Test", "Waiter");
            reg = true;
        }
        EXPECT_TRUE(load(R"({"objects": [{"name": "W"}]})"));
        return engine->find("/W")->add_component<Waiter>();
    }
};

TEST_F(RoutineTest, FirstStepRunsAtOnceThenOncePerFrame) {
    Waiter* w = make();
    w->start_routine(w->EveryFrame(3));
    EXPECT_EQ(w->steps, (std::vector<std::string>{"tick@0"}));
    // Started between frames: the next frame is the one about to run.
    for (int i = 0; i < 4; ++i) engine->frame();
    // Frame count 0 appears twice: once for the step run inside start_routine(), once for the
    // first frame(), which resumes routines before the count moves on. The third frame only ends
    // the loop, and the fourth finds nothing to run.
    EXPECT_EQ(w->steps, (std::vector<std::string>{"tick@0", "tick@0", "tick@1"}));
}

TEST_F(RoutineTest, ScaledWaitStopsAtTimeScaleZeroWhileRealtimeWaitRunsOut) {
    Waiter* w = make();
    rv::set_time_scale(0);
    w->start_routine(w->Scaled(1.0));
    w->start_routine(w->Real(1.0));
    // 120 frames are 2 s of real time, enough for the 1 s real-time wait, while the scaled clock
    // has not moved.
    for (int i = 0; i < 120; ++i) engine->frame();
    EXPECT_EQ(rv::delta_time(), 0.0f);
    EXPECT_NEAR(rv::unscaled_delta_time(), 1.0 / 60, 1e-7);
    ASSERT_EQ(w->steps.size(), 2u);
    EXPECT_EQ(w->steps[0], "begin@0");
    EXPECT_EQ(w->steps[1].rfind("real@", 0), 0u);
    rv::set_time_scale(1);
    // The scaled wait still needs its full second: 60 frames, and one more for rounding.
    for (int i = 0; i < 61; ++i) engine->frame();
    ASSERT_EQ(w->steps.size(), 3u);
    EXPECT_EQ(w->steps[2].rfind("scaled@", 0), 0u);
}

TEST_F(RoutineTest, RoutinesDieWithDeactivationAndDestructionOfTheirObject) {
    Waiter* w = make();
    w->start_routine(w->EveryFrame(100));
    engine->frame();
    w->object().set_active(false);
    engine->frame();
    // Activating the object again must not revive the routine that deactivation ended.
    w->object().set_active(true);
    engine->frame();
    EXPECT_EQ(w->steps.size(), 2u);  // tick@0 twice; nothing after deactivation
    w->start_routine(w->EveryFrame(100));
    // w must not be read after this, so the check is that the next two frames run through without
    // a crash.
    engine->destroy(w->object());
    engine->frame();
    engine->frame();  // must not resume a routine of a destroyed component
}

TEST_F(EngineTest, TimeScaleSurvivesSceneLoadsAndFrameCountAdvances) {
    ASSERT_TRUE(engine->boot());
    rv::set_time_scale(0.5f);
    engine->load_scene("MainScene");
    engine->frame();
    EXPECT_EQ(engine->active_scene()->name(), "MainScene");
    EXPECT_FLOAT_EQ(rv::time_scale(), 0.5f);
    EXPECT_NEAR(rv::delta_time(), 0.5 / 60, 1e-7);
    EXPECT_EQ(rv::frame_count(), 1u);
    rv::set_time_scale(-1);  // refused
    EXPECT_FLOAT_EQ(rv::time_scale(), 0.5f);
}

namespace {
// Counts its updates and writes down its pause steps.
class PauseListener : public rv::Behaviour {
public:
    int updates = 0;
    std::vector<bool> pauses;
    void on_update() override { ++updates; }
    void on_app_pause(bool paused) override { pauses.push_back(paused); }
};
}  // namespace

// A covering screen (a full-screen ad) stops the game whole, its real-time waits included, and the
// game hears one pause step as it goes under and one resume step as it comes back.
TEST_F(RoutineTest, UnderACoverNothingRunsAndNoClockMovesUntilItIsLifted) {
    static bool reg = false;
    if (!reg) {
        rv::type_registry().component<PauseListener>("Test", "PauseListener");
        reg = true;
    }
    Waiter* w = make();
    auto* p = engine->find("/W")->add_component<PauseListener>();
    w->start_routine(w->Real(1.0));
    int under_cover = 0;
    // The subscription has to stay in scope, as dropping it would stop the counting.
    rv::Subscription sub = engine->suspended_frame.subscribe([&] { ++under_cover; });
    for (int i = 0; i < 30; ++i) engine->frame();  // half the wait
    const int updates = p->updates;
    const double realtime = rv::game_time().realtime, scaled = rv::game_time().time;
    const uint64_t frames = rv::frame_count();

    engine->set_covered(true);
    EXPECT_TRUE(p->pauses.empty()) << "the pause step comes with the next frame";
    // Two seconds under the cover, twice the length of the wait, so a clock that still ran would
    // have ended it.
    for (int i = 0; i < 120; ++i) engine->frame();
    EXPECT_TRUE(engine->suspended());
    EXPECT_EQ(p->pauses, std::vector<bool>{true});
    EXPECT_EQ(p->updates, updates);
    EXPECT_EQ(under_cover, 120);
    EXPECT_EQ(rv::game_time().realtime, realtime);
    EXPECT_EQ(rv::game_time().time, scaled);
    EXPECT_EQ(rv::delta_time(), 0.0f);
    EXPECT_EQ(rv::frame_count(), frames + 120) << "frames are still counted";
    EXPECT_TRUE(w->steps.empty()) << "the real-time wait stood still under the cover";

    engine->set_covered(false);
    engine->frame();
    EXPECT_FALSE(engine->suspended());
    EXPECT_EQ(p->pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(p->updates, updates + 1);
    // With the 30 frames before the cover and the one just run, this makes 59, at most 59/60 s of
    // the wait. The three frames after it take the total to 62, past the full second.
    for (int i = 0; i < 28; ++i) engine->frame();
    EXPECT_TRUE(w->steps.empty()) << "the wait goes on from where it stood";
    for (int i = 0; i < 3; ++i) engine->frame();
    EXPECT_EQ(w->steps.size(), 1u);
}
