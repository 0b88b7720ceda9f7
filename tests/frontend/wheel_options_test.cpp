// The options screen's wheel page as a player uses it: SET, move the wheel as far as full and let go,
// trim, switch rumble, forget the axes; every change is in input.json and survives a restart.
#include <fstream>
#include <sstream>

#include "frontend/wheel_options_panel.hpp"
#include "frontend_fixture.hpp"

namespace rvtest {
namespace {

class WheelPageTest : public MenuTest {
  protected:
    void open_page() {
        ASSERT_EQ(press("/Options/OpenButton"), "");
        frames(1);
        ASSERT_EQ(press("/Options/Panel/WheelOpen"), "");
        frames(1);
        ASSERT_TRUE(shown("/Options/Panel/Wheel"));
    }
    rv::WheelOptionsPanel& page() { return *at("/Options/Panel/Wheel")->get_component<rv::WheelOptionsPanel>(); }
    std::string text(const std::string& path) {
        rv::SceneObject* o = at("/Options/Panel/Wheel/" + path);
        rv::TextLabel* t = o ? o->get_component<rv::TextLabel>() : nullptr;
        return t ? t->text : "(no label)";
    }
    std::string saved() {
        std::ifstream f(data_dir / "input.json");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void wheel_at(float v) {
        input.device().joystick_axis(40, 0, v);
        frames(1);
    }
};

TEST_F(WheelPageTest, SetTrimAndForgetAWheelAxisAndSwitchRumble) {
    seed([](rv::Prefs& p) { p.set_int("SetUp", 1); });  // past the first-run set-up
    start_menu();
    open_page();
    EXPECT_EQ(text("Hint"), "No wheel or pedals are plugged in");
    ASSERT_EQ(press("/Options/Panel/Wheel/Axis3"), "");
    frames(1);
    EXPECT_EQ(page().calibrating(), -1) << "nothing to calibrate without a wheel";

    // A wheel at rest, then steer right: turned to 0.6 and let go.
    wheel_at(0);
    ASSERT_EQ(press("/Options/Panel/Wheel/Axis3"), "");
    frames(1);
    EXPECT_EQ(page().calibrating(), 3);
    EXPECT_EQ(text("Axis3"), "move it...");
    for (float v : {0.2f, 0.45f, 0.6f, 0.3f, 0.05f}) wheel_at(v);
    EXPECT_EQ(page().calibrating(), -1);
    EXPECT_NE(saved().find("\"joy0:axis0:from=0:to=0.6:dead=0.05\""), std::string::npos) << saved();

    // The button shows the axis and how far the action is pressed now: half way is 47 % past the dead zone.
    wheel_at(0.3f);
    EXPECT_EQ(text("Axis3"), "joy 1 axis 0+  47%");
    EXPECT_EQ(text("Dead3"), "5%");
    EXPECT_EQ(text("Range3"), "30%");

    press("/Options/Panel/Wheel/Dead3Up");
    press("/Options/Panel/Wheel/Dead3Up");
    press("/Options/Panel/Wheel/Range3Down");
    frames(1);
    EXPECT_EQ(text("Dead3"), "9%");
    EXPECT_EQ(text("Range3"), "28%");
    EXPECT_NE(saved().find("\"joy0:axis0:from=0:to=0.55:dead=0.09\""), std::string::npos) << saved();
    // Trimming an action that has no axis yet changes nothing and says why.
    const std::string before = saved();
    press("/Options/Panel/Wheel/Dead0Up");
    frames(1);
    EXPECT_EQ(saved(), before);

    ASSERT_EQ(text("Rumble"), "On");
    press("/Options/Panel/Wheel/Rumble");
    frames(1);
    EXPECT_EQ(text("Rumble"), "Off");
    EXPECT_NE(saved().find("\"rumble\": false"), std::string::npos);

    restart();
    open_page();
    wheel_at(0.3f);
    // Kept across a restart with its trim: 0.3 of 0.55 is 0.545, (0.545 - 0.09) / 0.91 past the dead zone.
    EXPECT_EQ(text("Axis3"), "joy 1 axis 0+  50%");
    EXPECT_EQ(text("Rumble"), "Off");

    press("/Options/Panel/Wheel/ClearAxes");
    frames(1);
    EXPECT_EQ(text("Axis3"), "SET");
    EXPECT_EQ(saved().find("joy0"), std::string::npos);
    EXPECT_NE(saved().find("\"right\""), std::string::npos) << "the keys stay";
}

}  // namespace
}  // namespace rvtest
