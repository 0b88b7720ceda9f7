// The vehicle choice carousel: first start, browsing, unlocking, playing, and what survives a restart.
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

// Must match the scene's Choice0 to Choice5 objects and the stored keys InApp0 to InApp5.
constexpr int kChoices = 6;

class CarouselTest : public MenuTest {
  protected:
    std::string choice(int i) { return "/Vehicles/Showroom/Choices/Choice" + std::to_string(i); }
    // Which choices show: "#" shown, "." hidden.
    std::string shown_choices() {
        // Visibility is taken through the whole hierarchy, so a hidden parent turns every mark
        // into a dot. A path that does not exist also fails the test through at().
        std::string s;
        for (int i = 0; i < kChoices; ++i) s += shown(choice(i)) ? '#' : '.';
        return s;
    }
    // The carousel's buttons: P(lay) U(nlock) <(previous) >(next), "." for hidden.
    std::string buttons() {
        // The order is fixed, because tests compare the first two characters alone when only Play
        // and Unlock matter.
        std::string s;
        s += shown("/Vehicles/Canvas/Play") ? 'P' : '.';
        s += shown("/Vehicles/Canvas/Unlock") ? 'U' : '.';
        s += shown("/Vehicles/Canvas/Previous") ? '<' : '.';
        s += shown("/Vehicles/Canvas/Next") ? '>' : '.';
        return s;
    }
    // Reads the current choice, counted from 0, through the component's type information, so the
    // field's name is part of what the tests rely on.
    int number() { return int(carousel().type()->find_field("number")->get(&carousel()).i); }
    // Reads the carousel's own record of a choice, which is separate from the stored preference;
    // the unlock test checks that the two agree.
    int record_value(int i) {
        rv::Value v = carousel().type()->find_field("InAppData")->get(&carousel());
        return int(v.items.at(size_t(i)).field("value")->i);
    }
};

TEST_F(CarouselTest, FirstStartCreatesTheKeysAndShowsTheFirstChoice) {
    start_menu();
    for (int i = 0; i < kChoices; ++i)
        EXPECT_EQ(prefs().get_int("InApp" + std::to_string(i)), i == 0 ? 1 : 0);
    EXPECT_FALSE(prefs().has_key("InApp6"));
    EXPECT_EQ(shown_choices(), "#.....");
    EXPECT_EQ(buttons(), "P..>");
    // The carousel and the main menu camera take turns: one is on while the other is off.
    EXPECT_FALSE(shown("/MainCamera"));
    EXPECT_TRUE(shown("/Vehicles/Canvas"));
    rv::Value data = carousel().type()->find_field("InAppData")->get(&carousel());
    ASSERT_EQ(data.items.size(), size_t(kChoices));
    EXPECT_EQ(data.items[3].field("key")->s, "InApp3");
}

TEST_F(CarouselTest, BrowsingShowsEachChoiceWithItsButtons) {
    start_menu();
    // Drops what the start traced, so the audio check at the end covers browsing alone.
    cap.clear();
    ASSERT_EQ(press("/Vehicles/Canvas/Next"), "");
    EXPECT_EQ(shown_choices(), ".#....");
    EXPECT_EQ(buttons(), ".U<>");
    // Four more steps, from choice 1 to choice 5.
    for (int i = 2; i < kChoices; ++i) carousel().NextChoice();
    EXPECT_EQ(number(), kChoices - 1);
    EXPECT_EQ(shown_choices(), ".....#");
    EXPECT_EQ(buttons(), ".U<.");
    // Next on the last choice only hides its own button.
    at("/Vehicles/Canvas/Next")->set_active(true);
    // The button was switched back on by hand just above, so this shows that the call itself hides
    // it and leaves the number alone.
    carousel().NextChoice();
    EXPECT_EQ(number(), kChoices - 1);
    EXPECT_EQ(buttons(), ".U<.");
    // Back to the first: previous hides there, next comes back.
    for (int i = 0; i < kChoices - 1; ++i) carousel().PreviousChoice();
    EXPECT_EQ(shown_choices(), "#.....");
    EXPECT_EQ(buttons(), "P..>");
    at("/Vehicles/Canvas/Previous")->set_active(true);
    // The same check at the other end: the number must not fall below 0.
    carousel().PreviousChoice();
    EXPECT_EQ(number(), 0);
    EXPECT_EQ(buttons(), "P..>");
    EXPECT_TRUE(cap.traces_of("audio.play").empty());
}

