// The prompt windows' details that a script cannot reach exactly: the read-out's rounding, a count-down
// standing at exactly 0, time scale 0 holding the waits, and the skin a prompt sets for what follows.
#include "props/count_time.hpp"
#include "props/scene_trigger.hpp"
#include "props/turn_back.hpp"
#include "props_fixture.hpp"

namespace rvtest {
namespace {

TEST(CountTimeReadout, RoundsToTheNearestWholeNumberWithTiesToEven) {
    struct Case {
        float timeleft;
        const char* shown;
    } cases[] = {
        {12.5f, "check text:12"}, {13.5f, "check text:14"}, {299.7f, "check text:300"},
        {-2.5f, "check text:-2"}, {-3.5f, "check text:-4"}, {0.4f, "check text:0"},
        {-0.4f, "check text:0"},  {300, "check text:300"},  {-2.6f, "check text:-3"},
    };
    for (const Case& c : cases) EXPECT_EQ(rv::count_time_readout(c.timeleft), c.shown) << c.timeleft;
}

// Only the objects' list, with no scene wrapper around it. The clock's "text" is the path of the
// object whose label it clears, so Hud's name and that path have to change together.
constexpr const char* kClock = R"(
    {"name": "Hud", "components": [{"type": "TextLabel", "text": "clock"}]},
    {"name": "Goal", "components": [{"type": "Collider", "is_trigger": true},
        {"type": "CountTime", "timeleft": 0, "Timedelay": 2, "text": "/Hud"}]},
    {"name": "Car", "components": [{"type": "Collider"}]})";

// Zero is the border between time left and time run out, so neither result may show there. The
// read-out depends only on whether the car has entered.
TEST_F(PropsTest, CountTimeAtExactlyZeroShowsTheReadOutOnlyWhenEnteredAndNoResult) {
    struct Case {
        bool entered;
        bool readout;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        fresh();
        // The clock starts at 0, so the time scale has to be stopped before the first frame; a
        // frame of running time would move it off the exact value under test.
        load(kClock);
        // Held at 0 by a paused game.
        rv::set_time_scale(0);
        if (c.entered) trigger("/Goal", "/Car");
        frames(2);
        EXPECT_EQ(drawn("check text:0") != nullptr, c.readout) << c.entered;
        EXPECT_EQ(drawn("Level is completed"), nullptr);
        EXPECT_EQ(drawn("Level is Unsuccessful"), nullptr);
    }
}

TEST_F(PropsTest, APausedGameHoldsTheCountDownAndItsRemovalWait) {
    load(kClock);
    auto& clock = comp<rv::CountTime>("/Goal");
    // Replaces the scene's 0 before the car enters, so that the entry counts as made in time and
    // gives the completed result.
    clock.timeleft = 10;
    trigger("/Goal", "/Car");
    frames(1);
    ASSERT_NE(drawn("Level is completed"), nullptr);
    rv::set_time_scale(0);
    // Read after the pause begins, because the frame before it ran at normal speed and may have
    // moved the clock.
    const float held = clock.timeleft;
    frames(600);
    EXPECT_FLOAT_EQ(clock.timeleft, held);
    EXPECT_TRUE(clock.enabled()) << "the 2 s removal wait does not run while paused";
    EXPECT_EQ(comp<rv::TextLabel>("/Hud").text, "clock");
    rv::set_time_scale(1);
    // Just over the scene's 2 s Timedelay. When that wait ends, the component switches off and the
    // label is emptied, both of which the paused frames must not have done.
    seconds(2.1f);
    EXPECT_FALSE(clock.enabled());
    EXPECT_EQ(comp<rv::TextLabel>("/Hud").text, "");
}

// Starting at -1 the time is already up, so the 1 s removal wait runs without anyone entering. The
// remaining half second of the 1.5 s gives a repeated message the chance to be counted.
TEST_F(PropsTest, CountTimeWithoutATextSwitchesOffAndSaysSoOnce) {
    load(R"({"name": "Goal", "components": [{"type": "CountTime", "timeleft": -1, "Timedelay": 1}]})");
    seconds(1.5f);
    EXPECT_FALSE(comp<rv::CountTime>("/Goal").enabled());
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const std::string& l) { return l.find("no text to clear") != std::string::npos; }),
              1);
}

TEST_F(PropsTest, APausedGameHoldsTheTurnBackWait) {
    load(R"({"name": "Edge", "components": [{"type": "Collider", "is_trigger": true},
                {"type": "TurnBack", "timedelay": 1}]},
            {"name": "Car", "components": [{"type": "Collider"}]})");
    // Enter and leave follow each other with no frame between or before the pause, so the whole 1
    // s wait is still to run when time resumes, and 1.05 s is enough to end it.
    trigger("/Edge", "/Car");
    trigger("/Edge", "/Car", false);
    rv::set_time_scale(0);
    frames(300);
    EXPECT_TRUE(comp<rv::TurnBack>("/Edge").GuiOn);
    rv::set_time_scale(1);
    seconds(1.05f);
    EXPECT_FALSE(comp<rv::TurnBack>("/Edge").GuiOn);
}

