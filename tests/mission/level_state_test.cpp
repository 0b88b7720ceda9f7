// The level's state: the clock follows the phase, the outcome is known while its pop-up is open, and
// listeners hear each phase change once.
#include <gtest/gtest.h>

#include <vector>

#include "engine/time.hpp"
#include "mission/level_state.hpp"

namespace rv::Managers {
namespace {

class LevelStateTest : public ::testing::Test {
  protected:
    void SetUp() override { set_time_scale(0.5f); }
    void TearDown() override { set_time_scale(1); }
    LevelState state;
};

TEST_F(LevelStateTest, TheClockFollowsThePhase) {
    struct Step {
        void (LevelState::*op)();
        LevelPhase phase;
        float scale;
    };
    const Step steps[] = {
        {&LevelState::start, LevelPhase::Briefing, 1.0f},  // a slowed clock starts at normal speed
        {&LevelState::brief, LevelPhase::Briefing, 0.0f},
        {&LevelState::drive, LevelPhase::Driving, 1.0f},
        {&LevelState::pause, LevelPhase::Paused, 0.0f},
        {&LevelState::drive, LevelPhase::Driving, 1.0f},
    };
    for (const Step& s : steps) {
        (state.*s.op)();
        EXPECT_EQ(state.phase(), s.phase);
        EXPECT_EQ(time_scale(), s.scale);
    }
}

TEST_F(LevelStateTest, TheOutcomeCountsWhileItsPopUpIsOpen) {
    state.start();
    state.drive();
    state.end(LevelOutcome::Won);
    EXPECT_EQ(state.phase(), LevelPhase::Ended);
    EXPECT_FALSE(state.won()) << "decided, but its pop-up comes later";
    EXPECT_EQ(time_scale(), 1.0f) << "the clock keeps its speed until the pop-up";
    state.show_result(LevelOutcome::Won);
    EXPECT_TRUE(state.won());
    EXPECT_FALSE(state.lost());
    EXPECT_EQ(time_scale(), 0.0f);
    state.pause();
    EXPECT_TRUE(state.won()) << "a pause over the pop-up leaves it open";
    state.hide_result();
    EXPECT_FALSE(state.won());
    // A failed level's pop-up leaves the clock as it is.
    state.resume_after_demo();
    state.show_result(LevelOutcome::Lost);
    EXPECT_TRUE(state.lost());
    EXPECT_EQ(time_scale(), 1.0f);
    state.start();
    EXPECT_FALSE(state.lost()) << "a new start forgets the last outcome";
}

TEST_F(LevelStateTest, ListenersHearEachPhaseChangeOnce) {
    std::vector<LevelPhase> heard;
    Subscription sub = state.on_phase_changed([&](LevelPhase p) { heard.push_back(p); });
    state.start();
    state.brief();  // still the briefing: nothing new
    state.drive();
    state.hide_result();  // no pop-up is open: nothing changes
    state.end(LevelOutcome::Lost);
    state.show_result(LevelOutcome::Lost);
    EXPECT_EQ(heard, (std::vector<LevelPhase>{LevelPhase::Briefing, LevelPhase::Driving, LevelPhase::Ended,
                                              LevelPhase::Result}));
    sub.reset();
    state.drive();
    EXPECT_EQ(heard.size(), 4u);
}

}  // namespace
}  // namespace rv::Managers
