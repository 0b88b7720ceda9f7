// Sharing through the send intent and rating through the store link, from the share panel.
#include "frontend_fixture.hpp"
#include "services/game_config.hpp"
#include "services/game_service_set.hpp"

namespace rvtest {
namespace {

// Buttons are pressed by their scene path, and the resulting traces are compared with exact lists.
// Each test calls start_menu first, and those that check traces clear the capture afterwards, so
// start-up leaves nothing in them. press returns an empty string when it succeeds. This text plus
// the configured store link is the expected share body, so its spelling must match the game's
// string exactly.
const std::string kBodyLead =
    "Be a trucker not like before, Roadvane came with Dynamic controls, Real Physics and Aesome Grahpics. "
    "Download it form Play Store from this link ";

TEST_F(MenuTest, SharePanelHidesTheMenuContentWhileOpen) {
    start_menu();
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Share"), "");
    EXPECT_TRUE(shown("/SharePanel"));
    EXPECT_FALSE(shown("/MainMenuCanvas/Menu"));
    // Only the Menu child is hidden; the canvas above it stays shown.
    EXPECT_TRUE(shown("/MainMenuCanvas"));
    ASSERT_EQ(press("/SharePanel/Close"), "");
    EXPECT_FALSE(shown("/SharePanel"));
    EXPECT_TRUE(shown("/MainMenuCanvas/Menu"));
    // One sound for opening and one for closing.
    EXPECT_EQ(cap.traces_of("audio.play").size(), 2u);
}

TEST_F(MenuTest, ShareStartsASendIntentWithSubjectAndBodyAndNoClick) {
    start_menu();
    // Opened by a direct call before the clear, so nothing it traces can reach the list compared
    // below.
    menu().ToggleSharePanel();
    const std::string link = game_services(engine()).config->menu_store_link;
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    ASSERT_EQ(link.rfind("https://", 0), 0u);
    cap.clear();
    ASSERT_EQ(press("/SharePanel/ShareText"), "");
    // The whole list is compared, so a click sound would fail the test. The 2 counts the extras,
    // subject and then body.
    EXPECT_EQ(cap.traces, (std::vector<std::string>{
                              "intent.start android.intent.action.SEND text/plain 2",
                              "intent.extra android.intent.extra.SUBJECT Roadvane 2018",
                              "intent.extra android.intent.extra.TEXT " + kBodyLead + link,
                          }));
    // The desktop has no share sheet: the text is put on the clipboard and a note says so.
    EXPECT_EQ(platform().platform.clipboard(), kBodyLead + link);
    EXPECT_EQ(platform().platform.toast(), std::optional<std::string>("Copied to the clipboard"));
    EXPECT_EQ(platform().bridge.started_count(), 1);
}

TEST_F(MenuTest, RateClicksThenOpensTheStoreLink) {
    start_menu();
    cap.clear();
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Rate"), "");
    // The order matters too: the click is traced before the link is opened.
    EXPECT_EQ(cap.traces, (std::vector<std::string>{"audio.play click 2",
                                                    "url.open " + game_services(engine()).config->menu_store_link}));
    EXPECT_EQ(platform().platform.processes_started(), 0);  // headless runs start no opener
}

TEST_F(MenuTest, ShareTextFieldsReadAsConstructed) {
    start_menu();
    // Fields are looked up by name in the menu's type data, so renaming one breaks this test.
    auto read = [&](const char* f) { return menu().type()->find_field(f)->get(&menu()).s; };
    EXPECT_EQ(read("subject"), "Roadvane 2018");
    // The link is already part of the body once the menu has started, before anything is shared.
    EXPECT_EQ(read("body"), kBodyLead + game_services(engine()).config->menu_store_link);
    EXPECT_EQ(read("key"), "CurrentLevel");
    EXPECT_EQ(read("selectedLevelKey"), "SelectedLevel");
}

}  // namespace
}  // namespace rvtest