// The skin is the GUI's own state: a prompt that sets one changes it for everything drawn after it,
// on every pass, whether or not the prompt itself shows anything.
TEST_F(PropsTest, ASetSkinAppliesOnEveryPassAlsoWhileThePromptIsHidden) {
    // Window is listed before Edge, so its skin is in place by the time Edge's label is drawn.
    // Window itself leaves GuiOn unset.
    load(R"({"name": "Window", "components": [{"type": "SceneTrigger", "customSkin": "prompt"}]},
            {"name": "Edge", "components": [{"type": "TurnBack", "GuiOn": true}]})");
    // Cleared first, so that the skin found after the frames can only have been set by them.
    rv::gui().set_skin("");
    frames(2);
    EXPECT_EQ(rv::gui().skin(), "prompt");
    const rv::GuiElement* label = drawn("Turn Back");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->skin, "prompt");
    // The GUI outlives this scene, so the skin is put back for whatever uses it next.
    rv::gui().set_skin("");
}

TEST_F(PropsTest, AWindowButtonOfAnUnknownFunctionIsDrawnAndDoesNothing) {
    load(R"({"name": "Window", "components": [{"type": "SceneTrigger", "GuiOn": true}]})");
    auto& w = comp<rv::SceneTrigger>("/Window");
    rv::SceneTrigger::buttons odd;
    odd.Name = "Odd";
    // A cast can hold a number that no enumerator names, which is how a value read from a scene
    // file can arrive here.
    odd.OnPressFunction = rv::SceneTrigger::buttons::onPressFunction(7);
    odd.ButtonSize = {0, 0, 50, 20};
    w.ButtonsOptions.push_back(odd);
    // One frame draws the button before the click is queued by its caption; the next two give the
    // click time to be handled.
    frames(1);
    rv::gui().queue_click_caption("Odd");
    frames(2);
    EXPECT_TRUE(w.GuiOn);
    EXPECT_NE(drawn("Odd"), nullptr);
}

}  // namespace
}  // namespace rvtest

namespace rvtest {
namespace {

// A scene file may give an enumeration by its number, as the scene editor stores it. The game's own
// enumerations keep a number without a name (a button that does nothing); an engine enumeration
// refuses one, and no field takes a number its type cannot hold.
TEST_F(PropsTest, EnumerationsTakeTheirNumbersInASceneFile) {
    load(R"({"name": "Window", "components": [{"type": "SceneTrigger", "ButtonsOptions": [
                {"Name": "Odd", "OnPressFunction": 5, "ButtonSize": [10, 60, 80, 30], "LoadSceneName": "Inside"},
                {"Name": "Shut", "OnPressFunction": 0, "ButtonSize": [110, 60, 80, 30], "LoadSceneName": ""}]},
                {"type": "Collider", "shape": 1}]})");
    auto& window = comp<rv::SceneTrigger>("/Window");
    ASSERT_EQ(window.ButtonsOptions.size(), 2u);
    // Compared as a number because 5 has no enumerator to compare with.
    EXPECT_EQ(int(window.ButtonsOptions[0].OnPressFunction), 5);
    EXPECT_EQ(window.ButtonsOptions[1].OnPressFunction, rv::SceneTrigger::buttons::onPressFunction::CloseWindow);
    EXPECT_EQ(comp<rv::Collider>("/Window").shape, rv::ColliderShape::Sphere);

    // Each row is stopped by a different check: 9 fits the type but names no shape, 2147483648 is
    // 2^31, one more than a 32-bit signed integer holds, and 18446744073709551615 is 2^64 - 1, the
    // largest unsigned 64-bit value.
    struct Case {
        const char* component;
        const char* said;
    } refused[] = {
        {R"({"type": "Collider", "shape": 9})", "$.objects[0].components[0].shape: 9 is not a value of ColliderShape"},
        {R"({"type": "SceneTrigger", "ButtonsOptions": [{"Name": "Big", "OnPressFunction": 2147483648}]})",
         "2147483648 cannot be held by onPressFunction"},
        {R"({"type": "Collider", "shape": 18446744073709551615})", "18446744073709551615 is out of range"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> problems;
        auto d = rv::parse_scene_text(std::string(R"({"objects": [{"name": "W", "components": [)") + c.component + "]}]}",
                                      "bad.json", "Bad", 1, &problems);
        // One bad field refuses the whole scene, not just its component.
        EXPECT_EQ(d == nullptr, true) << c.component;
        // Must stop the test on failure, since the lines below index the first problem. Exactly
        // one also means that a refusal sets off no follow-on messages.
        ASSERT_EQ(problems.size(), 1u) << c.component;
        EXPECT_NE(problems[0].find(c.said), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("bad.json"), std::string::npos) << problems[0];
    }
}

}  // namespace
}  // namespace rvtest
