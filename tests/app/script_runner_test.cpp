// The harness playing scripts on the fixture scenes, with a probe component that draws immediate-mode
// GUI and writes down the triggers, pauses and operation calls it gets.
#include "vehicle/game_actions.hpp"
#include "app/harness/script_runner.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/harness/script.hpp"
#include "app/type_list.hpp"
#include "engine/audio/audio_components.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/gui.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"
#include "services/options_store.hpp"
#include "engine/ui/ui_components.hpp"
#include "services/game_service_set.hpp"

namespace rvtest {

// Plays short scripts through the parser and the runner, then checks the outcome and the state
// left in the game. The fixture's play() parses the text, boots a new runner and executes commands
// until one gives a non-zero code. Probe is the component the scripts spawn: it records what
// reaches it in fields that scripts read by their reflected names and tests read directly. In
// these tests code 1 goes with an expectation that did not hold, and code 2 with a command or
// target that could not be used.
class Probe : public rv::Behaviour {
  public:
    // Shared by the whole process, so its value outlives every runner; a test that changes it has
    // to put it back to 0.
    static int hits;
    std::string caption = "Play";
    int clicks = 0;
    std::vector<std::string> events;
    std::string last_text;
    // Starts at -1 so that a Pick that never ran differs from one that chose entry 0.
    int last_index = -1;
    int sum = 0;
    // The button is placed relative to its group: 20,40 inside a group at 100,200 comes out at
    // 120,240, the rectangle the gui-rect check expects. Moving either one means changing that
    // script.
    void on_gui() override {
        rv::gui().label({10, 10, 100, 20}, "Score");
        rv::gui().begin_group({100, 200, 300, 300});
        if (rv::gui().button({20, 40, 80, 30}, caption)) ++clicks;
        rv::gui().end_group();
    }
    // Writes down the other object's name, the owner of the collider handed in: the zone's probe
    // notes the truck and the truck's probe notes the zone.
    void on_trigger_enter(rv::Collider& c) override { events.push_back("enter:" + c.object().name()); }
    void on_trigger_exit(rv::Collider& c) override { events.push_back("exit:" + c.object().name()); }
    void on_app_pause(bool p) override { events.push_back(p ? "pause" : "resume"); }
    // Takes the control itself rather than a string, so the call command has to build a TextInput
    // around the script's plain text. Pick does the same for a number and a Dropdown.
    void Named(rv::TextInput& t) { last_text = t.text; }
    void Pick(rv::Dropdown& d) { last_index = d.value; }
    void Add(int a, int b) { sum = a + b; }
    void Say(std::string s) { rv::log_info("probe says {}", s); }
    // These strings are the names the scripts use, as in Test.Probe.clicks, so a rename here has
    // to be made in the scripts as well.
    static void reflect(rv::TypeBuilder<Probe>& t) {
        t.field("caption", &Probe::caption).field("clicks", &Probe::clicks).field("events", &Probe::events);
        t.field("last_text", &Probe::last_text)
            .field("last_index", &Probe::last_index)
            .field("sum", &Probe::sum);
        // The address of a static member is a plain int pointer, not a pointer to member, hence
        // the separate call.
        t.static_field("hits", &Probe::hits);
        t.op("Named", &Probe::Named).op("Pick", &Probe::Pick).op("Add", &Probe::Add).op("Say", &Probe::Say);
    }
};
int Probe::hits = 0;

// Gives each test its own directory and holds one runner at a time. Pointers from probe() belong
// to the game of the current runner and must not be kept across another play().
class ScriptRunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rv::register_all_types();
        // The registry lasts as long as the process, while this setup can run again when the tests
        // are repeated, so the type is added only if it is not there yet.
        if (!rv::type_registry().find("Test.Probe")) rv::type_registry().component<Probe>("Test", "Probe");
    }
    void SetUp() override {
        // mkdtemp writes the final name over the Xs, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/harness-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        // The runner was given dir_ to work in, so it is destroyed before the directory is
        // deleted.
        runner_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Plays the script; the outcome of its first failing command, or ok. The game stays up to look at.
    rv::script::Outcome play(const std::string& text) {
        // A parse failure returns before runner_ is touched, so the game of an earlier play() is
        // still up afterwards.
        rv::script::ParseError pe;
        if (!rv::script::parse_script(text, "t.rvs", script_, &pe))
            return rv::script::Outcome::cannot(pe.message);
        runner_.reset();  // one runner at a time: each owns the console observer
        runner_ = std::make_unique<rv::script::ScriptRunner>(
            script_, rv::script::RunnerOptions{dir_, RV_FIXTURE_ASSETS});
        // The loop tests the code before each command, so a failed boot runs none of them and its
        // own outcome is returned.
        rv::script::Outcome o = runner_->boot();
        for (size_t i = 0; o.code == 0 && i < script_.commands.size(); ++i)
            o = runner_->execute(script_.commands[i]);
        return o;
    }
    // Gives null when nothing is at the path or the object has no Probe. It needs a running game:
    // after a quit command engine() is null.
    Probe* probe(const char* path) {
        rv::SceneObject* o = runner_->engine()->find(path);
        return o ? o->get_component<Probe>() : nullptr;
    }

    std::filesystem::path dir_;
    rv::script::Script script_;
    std::unique_ptr<rv::script::ScriptRunner> runner_;
};

