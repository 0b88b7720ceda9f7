// The HUD controller in the shipped gameplay scene: its start-up, its pop-ups and buttons with their
// sounds, interstitials and time scale, the control scheme, the horn and the back key.
#include "frontend/application_manager.hpp"
#include "mission_fixture.hpp"
#include "services/game_config.hpp"
#include "services/game_service_set.hpp"

namespace rvtest {
namespace {

// The scheme buttons are compared with these exact tints: green for the scheme in use, white for
// the other one.
constexpr rv::Color kGreen{0, 1, 0, 1};
constexpr rv::Color kWhite{1, 1, 1, 1};

// The stored 6 and the time scale of 0 both differ from what start-up must leave, so finding 1 in
// each proves that it wrote them. With no level chosen, the unlocked level is put back to 1 even
// though it was higher.
TEST_F(MissionTest, StartUpWithoutAChosenLevelUnlocksLevelOneAndSetsNothingUp) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 6); });
    rv::set_time_scale(0);  // left paused by the last scene
    play(std::nullopt);
    EXPECT_EQ(prefs().get_int("CurrentLevel"), 1);
    EXPECT_EQ(hud().level_chosen(), 0);
    EXPECT_EQ(lm().current_level(), 0);
    EXPECT_EQ(rv::time_scale(), 1);
    EXPECT_FALSE(shown(hud().m_InfoPopUp));
}

// A number outside the grid is treated differently from no choice at all. The HUD still reports
// the raw number, the level manager stays at 0, and the stored progress is kept instead of going
// back to 1.
TEST_F(MissionTest, StartUpWithALevelOutsideTheGridSetsNothingUp) {
    for (int level : {0, 11, -3}) {
        SCOPED_TRACE(level);
        seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 4); });
        play(level);
        EXPECT_EQ(lm().current_level(), 0);
        EXPECT_EQ(hud().level_chosen(), level);
        EXPECT_EQ(rv::time_scale(), 1);
        EXPECT_EQ(prefs().get_int("CurrentLevel"), 4);
        // The button is called directly because no level ran to bring up its pop-up. With 11
        // chosen, adding one would put 12 over the stored 4, so an unchanged 4 shows that the
        // range matters here too.
        hud().NextLevelButton();
        EXPECT_EQ(prefs().get_int("CurrentLevel"), 4);
    }
}

TEST_F(MissionTest, SetUpShowsTheInstructionsWithOneInterstitialAndPauses) {
    play(std::nullopt);
    rv::set_time_scale(0.5f);  // a restart from a slowed or paused state starts at 1 before the set-up
    // The first start had no level, so the choice has to be stored before the restart for the
    // reloaded scene to set up level 2.
    prefs().set_int("SelectedLevel", 2);
    hud().RestartButton();
    mark();
    enter_gameplay(true);
    EXPECT_EQ(interstitials(), 1);
    EXPECT_TRUE(shown(hud().m_InfoPopUp));
    EXPECT_EQ(rv::time_scale(), 0);
    EXPECT_FALSE(lm().counting_time());
}

// Closing the instructions: time scale 1, the clock shown and counting, then by level: nothing more
// on level 1, the rate-us pop-up on level 3, an interstitial on the others.
TEST_F(MissionTest, ClosingTheInstructionsDependsOnTheLevel) {
    // The interstitials counted here are those of the closing alone. Level 2 expects 1 although
    // its set-up has already shown one, so the count has to start after the set-up.
    struct Case {
        int level;
        int interstitials;
        bool rate_us;
    };
    for (const Case c : {Case{1, 0, false}, Case{2, 1, false}, Case{3, 0, true}, Case{9, 1, false}}) {
        SCOPED_TRACE(c.level);
        play(c.level);
        press("/HudCanvas/InfoPopUp/Start");
        EXPECT_EQ(interstitials(), c.interstitials);
        EXPECT_EQ(count_traces("audio.play click 2"), 1);
        EXPECT_FALSE(shown(hud().m_InfoPopUp));
        EXPECT_TRUE(shown("/HudCanvas/Timer"));
        EXPECT_TRUE(lm().counting_time());
        EXPECT_EQ(shown(hud().m_RateUsPopUp), c.rate_us);
        // Closing sets the time scale to 1, but on level 3 the rate-us pop-up stops play again, so
        // 0 is expected there.
        EXPECT_EQ(rv::time_scale(), c.rate_us ? 0 : 1);
    }
}

