// The main menu and the level grid, as a player meets them: first start, return, the grid's locks,
// choosing levels, New game, the next-level return and the back key.
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

// Nothing is seeded, so the data directory is empty and each check below describes the defaults of
// a first start.
TEST_F(MenuTest, FreshInstallHidesContinueAndAsksForTheProfile) {
    start_menu();
    EXPECT_FALSE(shown("/MainMenuCanvas/Menu/Continue"));
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    EXPECT_TRUE(shown("/SetUpPanel"));
    EXPECT_TRUE(shown("/Vehicles"));
    EXPECT_FALSE(shown("/LevelSelectionCanvas"));
    EXPECT_FALSE(shown("/LoadingCanvas"));
    EXPECT_FALSE(shown("/SetUpPanel/WarningText"));
    EXPECT_FALSE(shown("/WarningPanel"));
    // Starting the menu must not write the progress key. The check is on the key's presence, since
    // an absent value and a stored 0 give the same grid.
    EXPECT_FALSE(prefs().has_key("CurrentLevel"));
    EXPECT_TRUE(cap.has_log("[Singleton] Using instance already created: GameContainer"));
    // The menu's start asks the container to validate the ads, which also requests interstitials.
    EXPECT_EQ(cap.traces_of("ads.mediation.validate").size(), 1u);
    // The counts are exact, so a second validation or request during the two boot frames would
    // fail here.
    EXPECT_EQ(cap.traces_of("ads.mediation.load_interstitial").size(), 1u);
}

TEST_F(MenuTest, ReturningPlayerContinuesOntoTheGridAsSaved) {
    // The values have to be on disk before start_menu(), because the runtime it creates opens the
    // same data directory with preferences of its own.
    seed([](rv::Prefs& p) {
        p.set_int("CurrentLevel", 4);
        p.set_int("SetUp", 1);
    });
    start_menu();
    EXPECT_TRUE(shown("/MainMenuCanvas/Menu/Continue"));
    EXPECT_FALSE(shown("/SetUpPanel"));
    // Drops the lines written during boot, so the exact comparisons below see only what the press
    // caused.
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Continue"), "");
    EXPECT_EQ(cap.traces_of("audio.play"), std::vector<std::string>{"audio.play click 2"});
    // The first line is the saved value as read, the second the level the grid is drawn for. They
    // are equal here, but a saved 0 gives "0" and then "Current Level = 1".
    EXPECT_EQ(cap.logs, (std::vector<std::string>{"4", "Current Level = 4"}));
    EXPECT_FALSE(shown("/MainMenuCanvas"));
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
    EXPECT_EQ(lock_pattern(), "----LLLLL");
}

TEST_F(MenuTest, StoredZeroHidesContinueAndDrawsTheGridAsForOne) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 0); });
    start_menu();
    EXPECT_FALSE(shown("/MainMenuCanvas/Menu/Continue"));
    cap.clear();
    // Called directly because the Continue button, the usual way to the grid, is hidden for this
    // player.
    menu().LockedLevels();
    EXPECT_EQ(cap.logs, (std::vector<std::string>{"0", "Current Level = 1"}));
    EXPECT_EQ(lock_pattern(), "-LLLLLLLL");
}

// One row of the lock table. The pattern before the refresh is chosen to differ from the expected
// one where icons must change: all open proves that locks get shown, all locked proves that they
// get hidden, and a mixed pattern proves both.
struct LockCase {
    const char* stored;  // "absent" or the stored CurrentLevel
    const char* before;  // lock pattern before the refresh
    const char* after;
    const char* first_line;
    const char* second_line;
    // Null means that the refresh logs exactly two lines; only the out-of-range rows set it.
    const char* third_line = nullptr;
};

// The full text is needed, because the log is compared line by line for equality and not by
// prefix.
constexpr const char* kNotALevel10 = "ApplicationManager on /MenuController: the saved \"CurrentLevel\" 10 is not a level "
                                     "of the game (1 to 9); the lock icons stay as they were";
constexpr const char* kNotALevelMinus1 = "ApplicationManager on /MenuController: the saved \"CurrentLevel\" -1 is not a level "
                                         "of the game (1 to 9); the lock icons stay as they were";
constexpr const char* kNotALevelMax = "ApplicationManager on /MenuController: the saved \"CurrentLevel\" 2147483647 is not a "
                                      "level of the game (1 to 9); the lock icons stay as they were";

// MenuTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class LockStates : public MenuTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockStates, RefreshShowsLevelsUpToTheSavedOneOpen) {
    const LockCase& c = GetParam();
    // Copied into a std::string so that the comparison with "absent" is by text and not by
    // pointer.
    std::string stored = c.stored;
    if (stored != "absent") seed([&](rv::Prefs& p) { p.set_int("CurrentLevel", std::stoi(stored)); });
    start_menu();
    // Must follow start_menu(), since the icons exist only once the menu scene is loaded, and must
    // precede the refresh, whose effect is measured against this pattern.
    set_lock_pattern(c.before);
    cap.clear();
    menu().LockedLevels();
    EXPECT_EQ(lock_pattern(), c.after);
    std::vector<std::string> lines{c.first_line, c.second_line};
    if (c.third_line) lines.push_back(c.third_line);
    EXPECT_EQ(cap.logs, lines);
}

// Row "6" as an example: from L-L-L-L-L the refresh opens levels 1, 3 and 5, locks level 8 and
// leaves the others as they are, which gives ------LLL. The last row uses the largest 32-bit int,
// so a level computed as the saved value plus one would overflow there.
INSTANTIATE_TEST_SUITE_P(
    EveryCurrentLevel, LockStates,
    ::testing::Values(LockCase{"absent", "LLLLLLLLL", "-LLLLLLLL", "0", "Current Level = 1"},
                      LockCase{"0", "---------", "-LLLLLLLL", "0", "Current Level = 1"},
                      LockCase{"1", "---------", "-LLLLLLLL", "1", "Current Level = 1"},
                      LockCase{"2", "LLLLLLLLL", "--LLLLLLL", "2", "Current Level = 2"},
                      LockCase{"3", "LLLLLLLLL", "---LLLLLL", "3", "Current Level = 3"},
                      LockCase{"4", "---------", "----LLLLL", "4", "Current Level = 4"},
                      LockCase{"5", "LLLLLLLLL", "-----LLLL", "5", "Current Level = 5"},
                      LockCase{"6", "L-L-L-L-L", "------LLL", "6", "Current Level = 6"},
                      LockCase{"7", "LLLLLLLLL", "-------LL", "7", "Current Level = 7"},
                      LockCase{"8", "LLLLLLLLL", "--------L", "8", "Current Level = 8"},
                      LockCase{"9", "LLLLLLLLL", "---------", "9", "Current Level = 9"},
                      // Out of range: the icons stay exactly as they were, and the grid says why.
                      LockCase{"10", "L-L-L-L-L", "L-L-L-L-L", "10", "Current Level = 10", kNotALevel10},
                      LockCase{"-1", "-L-L-L-L-", "-L-L-L-L-", "-1", "Current Level = -1", kNotALevelMinus1},
                      LockCase{"2147483647", "LLLLLLLLL", "LLLLLLLLL", "2147483647",
                               "Current Level = 2147483647", kNotALevelMax}));

// One pick on the grid. -100 marks an absent key because 0 and small negative numbers are values
// that could really be stored.
struct PickCase {
    int stored;  // CurrentLevel before, and the level the grid was refreshed for; -100: absent
    int level;
    int selected_after;
    int current_after;  // -100: absent
    bool loads;
};

class LevelPicks : public MenuTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(LevelPicks, StoresTheChoiceFirstAndLoadsOnlyOpenLevels) {
    const PickCase& c = GetParam();
    if (c.stored != -100) seed([&](rv::Prefs& p) { p.set_int("CurrentLevel", c.stored); });
    start_menu();
    // Refreshes the lock icons for the stored progress before the pick; with no stored progress
    // only level 1 is open.
    menu().Continue();
    cap.clear();
    // Called directly and not through a button, so that numbers outside the grid such as 0, 10 and
    // -7 can be tried too.
    menu().LevelSelected(c.level);
    EXPECT_EQ(cap.traces_of("audio.play"), std::vector<std::string>{"audio.play click 2"});
    // The choice is stored even when it is refused: with progress 2, picking 4 leaves
    // SelectedLevel at 4, CurrentLevel at 2 and the grid on screen.
    EXPECT_EQ(prefs().get_int("SelectedLevel"), c.selected_after);
    // Presence is checked apart from the value: a refused first pick must not create the key,
    // while a first pick of level 1 stores 1.
    if (c.current_after == -100)
        EXPECT_FALSE(prefs().has_key("CurrentLevel"));
    else
        EXPECT_EQ(prefs().get_int("CurrentLevel"), c.current_after);
    EXPECT_EQ(shown("/LoadingCanvas"), c.loads);
    EXPECT_EQ(shown("/LevelSelectionCanvas"), !c.loads);
    EXPECT_EQ(cap.traces_of("scene.load_async").size(), c.loads ? 1u : 0u);
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // element.
    EXPECT_TRUE(cap.logs.empty()) << cap.logs.front();
}