// The first check comes before any frames command, when the button has not been drawn yet.
// Captions are compared whole, so "Pla" does not match "Play"; only gui-prefix accepts a beginning
// such as "Sc".
TEST_F(ScriptRunnerTest, GuiPredicatesReadTheLastFrame) {
    auto o = play(R"(spawn /F/P Test.Probe
expect no-gui "Play"
frames 1
expect gui "Score"
expect gui "Play"
expect gui-prefix "Sc"
expect no-gui "Pla"
expect gui-rect "Play" = 120 240 80 30
expect gui-count "Play" = 1
expect gui-count "Nothing" = 0
)");
    EXPECT_EQ(o.code, 0) << o.message;
    // A failed gui check lists the texts that were drawn, in drawing order, so the label comes
    // before the button.
    o = play("spawn /F/P Test.Probe\nframes 1\nexpect gui \"Quit\"\n");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.message.find("the last frame drew \"Score\", \"Play\""), std::string::npos) << o.message;
}

// The click command only prepares the press: the count is still 0 right after it. Three frames
// then add one click, not three, and a click on a caption that is not drawn adds none.
TEST_F(ScriptRunnerTest, GuiClickPressesTheCaptionInTheNextFrameOnly) {
    auto o = play(R"(spawn /F/P Test.Probe
frames 1
gui-click "Play"
expect value /F/P:Test.Probe.clicks = 0
frames 3
expect value /F/P:Test.Probe.clicks = 1
gui-click "Elsewhere"
frames 1
expect value /F/P:Test.Probe.clicks = 1
)");
    EXPECT_EQ(o.code, 0) << o.message;
}