TEST_F(MissionTest, InstructionsReopenedMidLevelStopTheClockAndCloseAsAtTheStart) {
    drive_level(3);
    frames(60);
    mark();
    press("/HudCanvas/InfoButton");
    EXPECT_EQ(interstitials(), 2);  // one through Resume, one of its own
    EXPECT_TRUE(shown(hud().m_InfoPopUp));
    EXPECT_EQ(hud().m_InfoText->text, hud().levelInstructions);
    EXPECT_EQ(rv::time_scale(), 0);
    // Frames keep running while the time scale is 0. The reading is taken after the pause and
    // again 60 frames later, so any time still counted would show as a smaller value.
    const float left = lm().remaining_time();
    frames(60);
    EXPECT_FLOAT_EQ(lm().remaining_time(), left);
    press("/HudCanvas/InfoPopUp/Start");
    EXPECT_TRUE(shown(hud().m_RateUsPopUp));  // level 3 asks again after every closing
}

TEST_F(MissionTest, PauseAndResumeTintTheSchemeButtonsAndToggleThePauseButton) {
    drive_level(2);
    EXPECT_EQ(color_of(hud().m_WheelButton), kGreen);  // the start-up tint: a settings object exists
    press("/HudCanvas/PauseButton");
    EXPECT_EQ(rv::time_scale(), 0);
    EXPECT_TRUE(shown(hud().m_PausePopUp));
    EXPECT_FALSE(shown("/HudCanvas/PauseButton"));
    // Opening the pop-up tints both buttons afresh from the scheme in use, so the wheel loses its
    // start-up green. Before this point the tint does not tell which scheme is active.
    EXPECT_EQ(color_of(hud().m_ControlsButton), kGreen);
    EXPECT_EQ(color_of(hud().m_WheelButton), kWhite);
    EXPECT_EQ(interstitials(), 1);
    EXPECT_EQ(count_traces("audio.play click 2"), 1);

    press("/HudCanvas/PausePopUp/WheelButton");
    // The wheel is scheme 2 and the buttons are scheme 0. The choice reaches the vehicle settings
    // at once, while play is still paused.
    EXPECT_EQ(rv::VehicleSettings::instance->mobile_controller, 2);
    EXPECT_EQ(color_of(hud().m_ControlsButton), kWhite);
    EXPECT_EQ(color_of(hud().m_WheelButton), kGreen);
    EXPECT_EQ(rv::time_scale(), 0);

    mark();
    press("/HudCanvas/PausePopUp/Resume");
    // Two traces in all means one click and one interstitial, whichever of the two ad routes
    // showed it. A second ad sent through the other route would make it three.
    EXPECT_EQ(traces_of({"audio.play", "ads.mediation.show_interstitial", "ads.direct.show"}).size(), 2u);
    EXPECT_EQ(interstitials(), 1);
    EXPECT_FALSE(shown(hud().m_PausePopUp));
    EXPECT_TRUE(shown("/HudCanvas/PauseButton"));
    EXPECT_EQ(rv::time_scale(), 1);

    // Reopened with the wheel chosen, the pause pop-up shows the wheel green.
    hud().ShowPausePopUp(true);
    EXPECT_EQ(color_of(hud().m_WheelButton), kGreen);
    EXPECT_EQ(color_of(hud().m_ControlsButton), kWhite);
}

TEST_F(MissionTest, TheControlSchemeChosenOnTheHudIsThePlayersSavedChoice) {
    drive_level(1);
    hud().Wheel();
    EXPECT_EQ(options().options().control_scheme, 2);
    // The next level starts with it.
    hud().RestartButton();
    // The restart loads the scene again, so the 2 found next has come through the saved option and
    // not from the earlier call on the old HUD.
    enter_gameplay();
    EXPECT_EQ(rv::VehicleSettings::instance->mobile_controller, 2);
    hud().Controls();
    EXPECT_EQ(rv::VehicleSettings::instance->mobile_controller, 0);
    EXPECT_EQ(options().options().control_scheme, 0);
    EXPECT_EQ(color_of(hud().m_ControlsButton), kGreen);
    EXPECT_EQ(color_of(hud().m_WheelButton), kWhite);
    EXPECT_EQ(rv::time_scale(), 0);  // the instructions of the restarted level are still up
}