TEST_F(CarouselTest, UnlockingEveryChoiceSurvivesARestart) {
    start_menu();
    for (int i = 1; i < kChoices; ++i) {
        carousel().NextChoice();
        ASSERT_EQ(buttons().substr(0, 2), ".U") << i;
        ASSERT_EQ(press("/Vehicles/Canvas/Unlock"), "");
        EXPECT_EQ(buttons().substr(0, 2), "P.") << i;
        EXPECT_EQ(prefs().get_int("InApp" + std::to_string(i)), 1);
        EXPECT_EQ(record_value(i), 1);
        // The next one is still locked until its own unlock.
        if (i + 1 < kChoices) EXPECT_EQ(prefs().get_int("InApp" + std::to_string(i + 1)), 0);
    }
    // Builds a new runtime over the same data directory. The unlocks must come back from the
    // store, while the position starts at 0 again.
    restart();
    EXPECT_EQ(number(), 0);
    for (int i = 0; i < kChoices; ++i) {
        EXPECT_EQ(record_value(i), 1) << i;
        // Moves in step with i so that the buttons belong to the choice being checked.
        if (i > 0) carousel().NextChoice();
        EXPECT_EQ(buttons().substr(0, 2), "P.") << i;
    }
}

TEST_F(CarouselTest, UnlockedChoiceStaysOpenWhileBrowsingPastIt) {
    start_menu();
    carousel().NextChoice();
    // Called directly, without going through the button. Choice 1 is open now while choice 2 stays
    // locked.
    carousel().UnLockChoice();
    carousel().NextChoice();
    EXPECT_EQ(buttons().substr(0, 2), ".U");
    carousel().PreviousChoice();
    EXPECT_EQ(buttons().substr(0, 2), "P.");
}

TEST_F(CarouselTest, StoredStatesAreReadAsTheyAreAndMissingOnesCreated) {
    // Has to come before start_menu, which reads the stored keys when the menu starts.
    seed([](rv::Prefs& p) {
        p.set_int("InApp0", 1);
        p.set_int("InApp1", 1);
        p.set_int("InApp2", 7);  // not 1: counts as locked
    });
    start_menu();
    // The odd value is left as it was, not rewritten to 0 or 1.
    EXPECT_EQ(prefs().get_int("InApp2"), 7);
    for (int i = 3; i < kChoices; ++i) EXPECT_EQ(prefs().get_int("InApp" + std::to_string(i)), 0);
    carousel().NextChoice();
    EXPECT_EQ(buttons().substr(0, 2), "P.");
    carousel().NextChoice();
    EXPECT_EQ(buttons().substr(0, 2), ".U");
}

TEST_F(CarouselTest, PlayLeadsToTheGridAsItWasLastSet) {
    // The stored level 5 has no effect on the lock icons checked below, where only level 1 is
    // open.
    seed([](rv::Prefs& p) { p.set_int("CurrentLevel", 5); });
    start_menu();
    // Clears the start's output so that the empty log and trace checks speak for the press alone.
    cap.clear();
    ASSERT_EQ(press("/Vehicles/Canvas/Play"), "");
    EXPECT_TRUE(shown("/MainCamera"));
    EXPECT_FALSE(shown("/Vehicles/Canvas"));
    EXPECT_FALSE(shown("/Vehicles"));
    EXPECT_TRUE(shown("/LevelSelectionCanvas"));
    // No refresh on this path: the icons are as the scene placed them.
    EXPECT_EQ(lock_pattern(), "-LLLLLLLL");
    EXPECT_TRUE(cap.logs.empty());
    EXPECT_TRUE(cap.traces.empty());
}

