// The level manager in the shipped gameplay scene: each level's set-up, the countdown and its clock,
// the outcome sequences, and the rule that a level ends once.
#include <cmath>

#include "mission_fixture.hpp"
#include "services/ads/ads_test_control.hpp"
#include "services/game_service_set.hpp"

namespace rvtest {
namespace {

using rv::Managers::format_clock;

// One expected set-up. The truck is an absolute scene path, and levels may share one: levels 3 and
// 7 both name /TruckThree. The limit is in seconds and is compared before any of it has been
// counted down.
struct LevelRow {
    int level;
    float limit;
    const char* truck;
    const char* text;
};

// The texts are compared character for character with what the HUD holds and shows, so a change of
// wording on either side fails the test.
const LevelRow kLevels[] = {
    {1, 150, "/TruckOne",
     "You have arrived to the city, now transport goods to Harry's store down to high way!"},
    {2, 180, "/TruckTwo", "Transport raw goods to Peter's warehouse!"},
    {3, 210, "/TruckThree", "Carefully Transport fragile cargo to glass factory! Avoid any collision."},
    {4, 240, "/TruckFour",
     "Transport hardware cargo to Centeral shopping store! you can always find short cuts along the way to "
     "reach on time."},
    {5, 360, "/TruckFive",
     "Your Oil taker has collided with other vehicle, its tank leaking gas, take it to nearby repair shop!"},
    {6, 270, "/TruckSix", "Transport non-functional ambulans to workshop for repairs!"},
    {7, 330, "/TruckThree", "Take imported fartilizers to Jimmy's farm outside city!"},
    {8, 250, "/TruckOne", "Transport new furniture to marry's house in Residential Block D!"},
    {9, 250, "/TruckFour", "Transport raw goods to Peter's warehouse!"},
};

// Six trucks serve nine levels, so checks on the trucks a level does not use walk this list
// instead of the rows above.
const char* const kTrucks[] = {"/TruckOne",  "/TruckTwo",  "/TruckThree",
                               "/TruckFour", "/TruckFive", "/TruckSix"};

// Everything is read while the instructions are still open and the time scale is zero, which is
// why the full limit and the exact start pose can be expected.
TEST_F(MissionTest, EachLevelSetsUpItsTruckStartLimitTextAndDestination) {
    for (const LevelRow& row : kLevels) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        play(row.level);
        const std::string n = std::to_string(row.level);
        rv::SceneObject* truck = at(row.truck);
        rv::SceneObject* start = at("/City/Starts/Level" + n);
        rv::SceneObject* group = at("/Levels/L" + n);
        // Stops here if a path is not found, because the pointers are dereferenced below.
        ASSERT_TRUE(truck && start && group);

        EXPECT_EQ(lm().current_level(), row.level);
        EXPECT_FLOAT_EQ(lm().remaining_time(), row.limit);
        EXPECT_EQ(lm().player(), truck);
        EXPECT_TRUE(truck->active_in_hierarchy());
        EXPECT_LT(glm::length(truck->transform().position() - start->transform().position()), 0.05f);
        // The dot product of two unit directions is the cosine of the angle between them, so 0.999
        // allows about 2.6 degrees.
        EXPECT_GT(glm::dot(truck->transform().forward(), start->transform().forward()), 0.999f);
        EXPECT_TRUE(group->active_in_hierarchy());

        // The chase camera follows this truck; the route line leads from its guide agent to child 1.
        rv::ChaseCamera* chase = lm().m_Camera->get_component<rv::ChaseCamera>();
        EXPECT_EQ(chase->target.get(), truck->get_component<rv::VehicleController>());
        rv::DrawNavigationPath* route = at("/GameManager")->get_component<rv::DrawNavigationPath>();
        EXPECT_TRUE(route->enabled());
        // Children count from zero, so this is the group's second child, the destination zone.
        EXPECT_EQ(route->target.get(), group->child(1));
        EXPECT_EQ(route->agent.get(), truck->find_child("Navigator")->get_component<rv::NavAgent>());

        // The controller's string and the label's text are separate values; checking both catches
        // a text that was chosen but never put on the label.
        EXPECT_EQ(hud().levelInstructions, row.text);
        EXPECT_EQ(hud().m_InfoText->text, row.text);
        EXPECT_TRUE(shown(hud().m_InfoPopUp));
        EXPECT_EQ(rv::time_scale(), 0);
        // Two things hold the clock back during the instructions, the zero time scale and this
        // flag, and each is checked on its own.
        EXPECT_FALSE(lm().counting_time());
        for (const char* t : kTrucks)
            EXPECT_TRUE(at(t)->get_component<rv::VehicleController>()->engine_running()) << t;
        // Leaves out the level's own group, so that a group still shown for another level is what
        // fails.
        for (int other = 1; other <= 9; ++other)
            if (other != row.level) EXPECT_FALSE(shown("/Levels/L" + std::to_string(other))) << other;
    }
}

TEST_F(MissionTest, ClockShowsMinutesAndTwoDigitSeconds) {
    const std::pair<float, const char*> cases[] = {
        {150, "2:30"},   {149.98f, "2:29"}, {65.5f, "1:05"},    {9, "0:09"},   {0, "0:00"},
        {-0.5f, "0:00"}, {-0.99f, "0:00"},  {59.9996f, "1:00"}, {360, "6:00"}, {0.4f, "0:00"},
    };
    // Seconds are cut, not rounded: 149.98 still reads 2:29. A value a hair below a whole second
    // counts as that second, so 59.9996 reads 1:00. Anything below zero reads 0:00 without a sign.
    for (auto [seconds, text] : cases) EXPECT_EQ(format_clock(seconds), text) << seconds;
}

TEST_F(MissionTest, CountdownRunsInScaledTimeOnceTheInstructionsClose) {
    play(2);
    // Two seconds' worth of frames pass with the instructions open and must cost no time.
    frames(120);
    EXPECT_FLOAT_EQ(lm().remaining_time(), 180);
    EXPECT_FALSE(shown("/HudCanvas/Timer"));

    hud().HideInstructions();
    EXPECT_TRUE(shown("/HudCanvas/Timer"));
    // A frame is a sixtieth of a second, so sixty take the timer from 180 to 179, which the clock
    // shows as 2:59.
    frames(60);
    EXPECT_NEAR(lm().remaining_time(), 179, 1e-3);
    EXPECT_EQ(timer_text(), "2:59");

    hud().ShowPausePopUp(false);
    // The pause outlasts the tolerance by far: if these frames counted, the timer would stand at
    // 177.
    frames(120);
    EXPECT_NEAR(lm().remaining_time(), 179, 1e-3);
    hud().Resume();
    frames(30);
    EXPECT_NEAR(lm().remaining_time(), 178.5, 1e-3);
}

TEST_F(MissionTest, TimeRunningOutFailsTheLevelAfterTheFrameThatReachedZero) {
    drive_level(1);
    // One and a half frames of time: the first frame leaves half a frame, the second takes the
    // timer half a frame below zero, and the third finds it there and fails the level.
    set_timer(1.5f / 60.0f);
    frames(1);
    EXPECT_FALSE(lm().level_ended());
    frames(1);  // this frame takes the timer to zero or below and still shows it
    EXPECT_EQ(timer_text(), "0:00");
    EXPECT_TRUE(shown("/HudCanvas/Timer"));
    EXPECT_FALSE(lm().level_ended());
    frames(1);
    EXPECT_TRUE(lm().level_ended());
    EXPECT_FALSE(shown("/HudCanvas/Timer"));
    EXPECT_FALSE(lm().counting_time());
    EXPECT_EQ(count_traces("audio.play fail 7"), 1);
}

TEST_F(MissionTest, TimerOfExactlyZeroFailsInTheFirstCountingFrame) {
    drive_level(4);
    // The timer is tested before the frame's time is taken off, so a timer already at zero needs
    // no extra frame to fail.
    set_timer(0);
    frames(1);
    EXPECT_TRUE(lm().level_ended());
    EXPECT_FALSE(shown("/HudCanvas/Timer"));
}

// What an ended level looks like, whichever way it ended.
void expect_ended_scene(LevelManager& lm) {
    rv::Camera* end_cam = lm.m_SuccessCam->get_component_in_children<rv::Camera>();
    rv::Camera* drive_cam = lm.m_Camera->get_component_in_children<rv::Camera>();
    EXPECT_TRUE(lm.m_SuccessCam->active_in_hierarchy());
    EXPECT_TRUE(end_cam->enabled());
    // The driving camera has to be switched off as the end camera comes on, or both views would be
    // enabled together.
    EXPECT_FALSE(drive_cam->enabled());
    EXPECT_FALSE(lm.m_Path->active_in_hierarchy());
    EXPECT_FALSE(lm.m_HelmCanvas->active_in_hierarchy());
    std::vector<rv::RigidBody*> bodies;
    lm.player()->get_components_in_children<rv::RigidBody>(bodies);
    // In a helper a failed ASSERT leaves just the helper; the calling test goes on. Without this
    // check an empty list would pass the loop below unnoticed.
    ASSERT_FALSE(bodies.empty());
    for (rv::RigidBody* b : bodies) EXPECT_TRUE(b->frozen());
    EXPECT_FALSE(lm.player()->get_component<rv::VehicleController>()->engine_running());
}

TEST_F(MissionTest, OutcomesPlayTheirSoundAskForAVideoAndShowTheirPopUpFiveSecondsLater) {
    struct Case {
        const char* name;
        bool win;
        const char* sound;
    };
    for (const Case c : {Case{"win", true, "audio.play win 7"}, Case{"loss", false, "audio.play fail 7"}}) {
        SCOPED_TRACE(c.name);
        drive_level(5);
        // Makes a video available before the level ends, so that the request for one can be seen
        // in the traces.
        game_services(engine()).ads_control->mediation_video_available(true);
        frames(30);
        mark();
        if (c.win)
            lm().LevelSuccessfull();
        else
            lm().LevelFailed();
        // Compares the whole list, so the sound must come before the video request, and a second
        // sound or request fails as well.
        EXPECT_EQ(traces_of({"audio.play", "ads.mediation.show_video"}),
                  (std::vector<std::string>{c.sound, "ads.mediation.show_video DefaultRewardedVideo"}));
        expect_ended_scene(lm());
        const std::string left = timer_text();
        rv::Ref<rv::SceneObject> popup = c.win ? hud().m_SuccessPopUp : hud().m_FailPopUp;

        // The wait counts real time: pausing does not hold the pop-up back.
        rv::set_time_scale(0);
        // The two waits bracket the five seconds: still hidden at 4.9, open at 5.1.
        seconds(4.9);
        EXPECT_FALSE(shown(popup));
        seconds(0.2);
        EXPECT_TRUE(shown(popup));
        EXPECT_FALSE(shown(c.win ? hud().m_FailPopUp : hud().m_SuccessPopUp));
        // The clock text is the one read right after the outcome, so the wait has not counted on.
        EXPECT_EQ(timer_text(), left);
    }
}

TEST_F(MissionTest, FailPopUpLeavesTheTimeScaleAndSuccessPopUpSetsZero) {
    drive_level(2);
    lm().LevelFailed();
    seconds(5.1);
    EXPECT_TRUE(shown(hud().m_FailPopUp));
    EXPECT_EQ(rv::time_scale(), 1);

    drive_level(2);
    lm().LevelSuccessfull();
    // The win by itself leaves the game running; the scale drops to zero when the pop-up opens.
    EXPECT_EQ(rv::time_scale(), 1);
    seconds(5.1);
    EXPECT_TRUE(shown(hud().m_SuccessPopUp));
    EXPECT_EQ(rv::time_scale(), 0);
}

// The first win or loss of a set-up ends the level; what comes after changes nothing.
TEST_F(MissionTest, ALevelEndsOnce) {
    struct Case {
        const char* name;
        bool first_win;
        // Gets the test as an argument because the table's lambdas capture nothing.
        std::function<void(MissionTest&)> later;
        const char* sound;
    };
    const Case cases[] = {
        {"a second win", true, [](MissionTest& t) { t.lm().LevelSuccessfull(); }, "audio.play win 7"},
        {"a loss after a win", true, [](MissionTest& t) { t.lm().LevelFailed(); }, "audio.play win 7"},
        {"a win after a loss", false, [](MissionTest& t) { t.lm().LevelSuccessfull(); }, "audio.play fail 7"},
        {"the clock running out during the wait", true,
         [](MissionTest& t) {
             // Less than one frame of time, so a level that still counted would run out in the
             // next frame.
             t.set_timer(0.01f);
             t.hud().HideInstructions();  // sets countingTime again, as reopening the instructions does
         },
         "audio.play win 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive_level(6);
        // A second and a half of driving moves the clock off its starting limit, so a stopped
        // clock can be told from one that was reset.
        frames(90);
        if (c.first_win)
            lm().LevelSuccessfull();
        else
            lm().LevelFailed();
        const std::string left = timer_text();
        c.later(*this);
        // Longer than two waits of five seconds, so a second outcome's pop-up would have had time
        // to open.
        seconds(11);
        EXPECT_EQ(traces_of({"audio.play win", "audio.play fail"}), std::vector<std::string>{c.sound});
        EXPECT_EQ(video_requests(), 1);
        EXPECT_EQ(shown(hud().m_SuccessPopUp), c.first_win);
        EXPECT_EQ(shown(hud().m_FailPopUp), !c.first_win);
        if (c.first_win) EXPECT_EQ(timer_text(), left);  // the clock stopped at the win
    }
}

TEST_F(MissionTest, ARestartedLevelCanEndAgain) {
    drive_level(7);
    lm().LevelSuccessfull();
    // Pressed within the five seconds after the win, while its pop-up is still to come.
    hud().RestartButton();
    enter_gameplay();
    EXPECT_EQ(lm().current_level(), 7);
    EXPECT_FALSE(lm().level_ended());
    // The new copy of the scene finds a fresh level state: the last copy's win is gone with it.
    const rv::Managers::LevelState* state = rv::Managers::level_state();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->won());
    // The phase is the stronger check: won() is also false between a win and its pop-up, but the
    // phase would then be Ended.
    EXPECT_EQ(state->phase(), rv::Managers::LevelPhase::Briefing);
    EXPECT_EQ(state->player(), at("/TruckThree"));
    hud().HideInstructions();
    lm().LevelFailed();
    // The loss is heard, which shows that the earlier win no longer blocks an outcome.
    EXPECT_EQ(count_traces("audio.play fail 7"), 1);
    seconds(5.1);
    EXPECT_TRUE(shown(hud().m_FailPopUp));
}

TEST_F(MissionTest, LevelTenSetsNothingUpAndCountsFromThreeHundredSeconds) {
    play(10);
    EXPECT_EQ(lm().current_level(), 10);
    EXPECT_EQ(rv::time_scale(), 1);
    EXPECT_FALSE(shown(hud().m_InfoPopUp));
    EXPECT_EQ(interstitials(), 0);
    for (const char* t : kTrucks) EXPECT_FALSE(shown(t)) << t;
    EXPECT_FALSE(at("/GameManager")->get_component<rv::DrawNavigationPath>()->enabled());
    // No instructions were open, so they are opened and closed by hand to start the countdown; a
    // second later 300 has become 299.
    hud().ShowInstructions();
    hud().HideInstructions();
    frames(60);
    EXPECT_NEAR(lm().remaining_time(), 299, 1e-3);
}

TEST_F(MissionTest, TriggerFailRestartsTheLevelInsteadOfFailingIt) {
    drive_level(8);
    lm().TriggerFail();
    EXPECT_FALSE(lm().level_ended());
    // The failure trigger loads the scene again, and the level number has to survive that load.
    EXPECT_EQ(count_traces("scene.load MainScene"), 1);
    enter_gameplay();
    EXPECT_EQ(lm().current_level(), 8);

    lm().TriggerSuccess();
    EXPECT_TRUE(lm().level_ended());
    EXPECT_EQ(count_traces("audio.play win 7"), 1);
}

TEST_F(MissionTest, DuplicateLevelManagerAndHudDestroyTheirOwnObjects) {
    play(1);
    // The addresses are kept to show later that the same two objects are still the ones in charge.
    LevelManager* first_lm = &lm();
    GameManagerMaster* first_hud = &hud();
    rv::SceneObject& extra = engine().create_object("Extra");
    extra.add_component<LevelManager>();
    extra.add_component<GameManagerMaster>();
    // The duplicates remove their object during this frame, so the look-up has to wait for it.
    frames(1);
    EXPECT_EQ(engine().find("/Extra"), nullptr);
    EXPECT_EQ(&lm(), first_lm);
    EXPECT_EQ(&hud(), first_hud);
    EXPECT_EQ(rv::Managers::level_state()->player(), at("/TruckOne")) << "the state stays the first's";
    EXPECT_EQ(rv::Managers::level_state()->route(), at("/GameManager")->get_component<rv::DrawNavigationPath>());
}

TEST_F(MissionTest, OutsideALevelThereIsNoLevelStateToAsk) {
    drive_level(2);
    EXPECT_TRUE(rv::Managers::level_being_played());
    hud().Home();
    // Gives the menu up to ten frames to load and stops as soon as it is the active scene.
    for (int i = 0; i < 10 && engine().active_scene()->name() != "MainMenu"; ++i) frames(1);
    ASSERT_EQ(engine().active_scene()->name(), "MainMenu");
    // The state goes with its scene, so code that asks outside a level gets null and must check
    // for it.
    EXPECT_EQ(rv::Managers::level_state(), nullptr);
    EXPECT_FALSE(rv::Managers::level_being_played());
}

}  // namespace
}  // namespace rvtest
