// The menu's panels stack in the order they were opened, whatever their sort order: the last opened is
// drawn on top (and so takes the mouse), and the back key closes that one only.
#include "frontend/options_screen.hpp"
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

class PanelStack : public MenuTest {
  protected:
    rv::OptionsScreen& options() { return *at("/Options")->get_component<rv::OptionsScreen>(); }
    // The position of the canvas `path` is drawn with, counted from the bottom (-1: not drawn).
    int drawn_at(const std::string& path) {
        const auto order = rv::canvases_in_draw_order(engine());
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i]->object().path() == path) return int(i);
        return -1;
    }
    void tap_escape() {
        input.set_key("escape", true);
        frames(1);
        input.set_key("escape", false);
        frames(1);
    }
};

// A fresh install opens on the set-up panel over the carousel.
TEST_F(PanelStack, OptionsOpenedOverTheSetUpPanelGoOnTopAndCloseFirst) {
    start_menu();
    ASSERT_TRUE(shown("/SetUpPanel"));
    EXPECT_GT(drawn_at("/SetUpPanel"), drawn_at("/Vehicles/Canvas"));
    options().Open();
    frames(1);
    EXPECT_GT(drawn_at("/Options"), drawn_at("/SetUpPanel"));
    tap_escape();
    EXPECT_FALSE(options().is_open());
    EXPECT_TRUE(shown("/SetUpPanel"));
    // The set-up panel must be answered: the key leaves it (and what is under it) alone.
    tap_escape();
    EXPECT_TRUE(shown("/SetUpPanel"));
    EXPECT_TRUE(shown("/Vehicles/Canvas"));
}

TEST_F(PanelStack, PanelsOpenedOverTheOptionsCoverThemAndKeepTheBackKey) {
    seed([](rv::Prefs& p) { p.set_int("SetUp", 1); });
    start_menu();
    ASSERT_EQ(press("/Vehicles/Canvas/Menu"), "");  // the carousel's CLOSE
    ASSERT_FALSE(shown("/Vehicles"));
    options().Open();
    frames(1);

    // The carousel (sort order 10) opened after the options (40) is drawn over them.
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Vehicles"), "");
    frames(1);
    EXPECT_GT(drawn_at("/Vehicles/Canvas"), drawn_at("/Options"));
    tap_escape();
    EXPECT_TRUE(options().is_open()) << "the back key reached through the carousel";
    ASSERT_EQ(press("/Vehicles/Canvas/Menu"), "");

    // The set-up panel shown over the open options: on top, and the options stay under it.
    at("/SetUpPanel")->set_active(true);
    frames(1);
    EXPECT_GT(drawn_at("/SetUpPanel"), drawn_at("/Options"));
    tap_escape();
    EXPECT_TRUE(options().is_open()) << "the back key reached through the set-up panel";
    EXPECT_TRUE(shown("/SetUpPanel"));
    at("/SetUpPanel")->set_active(false);

    // The share panel over the options closes first, then the options.
    menu().ToggleSharePanel();
    frames(1);
    EXPECT_GT(drawn_at("/SharePanel"), drawn_at("/Options"));
    tap_escape();
    EXPECT_FALSE(shown("/SharePanel"));
    EXPECT_TRUE(options().is_open());
    tap_escape();
    EXPECT_FALSE(options().is_open());
}

// Reopening a panel puts it back on top of one opened in between.
TEST_F(PanelStack, ReopeningRaisesAgain) {
    seed([](rv::Prefs& p) { p.set_int("SetUp", 1); });
    start_menu();
    menu().OpenPrivacyPolicy();
    frames(1);
    options().Open();
    frames(1);
    EXPECT_GT(drawn_at("/Options"), drawn_at("/PrivacyPolicy"));
    menu().ClosePrivacyPolicy();
    menu().OpenPrivacyPolicy();
    frames(1);
    EXPECT_GT(drawn_at("/PrivacyPolicy"), drawn_at("/Options"));
    tap_escape();
    EXPECT_FALSE(shown("/PrivacyPolicy"));
    EXPECT_TRUE(options().is_open());
}

}  // namespace
}  // namespace rvtest