INSTANTIATE_TEST_SUITE_P(Table, LevelPicks,
                         ::testing::Values(PickCase{-100, 1, 1, 1, true},  // first ever pick
                                           PickCase{5, 3, 3, 5, true},     // a lower level keeps progress
                                           PickCase{5, 5, 5, 5, true}, PickCase{9, 9, 9, 9, true},
                                           PickCase{2, 4, 4, 2, false},  // locked: stored, not loaded
                                           PickCase{8, 9, 9, 8, false},
                                           PickCase{3, 0, 0, 3, false},  // out of range
                                           PickCase{3, 10, 10, 3, false}, PickCase{3, -7, -7, 3, false},
                                           PickCase{-100, 10, 10, -100, false}));

TEST_F(MenuTest, ChoosingAnOpenLevelShowsTheBarAndLoadsTheGameplayScene) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 2); });
    start_menu();
    menu().Continue();
    cap.clear();
    ASSERT_EQ(press("/LevelSelectionCanvas/Grid/Level2"), "");
    // The ad SDK is initialised first, then the gameplay scene is asked for by its build index.
    ASSERT_GE(cap.traces.size(), 3u);
    EXPECT_EQ(cap.traces[0], "audio.play click 2");
    EXPECT_EQ(cap.traces[1].rfind("ads.mediation.init ", 0), 0u) << cap.traces[1];
    EXPECT_EQ(cap.traces[2], "scene.load_async 2");
    // The field is looked up by name through the component's type data. It must already be true
    // when the press returns, before another frame runs.
    EXPECT_TRUE(menu().type()->find_field("async")->get(&menu()).b);
    EXPECT_EQ(prefs().get_int("SelectedLevel"), 2);
    // The load is asynchronous, so the number of frames it takes is not fixed. The loop stops at
    // the first scene change and gives up after 10 frames, leaving the failure to the next check.
    for (int i = 0; i < 10 && engine().active_scene()->name() == "MainMenu"; ++i) frames(1);
    EXPECT_EQ(engine().active_scene()->name(), "MainScene");
}

TEST_F(MenuTest, LockedPressLeavesTheScreensAlone) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 3); });
    start_menu();
    menu().Continue();
    // The empty result means the click was accepted: a locked level's button still reacts, and the
    // refusal comes from the handler behind it.
    ASSERT_EQ(press("/LevelSelectionCanvas/Grid/Level4"), "");
    EXPECT_EQ(prefs().get_int("SelectedLevel"), 4);
    EXPECT_EQ(prefs().get_int("CurrentLevel"), 3);
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
    EXPECT_FALSE(shown("/LoadingCanvas"));
}

TEST_F(MenuTest, NewGameResetsOnlyTheProgress) {
    seed([](rv::Prefs& p) {
        p.set_int("CurrentLevel", 7);
        p.set_int("SelectedLevel", 6);
        p.set_int("Age", 30);
        p.set_string("Gender", "Male");
        p.set_int("SetUp", 1);
    });
    start_menu();
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/NewGame"), "");
    EXPECT_EQ(cap.traces_of("audio.play"), std::vector<std::string>{"audio.play click 2"});
    // The first line is already "1" and not "7", so the progress is reset before the grid is
    // refreshed from it.
    EXPECT_EQ(cap.logs, (std::vector<std::string>{"1", "Current Level = 1"}));
    EXPECT_EQ(prefs().get_int("CurrentLevel"), 1);
    EXPECT_EQ(prefs().get_int("SelectedLevel"), 6);
    EXPECT_EQ(prefs().get_int("Age"), 30);
    EXPECT_EQ(prefs().get_string("Gender"), "Male");
    // This key is not in the seed; the game stores it itself, and it must hold 1 after New game.
    EXPECT_EQ(prefs().get_int("InApp0"), 1);
    EXPECT_EQ(lock_pattern(), "-LLLLLLLL");
    EXPECT_FALSE(shown("/MainMenuCanvas"));
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
}