// The key acts for as long as it is down, not just when it is first pressed: three frames give
// three clicks and three interstitials, even with the pop-up already open. The frame after the
// release adds none.
TEST_F(MissionTest, HoldingTheBackKeyPausesInEveryFrame) {
    drive_level(2);
    input.set_key("escape", true);
    frames(3);
    input.set_key("escape", false);
    frames(1);
    EXPECT_EQ(count_traces("audio.play click 2"), 3);
    EXPECT_EQ(interstitials(), 3);
    EXPECT_TRUE(shown(hud().m_PausePopUp));
    EXPECT_EQ(rv::time_scale(), 0);
}

TEST_F(MissionTest, NextLevelRaisesTheUnlockedLevelOnlyUpward) {
    struct Case {
        int level;
        std::optional<int> stored;
        std::optional<int> expected;  // none: the key stays absent
    };
    // The stored value becomes level + 1 only if that is higher. Level 2 with 5 stored gives 3, so
    // 5 stays; level 8 with 3 stored jumps to 9. A missing key counts as lower, so level 1 writes
    // 2. Level 9 writes nothing, whether 9 or 4 is stored.
    const Case cases[] = {{2, 5, 5}, {2, 2, 3}, {1, std::nullopt, 2}, {8, 8, 9}, {8, 3, 9},
                          {9, 9, 9}, {9, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // The stored value is set only once the level is running, so nothing that start-up does to
        // the key can affect the result.
        drive_level(c.level);
        if (c.stored)
            prefs().set_int("CurrentLevel", *c.stored);
        else
            prefs().delete_key("CurrentLevel");
        // This flag is static and outlives the scene. Without the reset, the true left by one case
        // would let the next one pass.
        rv::Managers::ApplicationManager::NextLevel = false;
        lm().LevelSuccessfull();
        seconds(5.1);
        press("/HudCanvas/SuccessPopUp/NextLevel");
        EXPECT_TRUE(shown(hud().m_Loading));
        EXPECT_EQ(prefs().has_key("CurrentLevel"), c.expected.has_value());
        if (c.expected) EXPECT_EQ(prefs().get_int("CurrentLevel"), *c.expected);
        EXPECT_TRUE(rv::Managers::ApplicationManager::NextLevel);
        EXPECT_EQ(count_traces("scene.load MainMenu"), 1);
        // The load is checked twice: first as a request in the trace, then, after two more frames,
        // as the active scene.
        frames(2);
        EXPECT_EQ(engine().active_scene()->name(), "MainMenu");
    }
}

TEST_F(MissionTest, RestartAndHomeLeaveThroughTheLoadingIndicator) {
    drive_level(4);
    EXPECT_FALSE(shown(hud().m_Loading));
    lm().LevelFailed();
    seconds(5.1);
    press("/HudCanvas/FailPopUp/Restart");
    EXPECT_TRUE(shown(hud().m_Loading));
    // The whole list is compared, so the click has to come before the load, and a second click or
    // load would fail.
    EXPECT_EQ(traces_of({"audio.play click", "scene.load"}),
              (std::vector<std::string>{"audio.play click 2", "scene.load MainScene"}));
    enter_gameplay();
    EXPECT_EQ(lm().current_level(), 4);
    EXPECT_FALSE(shown(hud().m_Loading));

    press("/HudCanvas/InfoPopUp/Start");
    hud().ShowPausePopUp(false);
    mark();
    press("/HudCanvas/PausePopUp/Home");
    EXPECT_EQ(interstitials(), 1);
    EXPECT_EQ(count_traces("scene.load MainMenu"), 1);
    EXPECT_TRUE(shown(hud().m_Loading));
    // Home and the next-level button load the same menu scene. This flag is what tells the two
    // apart, so Home must leave it false.
    EXPECT_FALSE(rv::Managers::ApplicationManager::NextLevel);
    frames(2);
    EXPECT_EQ(engine().active_scene()->name(), "MainMenu");
}

TEST_F(MissionTest, RateUsNowOpensTheStoreAndLeavesPlayPaused) {
    play(3);
    press("/HudCanvas/InfoPopUp/Start");
    ASSERT_TRUE(shown(hud().m_RateUsPopUp));
    mark();
    press("/HudCanvas/RateUsPopUp/RateNow");
    EXPECT_EQ(
        traces_of({"audio.play", "url.open"}),
        (std::vector<std::string>{"audio.play click 2", "url.open " + game_services(engine()).config->rate_us_store_link}));
    EXPECT_FALSE(shown(hud().m_RateUsPopUp));
    EXPECT_EQ(rv::time_scale(), 0);
    // Not a frozen screen: the pause pop-up is there to resume from, and Resume plays on.
    EXPECT_TRUE(shown(hud().m_PausePopUp));
    // Here the pause pop-up comes up without an interstitial, unlike when the pause button opens
    // it.
    EXPECT_TRUE(traces_of({"ads.mediation.show_interstitial", "ads.direct.show"}).empty());
    press("/HudCanvas/PausePopUp/Resume");
    EXPECT_EQ(rv::time_scale(), 1);
    EXPECT_FALSE(shown(hud().m_PausePopUp));

    // Later instead: back to play.
    play(3);
    press("/HudCanvas/InfoPopUp/Start");
    press("/HudCanvas/RateUsPopUp/Later");
    EXPECT_FALSE(shown(hud().m_RateUsPopUp));
    EXPECT_EQ(rv::time_scale(), 1);
}

// Any sound on the HUD's source blocks the horn, a click included, which is why the test lets time
// pass before each horn it expects to hear. A blocked press skips the sound, the event and the
// buzz together.
TEST_F(MissionTest, HornIsIgnoredWhileTheHudSoundSourcePlays) {
    drive_level(1);
    int heard = 0;
    auto door = GameManagerMaster::OnHorned.subscribe([&] { ++heard; });
    seconds(1);  // the closing click has finished
    // Each horn that sounds is also a short buzz on a controller with motors.
    const size_t buzzes = input.device().rumbles().size();
    press("/HudCanvas/HornButton");
    EXPECT_EQ(count_traces("audio.play horn 2"), 1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(input.device().rumbles().size(), buzzes + 1);
    press("/HudCanvas/HornButton");  // the horn still sounds: no second horn, no event
    EXPECT_EQ(count_traces("audio.play horn 2"), 1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(input.device().rumbles().size(), buzzes + 1);
    seconds(3);
    input.set_key("h", true);  // the horn key works like the button
    frames(1);
    input.set_key("h", false);
    frames(1);
    EXPECT_EQ(count_traces("audio.play horn 2"), 2);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(input.device().rumbles().size(), buzzes + 2);

    // Without a subscriber the horn still plays: the sound count goes to 3 while heard stays at 2.
    door.disconnect();
    seconds(3);
    hud().PlayHorn();
    EXPECT_EQ(count_traces("audio.play horn 2"), 3);
    EXPECT_EQ(heard, 2);
}

TEST_F(MissionTest, HornEventCallsSubscribersInOrderAndSurvivesOneLeavingDuringTheCall) {
    rv::Managers::ClickActionEvent event;
    std::vector<int> calls;
    // Declared before the first subscriber so that its lambda can capture it by reference; it is
    // assigned below, before the event is invoked.
    rv::Managers::ClickActionEvent::Connection second;
    auto first = event.subscribe([&] {
        calls.push_back(1);
        second.disconnect();
    });
    second = event.subscribe([&] { calls.push_back(2); });
    auto third = event.subscribe([&] { calls.push_back(3); });
    event.invoke();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    {
        auto scoped = event.subscribe([&] { calls.push_back(4); });
    }  // a subscriber that goes away is never called again
    calls.clear();
    // The first subscriber disconnects the second one again here, so disconnecting twice must do
    // no harm.
    event.invoke();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(MissionTest, SoundsPlayAtTheirVolumeScales) {
    play(1);
    mark();
    // No frame runs between the three calls, so each sound starts while the one before may still
    // be playing. Only the horn waits for the source to be free.
    hud().PlayWin();
    hud().PlayFail();
    hud().PlayClick();
    EXPECT_EQ(traces_of({"audio.play"}),
              (std::vector<std::string>{"audio.play win 7", "audio.play fail 7", "audio.play click 2"}));
}

}  // namespace
}  // namespace rvtest