TEST_F(ScriptRunnerTest, TriggersReachBothObjects) {
    // Spawning twice at one path puts both components on the same object. The ghost gets only a
    // Probe, so the last trigger has no collider of its own to pass on.
    auto o = play(R"(spawn /F/Zone Collider is_trigger=true
spawn /F/Zone Test.Probe
spawn /F/Truck Collider
spawn /F/Truck Test.Probe
spawn /F/Ghost Test.Probe
trigger /F/Zone enter /F/Truck
trigger /F/Zone exit /F/Truck
trigger /F/Zone enter /F/Ghost
)");
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(probe("/F/Zone")->events,
              (std::vector<std::string>{"enter:Truck", "exit:Truck", "enter:Ghost"}));
    EXPECT_EQ(probe("/F/Truck")->events, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
    // The object without a collider hears it through its stand-in.
    EXPECT_EQ(probe("/F/Ghost")->events, (std::vector<std::string>{"enter:Zone"}));
}

// A script's key is read through the player's key bindings into the truck's controls, as at the window.
TEST_F(ScriptRunnerTest, KeysReachTheTruckThroughThePlayersBindings) {
    struct Case {
        const char* key;
        const char* expect;  // what the truck that reads the player's controls then holds
        // Rows that give no number run a single frame, which is enough for the throttle and the
        // handbrake.
        int frames = 1;
    } cases[] = {
        {"up", "throttle = 1"},
        {"w", "throttle = 1"},
        {"down", "throttle = -1"},  // the brake: brakes a rolling truck, reverses a standing one
        {"s", "throttle = -1"},
        {"space", "handbrake = true"},
        {"left", "steer = -1", 30},  // a steering key eases in to full lock
        {"d", "steer = 1", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The key's name comes first and the action second, so the row for the down arrow plays
        // "key down down".
        auto o = play(std::string("spawn /F/Truck VehicleController\nkey ") + c.key + " down\nframes " +
                      std::to_string(c.frames) + "\nexpect value /F/Truck:VehicleController." + c.expect + "\n");
        EXPECT_EQ(o.code, 0) << o.message;
    }
    // Space is only the handbrake: it neither brakes nor reverses.
    auto o = play("spawn /F/Truck VehicleController\nkey space down\nframes 1\n"
                  "expect value /F/Truck:VehicleController.throttle = 0\n");
    EXPECT_EQ(o.code, 0) << o.message;
    o = play("key pedal down\n");
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.message, "key: there is no key named pedal");
    // A rebinding in the run's options takes over at once.
    ASSERT_EQ(play("spawn /F/Truck VehicleController\n").code, 0);
    rv::OptionsStore* options = game_services(*runner_->engine()).options;
    ASSERT_NE(options, nullptr);
    // Changes a copy, which has no effect on the game until set_mapping hands it back.
    rv::InputMapping m = options->mapping();
    ASSERT_TRUE(m.rebind(rv::actions::Throttle, 0, rv::Binding::of_key(rv::Key::G)));
    options->set_mapping(m);
    // These commands go to the runner that is already up. Another play() would boot a new game
    // without this truck and these options.
    rv::script::Script more;
    rv::script::ParseError pe;
    ASSERT_TRUE(rv::script::parse_script(
        "key up down\nframes 1\nexpect value /F/Truck:VehicleController.throttle = 0\nkey g down\nframes 1\n"
        "expect value /F/Truck:VehicleController.throttle = 1\n",
        "more.rvs", more, &pe))
        << pe.message;
    // With G in the first throttle slot, the up key leaves the throttle at 0 and G takes it to 1.
    // A failed step ends the test, because the later ones build on it.
    for (const auto& cmd : more.commands) {
        const rv::script::Outcome step = runner_->execute(cmd);
        ASSERT_EQ(step.code, 0) << step.message;
    }
}

// The harness's stand-in for an object without a collider belongs to the harness and to that object:
// a new object at the same place, and the next run after a restart, get their own.
TEST_F(ScriptRunnerTest, StandInCollidersFollowTheirObjectAndTheRun) {
    // The enter before the restart goes to a probe that is gone afterwards, so the new zone's list
    // holds just the enter and exit of the second half.
    auto o = play(R"(spawn /F/Zone Collider is_trigger=true
spawn /F/Zone Test.Probe
spawn /F/Ghost Test.Probe
trigger /F/Zone enter /F/Ghost
restart
spawn /F/Zone Collider is_trigger=true
spawn /F/Zone Test.Probe
spawn /F/Ghost Test.Probe
trigger /F/Zone enter /F/Ghost
trigger /F/Zone exit /F/Ghost
)");
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(probe("/F/Zone")->events, (std::vector<std::string>{"enter:Ghost", "exit:Ghost"}));
    EXPECT_EQ(probe("/F/Ghost")->events, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
}

TEST_F(ScriptRunnerTest, AppPauseAndResumeReachRunningComponents) {
    auto o = play("spawn /F/P Test.Probe\napp pause\napp resume\n");
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(probe("/F/P")->events, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(ScriptRunnerTest, CallBuildsControlsFromPlainValues) {
    // An operation can be called by type name alone or with an object path in front; both forms
    // reach the one probe here.
    auto o = play(R"(spawn /F/P Test.Probe
call Test.Probe.Named "Ann Lee"
call Test.Probe.Pick 2
call /F/P:Test.Probe.Add 3 4
call Test.Probe.Say hello
expect log "probe says hello"
)");
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(probe("/F/P")->last_text, "Ann Lee");
    EXPECT_EQ(probe("/F/P")->last_index, 2);
    EXPECT_EQ(probe("/F/P")->sum, 7);

    // Covers a wrong count, a wrong type, a value that no control can be built from and a path
    // without an object. Arguments are counted from 1, so in "Add 3 x" the bad one is argument 2.
    struct Bad {
        const char* call;
        const char* error;
    } bad[] = {
        {"call Test.Probe.Add 3", "takes an int, an int, got 1 value(s)"},
        {"call Test.Probe.Add 3 x", "argument 2: expected a whole number"},
        {"call Test.Probe.Pick \"two\"", "argument 1"},
        {"call /F/Q:Test.Probe.Add 1 2", "/F has no child Q"},
    };
    for (auto& b : bad) {
        o = play(std::string("spawn /F/P Test.Probe\n") + b.call + "\n");
        EXPECT_EQ(o.code, 2) << b.call;
        EXPECT_NE(o.message.find(b.error), std::string::npos) << b.call << " -> " << o.message;
    }
}

TEST_F(ScriptRunnerTest, StaticsReadWithoutAnInstance) {
    Probe::hits = 7;
    auto o = play("expect value Test.Probe.hits = 7\n");
    EXPECT_EQ(o.code, 0) << o.message;
    Probe::hits = 0;
}

TEST_F(ScriptRunnerTest, ListsRecordsAndAnimatorParameters) {
    // "./Tip" is taken from the button's own object and reads back as /F/Go/Tip. One press runs
    // both entries: the first calls Add with 2 and 5, leaving a sum of 7, and the second logs its
    // text.
    auto o = play(R"(spawn /F/P Test.Probe
spawn /F/Go/Tip Test.Probe
spawn /F/Go Button on_click=[{"target":"/F/P","op":"Test.Probe.Add","args":[2,5]},{"target":"./Tip","op":"Test.Probe.Say","args":["x"]}]
spawn /F/A Animator
expect value /F/Go:Button.on_click.count = 2
expect value /F/Go:Button.on_click[0].op = "Test.Probe.Add"
expect value /F/Go:Button.on_click[0].target = /F/P
expect value /F/Go:Button.on_click[1].target = /F/Go/Tip
expect value /F/Go:Button.on_click[0].args[1] = 5
press /F/Go
expect value /F/P:Test.Probe.sum = 7
expect log "probe says x"
)");
    ASSERT_EQ(o.code, 0) << o.message;
    auto* anim = runner_->engine()->find("/F/A")->get_component<rv::Animator>();
    anim->set_bool("Open", true);
    rv::script::Script extra;
    rv::script::ParseError pe;
    // The first check names /F although the animator was spawned on /F/A, so the lookup has to
    // reach below the named object. Shut was never set and reads as false.
    ASSERT_TRUE(rv::script::parse_script(
        "expect value /F:Animator.bool[Open] = true\nexpect value /F/A:Animator.bool[Shut] = false\n",
        "t.rvs", extra, &pe));
    for (auto& c : extra.commands) EXPECT_EQ(runner_->execute(c).code, 0) << c.line;
}

TEST_F(ScriptRunnerTest, SpawnedReferencesResolveAsRefs) {
    // The button's target is a path through the camera's reference field. Pressing it stops the
    // truck's engine only if that field was resolved to the truck when the camera was spawned.
    auto o = play(R"(spawn /F/Truck VehicleController
spawn /F/Cam ChaseCamera target="/F/Truck"
spawn /F/Off Button on_click=[{"target":"ChaseCamera.target","op":"VehicleController.kill_engine"}]
press /F/Off
expect value /F/Truck:VehicleController.engine_running = false
)");
    EXPECT_EQ(o.code, 0) << o.message;
    o = play("spawn /F/Cam ChaseCamera target=\"/F/Nowhere\"\n");
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.message.find("target"), std::string::npos) << o.message;
    // Here the object exists but lacks the component type the field refers to, which is told apart
    // from a path that leads nowhere.
    o = play("spawn /F/Cam ChaseCamera target=\"/Camera\"\n");
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.message.find("/Camera has no VehicleController"), std::string::npos) << o.message;
}

TEST_F(ScriptRunnerTest, SpawnedComponentsStartBeforeTheirFirstUpdate) {
    // Late is spawned under an inactive parent, so the first frame draws nothing of it. Once the
    // parent is active, the next frame draws its button exactly once.
    auto o = play(R"(spawn /F/Agent NavAgent speed=60 enabled=false
expect value /F/Agent:NavAgent.enabled = false
spawn /F/Off
activate /F/Off false
spawn /F/Off/Late Test.Probe
frames 1
expect gui-count "Play" = 0
activate /F/Off true
frames 1
expect gui-count "Play" = 1
)");
    EXPECT_EQ(o.code, 0) << o.message;
}

TEST_F(ScriptRunnerTest, LogChecksTestOrder) {
    auto o = play("call Test.Probe.Say a\n");
    EXPECT_EQ(o.code, 2);  // no probe yet
    o = play(R"(spawn /F/P Test.Probe
call Test.Probe.Say a
call Test.Probe.Say b
expect log "probe says a"
expect log "probe says b"
)");
    EXPECT_EQ(o.code, 0) << o.message;
    // A matched line moves the start of the search past itself. After "b" is found, "a" lies
    // before that point, so the same two lines checked in the other order fail.
    o = play(R"(spawn /F/P Test.Probe
call Test.Probe.Say a
call Test.Probe.Say b
expect log "probe says b"
expect log "probe says a"
)");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.message.find("expected log \"probe says a\", got no console line since the window began"),
              std::string::npos)
        << o.message;
}