TEST_F(CarouselTest, MainMenuButtonReopensTheCarousel) {
    start_menu();
    ASSERT_EQ(press("/Vehicles/Canvas/Menu"), "");
    // The menu button turns off the whole carousel, not just its canvas.
    EXPECT_FALSE(shown("/Vehicles"));
    EXPECT_TRUE(shown("/MainCamera"));
    ASSERT_EQ(press("/MainMenuCanvas/Menu/Vehicles"), "");
    EXPECT_TRUE(shown("/Vehicles/Canvas"));
    EXPECT_FALSE(shown("/MainCamera"));
    EXPECT_EQ(shown_choices(), "#.....");
}

TEST_F(CarouselTest, ChoicesTurnInRealTime) {
    start_menu();
    rv::SceneObject* c = at(choice(0));
    rv::Vec3 before = c->transform().forward();
    // With game time stopped, only a turn driven by real time can still move the choice.
    rv::set_time_scale(0);
    frames(30);
    rv::Vec3 after = c->transform().forward();
    // The time scale is global, so it is put back before the check for the tests that follow.
    rv::set_time_scale(1);
    // Rounding can push the dot product just past 1, where acos gives NaN; hence the clamp.
    float turned = glm::degrees(std::acos(std::clamp(glm::dot(before, after), -1.0f, 1.0f)));
    // Thirty frames count as half a second, so 18 degrees per second gives 9 degrees.
    EXPECT_NEAR(turned, 18.0f * 0.5f, 0.2f);
}

}  // namespace
}  // namespace rvtest

namespace rvtest {
namespace {

bool overlap(const rv::Rect& a, const rv::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The carousel stands to the right of the main menu's panel. In a window narrower than 16:9 (16:10,
// 4:3) there is less room beside the panel than it was laid out for: it is drawn smaller, toward the
// window's right edge, so none of its parts (the top bar, the caption, the arrows, play) lies over the
// panel or off the window, and play keeps clear of the OPTIONS button in the corner. At 16:9 and wider
// it is drawn as laid out.
TEST_F(CarouselTest, TheCarouselStandsBesideTheMenuPanelInWindowsOfAnyShape) {
    start_menu();
    at("/Vehicles/Canvas/Previous")->set_active(true);  // both arrows, as on a middle choice
    const struct {
        float w, h;
        bool as_laid_out;
    } windows[] = {{800, 600, false},   {1024, 768, false},  {1280, 800, false},
                   {1280, 720, true},   {1920, 1080, true},  {2560, 1080, true}};
    auto screen = [&](const std::string& path, float w, float h) {
        return rv::element_screen_rect(*at(path)->get_component<rv::UiElement>(), w, h);
    };
    std::vector<rv::UiElement*> parts;
    at("/Vehicles/Canvas")->get_components_in_children(parts);
    std::vector<rv::UiElement*> caption;
    at(choice(0) + "/Caption")->get_components_in_children(caption);
    parts.insert(parts.end(), caption.begin(), caption.end());
    ASSERT_GT(parts.size(), 8u);
    for (const auto& win : windows) {
        SCOPED_TRACE(testing::Message() << win.w << "x" << win.h);
        const rv::Rect panel = screen("/MainMenuCanvas/Menu", win.w, win.h);
        for (const rv::UiElement* e : parts) {
            SCOPED_TRACE(e->object().path());
            const rv::Rect r = rv::element_screen_rect(*e, win.w, win.h);
            EXPECT_GE(r.x, panel.x + panel.width) << "over the menu's panel";
            EXPECT_LE(r.x + r.width, win.w + 0.5f);
            EXPECT_GE(r.y, -0.5f);
            EXPECT_LE(r.y + r.height, win.h + 0.5f);
            const rv::Rect plain = rv::UiLayout(win.w, win.h).to_screen(e->rect, rv::effective_anchor(e->object()));
            if (win.as_laid_out) EXPECT_EQ(r, plain);
        }
        EXPECT_FALSE(overlap(screen("/Vehicles/Canvas/Play", win.w, win.h),
                             screen("/Options/OpenButton", win.w, win.h)));
    }
}

}  // namespace
}  // namespace rvtest