TEST_F(MenuTest, NextLevelReturnOpensTheGridOnceThenTheMainMenuAgain) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 6); });
    start_menu();
    // Set after the first start, which would otherwise use it up. The flag is static, so it
    // survives the scene reload, and a flag left true would also reach later tests in the same
    // process.
    ApplicationManager::NextLevel = true;
    cap.clear();
    ASSERT_TRUE(engine().load_scene("MainMenu"));
    frames(2);
    EXPECT_FALSE(ApplicationManager::NextLevel);
    EXPECT_FALSE(shown("/MainMenuCanvas"));
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
    EXPECT_EQ(lock_pattern(), "------LLL");
    EXPECT_TRUE(cap.has_log("Current Level = 6"));

    // A later return (for example the HUD's home button) shows the main menu.
    ASSERT_TRUE(engine().load_scene("MainMenu"));
    // The flag was cleared by the previous load and is not set again, so this load takes the
    // ordinary path.
    frames(2);
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    EXPECT_FALSE(shown("/LevelSelectionCanvas"));
    EXPECT_TRUE(shown("/MainMenuCanvas/Menu/Continue"));
}

TEST_F(MenuTest, BackKeyLeavesTheGridOnlyWhileItIsShown) {
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 2); });
    start_menu();
    // Hidden grid: nothing reacts.
    input.set_key("escape", true);
    frames(1);
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    EXPECT_FALSE(shown("/LevelSelectionCanvas"));
    // Held (not only pressed) while the grid shows: back to the main menu in that frame.
    menu().Continue();
    // The key is still down from before the grid opened, so there is no new press in this frame; a
    // check for the press alone would leave the grid open.
    frames(1);
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    EXPECT_FALSE(shown("/LevelSelectionCanvas"));
    // Without the release, the next frame would close the grid again and the last check would
    // fail.
    input.set_key("escape", false);
    menu().Continue();
    frames(1);
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
}

TEST_F(MenuTest, GridBackButtonReturnsToTheMainMenu) {
    start_menu();
    // A fresh install has no Continue button, so New game is the way onto the grid.
    menu().NewGame();
    ASSERT_EQ(press("/LevelSelectionCanvas/Back"), "");
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    EXPECT_FALSE(shown("/LevelSelectionCanvas"));
}

TEST_F(MenuTest, PrivacyPolicyOpensAndClosesWithoutASound) {
    start_menu();
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/PrivacyPolicy"), "");
    EXPECT_TRUE(shown("/PrivacyPolicy"));
    ASSERT_EQ(press("/PrivacyPolicy/Close"), "");
    EXPECT_FALSE(shown("/PrivacyPolicy"));
    EXPECT_TRUE(cap.traces_of("audio.play").empty());
}

TEST_F(MenuTest, QuitClicksThenAsksTheEngineToQuit) {
    start_menu();
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Quit"), "");
    // The whole trace list is compared, which fixes the order: the click sound comes before the
    // quit request.
    EXPECT_EQ(cap.traces, (std::vector<std::string>{"audio.play click 2", "app.quit"}));
    EXPECT_TRUE(engine().quit_requested());
}

TEST_F(MenuTest, SecondControllerDestroysItsOwnObject) {
    start_menu();
    ApplicationManager* first = &menu();
    rv::SceneObject& extra = engine().create_object("ExtraMenu");
    extra.add_component<ApplicationManager>();
    // This frame lets the second component start and remove its object. The reference `extra` must
    // not be used afterwards, so the object is looked up by path, with find() because at() would
    // report the expected null as a failure.
    frames(1);
    EXPECT_EQ(ApplicationManager::instance.get(), first);
    EXPECT_EQ(engine().find("/ExtraMenu"), nullptr);
    EXPECT_EQ(engine().find_all<ApplicationManager>().size(), 1u);
}

TEST_F(MenuTest, MissingReferencesAreLoggedNotFatal) {
    start_menu();
    // The references are cleared only after a normal start, so the messages below come from the
    // two calls and not from boot.
    menu().m_LevelSelectionCanvas.reset();
    menu().m_Content.reset();
    cap.clear();
    menu().Continue();
    menu().LevelSelected(5);
    EXPECT_TRUE(
        cap.has_log_prefix("ApplicationManager on /MenuController: m_LevelSelectionCanvas is not set"));
    EXPECT_TRUE(cap.has_log_prefix("ApplicationManager on /MenuController: m_Content is not set"));
    EXPECT_TRUE(cap.has_log_prefix("ApplicationManager on /MenuController: level button 5 has no lock icon"));
    // The choice is stored although its lock icon cannot be found, but a level without an icon
    // does not count as open, so nothing loads.
    EXPECT_EQ(prefs().get_int("SelectedLevel"), 5);
    EXPECT_FALSE(shown("/LoadingCanvas"));
}

}  // namespace
}  // namespace rvtest