TEST_F(ScriptRunnerTest, UntilReportsATargetThatNeverResolves) {
    // A target that is still missing when the wait ends gives code 2; one that exists but never
    // reaches the value gives code 1, with the last value read.
    auto o = play("until value /F/Late:Slider.value = 1 max 5\n");
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.message.find("no object at /F"), std::string::npos) << o.message;
    o = play("spawn /F/S Slider\nuntil value /F/S:Slider.value = 1 max 5\n");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.message, "expected value /F/S:Slider.value = 1 within 5 frames, got 0");
}

// Numbers a script can hold that would never let it end, or reach past what a list has: each stops
// the script with exit 2 and says why, instead of running for ever or ending the program.
TEST_F(ScriptRunnerTest, OutOfRangeNumbersStopTheScript) {
    struct Case {
        const char* script;
        const char* message;
    };
    // A day at a step of 0.000001 s would be 86400 / 0.000001 = 86,400,000,000 frames, far over
    // the limit of 10,000,000. The index is the largest 32-bit int, so adding one to it as an int
    // would overflow.
    const Case cases[] = {
        {"dt 0.000001\nseconds 86400\n", "takes more than 10000000 frames"},
        {"spawn /F/P PolylineRenderer\nexpect value /F/P:PolylineRenderer.point[2147483647] = 1\n",
         "past the end"},
    };
    for (const Case& c : cases) {
        auto o = play(c.script);
        EXPECT_EQ(o.code, 2) << c.script;
        EXPECT_NE(o.message.find(c.message), std::string::npos) << c.script << " -> " << o.message;
    }
}

TEST_F(ScriptRunnerTest, QuitEndsTheGameAndKeepsThePreferences) {
    // The commands after quit still have to work without a game: frames must not fail, and the
    // preferences and the trace stay readable.
    auto o = play(R"(prefs set Best int 12
quit
frames 10
expect prefs Best = 12
expect trace "app.quit" = 1
)");
    EXPECT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(runner_->engine(), nullptr);
}

}  // namespace rvtest
