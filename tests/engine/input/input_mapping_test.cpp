/*
 * Checks how an InputMapping turns the raw keys, buttons and axes of an InputState into held,
 * pressed and axis readings per action, and how its bindings are parsed, edited, saved and loaded.
 * Most tests fill an InputState by hand, calling begin_frame wherever a reading depends on the
 * frame before, and then question the mapping. The file tests write into a folder of their own
 * under the test temp directory and watch the log through a capturing sink. The action table is
 * shared by the whole process, so a test that registers another one has to put the test table
 * back.
 */
#include "engine/input/input_mapping.hpp"
#include "test_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/log.hpp"

namespace rv {
namespace {

// Collects the log lines above Info for as long as it lives. The sink holds a pointer to this
// object, so keep it as a plain local and do not copy or move it.
struct WarningCapture {
    std::vector<std::string> lines;
    WarningCapture() {
        set_log_sink([this](LogLevel level, std::string_view m) {
            if (level != LogLevel::Info) lines.emplace_back(m);
        });
    }
    // Installs an empty sink rather than the one that was there before, so an outer capture would
    // stop collecting once an inner one ends.
    ~WarningCapture() { set_log_sink({}); }
};

// Deletes what an earlier run left under the same name. A leftover input.json.bad, for example,
// would push the next bad file to another name and fail the tests that expect that one.
std::filesystem::path fresh_dir(const char* name) {
    auto dir = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(InputMapping, DefaultKeysDriveTheirActions) {
    struct Case {
        Key key;
        Action action;
    } cases[] = {
        {Key::Up, test_actions::Throttle},      {Key::W, test_actions::Throttle},     {Key::Down, test_actions::Brake},
        {Key::S, test_actions::Brake},          {Key::Left, test_actions::SteerLeft}, {Key::A, test_actions::SteerLeft},
        {Key::Right, test_actions::SteerRight}, {Key::D, test_actions::SteerRight},   {Key::Space, test_actions::Handbrake},
        {Key::H, test_actions::Horn},           {Key::R, test_actions::ResetVehicle}, {Key::Escape, test_actions::Pause},
        {Key::F12, test_actions::Screenshot},
    };
    InputMapping mapping;
    for (const auto& c : cases) {
        // A new state per case, so that keys of earlier cases are not still down.
        InputState s;
        s.set_key(c.key, true);
        // Each key is tried against the whole table, so a key that also drives a second action
        // fails here as well as one that misses its own.
        for (int a = 0; a < test_actions::kCount; ++a) {
            bool expected = Action(a) == c.action;
            EXPECT_EQ(mapping.held(Action(a), s), expected)
                << key_name(c.key) << " -> " << action_name(Action(a));
            EXPECT_EQ(mapping.pressed(Action(a), s), expected)
                << key_name(c.key) << " -> " << action_name(Action(a));
            EXPECT_EQ(mapping.axis(Action(a), s), expected ? 1.0f : 0.0f);
        }
    }
}

TEST(InputMapping, PressedOnlyInTheFrameTheKeyWentDown) {
    InputMapping mapping;
    InputState s;
    s.set_key(Key::H, true);
    EXPECT_TRUE(mapping.pressed(test_actions::Horn, s));
    // Starting a frame keeps the key down but drops its edge, which is what separates held from
    // pressed.
    s.begin_frame();
    EXPECT_TRUE(mapping.held(test_actions::Horn, s));
    EXPECT_FALSE(mapping.pressed(test_actions::Horn, s));
}

TEST(InputMapping, ControllerTriggersAndStickDriveThrottleBrakeAndSteering) {
    InputMapping mapping;
    InputState s;
    s.set_controller_axis(0, PadAxis::TriggerRight, 1.0f);
    s.set_controller_axis(0, PadAxis::TriggerLeft, 0.525f);
    // One stick axis feeds two actions, each reading its own half. Full left gives SteerLeft 1 and
    // SteerRight 0, which steering joins into -1.
    s.set_controller_axis(0, PadAxis::LeftX, -1.0f);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::Throttle, s), 1.0f);
    EXPECT_NEAR(mapping.axis(test_actions::Brake, s), 0.5f, 1e-4);  // (0.525 - 0.05) / 0.95
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::SteerLeft, s), 1.0f);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::SteerRight, s), 0.0f);
    EXPECT_FLOAT_EQ(test_actions::steering(mapping, s), -1.0f);

    s.set_controller_axis(0, PadAxis::LeftX, 0.575f);
    EXPECT_NEAR(test_actions::steering(mapping, s), 0.5f, 1e-4);  // (0.575 - 0.15) / 0.85
    s.set_controller_axis(0, PadAxis::LeftX, 0.1f);
    EXPECT_FLOAT_EQ(test_actions::steering(mapping, s), 0.0f) << "a resting stick drifts a little";
    // Below the trigger's 0.05 dead zone, so it reads as exactly zero and not as a small negative
    // number.
    s.set_controller_axis(0, PadAxis::TriggerRight, 0.03f);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::Throttle, s), 0.0f);
}

TEST(InputMapping, KeyboardAndControllerTogetherTakeTheStronger) {
    InputMapping mapping;
    InputState s;
    s.set_controller_axis(0, PadAxis::TriggerRight, 0.3f);
    // The dead zone makes the trigger read (0.3 - 0.05) / 0.95, about 0.263, so the 1.0 below can
    // only come from the key.
    EXPECT_LT(mapping.axis(test_actions::Throttle, s), 0.3f);
    s.set_key(Key::W, true);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::Throttle, s), 1.0f);
}

TEST(InputMapping, AnAxisIsPressedWhenItCrossesHalfway) {
    InputMapping mapping;
    // Sign -1 binds the negative half of the axis, so pushing towards -1 counts as a growing
    // value.
    mapping.rebind(test_actions::Horn, 2, Binding::of_axis(PadAxis::RightY, -1));
    InputState s;
    s.set_controller_axis(0, PadAxis::RightY, -0.4f);
    EXPECT_FALSE(mapping.held(test_actions::Horn, s));
    // The new frame stores -0.4 as the previous value. An axis has no edge of its own: pressed
    // compares this frame's value with the last one's.
    s.begin_frame();
    s.set_controller_axis(0, PadAxis::RightY, -0.9f);
    EXPECT_TRUE(mapping.held(test_actions::Horn, s));
    EXPECT_TRUE(mapping.pressed(test_actions::Horn, s));
    s.begin_frame();
    // Further travel is no new press, because the previous value of -0.9 was already past halfway.
    s.set_controller_axis(0, PadAxis::RightY, -1.0f);
    EXPECT_TRUE(mapping.held(test_actions::Horn, s));
    EXPECT_FALSE(mapping.pressed(test_actions::Horn, s));
}

TEST(InputMapping, ControllerButtonsOfTheDefaults) {
    InputMapping mapping;
    InputState s;
    s.set_controller_button(0, PadButton::Start, true);
    s.set_controller_button(0, PadButton::Y, true);
    EXPECT_TRUE(mapping.pressed(test_actions::Pause, s));
    EXPECT_TRUE(mapping.pressed(test_actions::Horn, s));
    // Guards against a mapping that reports everything as held once some button is down.
    EXPECT_FALSE(mapping.held(test_actions::Handbrake, s));
}

TEST(InputMapping, RebindReplacesAppendsAndRefusesBadRequests) {
    InputMapping mapping;
    // Read from the defaults, so the indexes below stay right if the horn gains or loses a default
    // binding.
    const size_t horn_bindings = mapping.bindings(test_actions::Horn).size();
    // Slot 0 holds the H key by default. Replacing it must take H away, not just add J, hence the
    // check that H alone no longer sounds the horn.
    EXPECT_TRUE(mapping.rebind("horn", 0, "j"));
    InputState s;
    s.set_key(Key::H, true);
    EXPECT_FALSE(mapping.held(test_actions::Horn, s));
    s.set_key(Key::J, true);
    EXPECT_TRUE(mapping.held(test_actions::Horn, s));

    // An index equal to the current size appends; one further on is refused, as the + 5 below
    // shows, so the list never gets gaps.
    EXPECT_TRUE(mapping.rebind("horn", horn_bindings, "button:left_shoulder"));
    EXPECT_EQ(mapping.bindings(test_actions::Horn).size(), horn_bindings + 1);
    EXPECT_EQ(mapping.bindings(test_actions::Horn).back().text(), "button:left_shoulder");

    // Wrong index, unknown action and unknown binding in turn. A refused request must leave the
    // list as it was, so slot 0 still reads "j".
    EXPECT_FALSE(mapping.rebind("horn", horn_bindings + 5, "k"));
    EXPECT_FALSE(mapping.rebind("honk", 0, "k"));
    EXPECT_FALSE(mapping.rebind("horn", 0, "not_a_key"));
    EXPECT_EQ(mapping.bindings(test_actions::Horn)[0].text(), "j");

    // Unbinding removes the slot and shortens the list, from horn_bindings + 1 back to
    // horn_bindings.
    EXPECT_TRUE(mapping.unbind(test_actions::Horn, 0));
    EXPECT_FALSE(mapping.unbind(test_actions::Horn, 99));
    EXPECT_EQ(mapping.bindings(test_actions::Horn).size(), horn_bindings);
    mapping.reset(test_actions::Horn);
    EXPECT_EQ(mapping.bindings(test_actions::Horn), InputMapping::default_bindings(test_actions::Horn));
}

// The engine knows only the table the game registers: an id outside it is refused everywhere, and a
// mapping made before a later registration takes the new actions in with their defaults.
TEST(InputMapping, ActionsAreTheRegisteredTablesOwn) {
    // Replaces the whole table for the process, not just for this test.
    register_actions({{"jump", {Binding::of_key(Key::Space)}}});
    InputMapping early;
    // Ids are positions in the registered table: 0 is jump, 1 becomes duck only after the second
    // registration, and 7 stays outside both tables.
    const Action jump{0}, duck{1}, beyond{7};
    InputState s;
    s.set_key(Key::Space, true);
    s.set_key(Key::C, true);
    EXPECT_TRUE(early.held(jump, s));
    EXPECT_FALSE(early.held(duck, s));
    EXPECT_FALSE(early.rebind(duck, 0, Binding::of_key(Key::X)));
    EXPECT_EQ(action_name(duck), "unknown");
    EXPECT_FALSE(back_action().has_value());

    // The trailing true marks duck as the action that back_action returns.
    register_actions({{"jump", {Binding::of_key(Key::Space)}}, {"duck", {Binding::of_key(Key::C)}, true}});
    EXPECT_TRUE(early.held(duck, s)) << "taken in with its default key";
    EXPECT_EQ(action_from_name("duck"), duck);
    EXPECT_EQ(back_action(), duck);
    EXPECT_NE(early.to_json().find("\"duck\""), std::string::npos) << "and written with the others";
    // Both ends of the range: 7 is past a table of two, and -1 would index before its start.
    for (Action a : {beyond, Action{-1}}) {
        EXPECT_EQ(early.axis(a, s), 0.0f);
        EXPECT_FALSE(early.pressed(a, s));
        EXPECT_FALSE(early.unbind(a, 0));
        EXPECT_TRUE(early.bindings(a).empty());
    }
    std::string error;
    // Throttle belongs to the test table, not to the one registered now, so a file naming it is
    // refused. The error gives the file name and then the path inside the JSON.
    EXPECT_FALSE(InputMapping::from_json(R"({"version": 1, "actions": {"throttle": []}})", "input.json", &error));
    EXPECT_EQ(error, "input.json: /actions/throttle: unknown action");
    // The other tests count on this table. The checks above are EXPECT and not ASSERT so that a
    // failure still reaches this line.
    test_actions::register_table();
}

TEST(Binding, TextFormsRoundTrip) {
    for (const char* text : {"w", "space", "f12", "button:a", "button:dpad_left", "axis:left_x-",
                             "axis:left_y+", "axis:trigger_right"}) {
        auto b = Binding::parse(text);
        // ASSERT, because the next line reads the optional.
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(b->text(), text);
    }
    // A stick axis without a sign means its positive half and is written with the plus. A trigger
    // has no negative half, so its plus is dropped and a minus is refused below.
    EXPECT_EQ(Binding::parse("axis:left_x")->text(), "axis:left_x+");
    EXPECT_EQ(Binding::parse("axis:trigger_left+")->text(), "axis:trigger_left");
    // Names are matched in lower case only, so "W" fails where "w" parses.
    for (const char* bad :
         {"", "W", "button:", "button:z", "axis:left_q", "axis:trigger_left-", "key:w", "pad:a"})
        EXPECT_FALSE(Binding::parse(bad)) << bad;
}

// A wheel's and a pedal set's bindings carry their calibration; what cannot be a calibration is refused.
TEST(Binding, JoystickFormsCarryTheirCalibration) {
    // Includes values at the edge of what is accepted: button 31, axis 15, dead zones of 0 and
    // 0.9, and a range running downwards from about 1 to -1. The text must keep all digits of
    // 0.9999695, or a saved calibration would shift.
    for (const char* text : {"joy0:button3", "joy1:button31", "joy0:axis0:from=0:to=0.5:dead=0.05",
                             "joy2:axis15:from=-1:to=1:dead=0", "joy0:axis1:from=0.9999695:to=-1:dead=0.9"}) {
        auto b = Binding::parse(text);
        ASSERT_TRUE(b) << text;
        EXPECT_TRUE(b->is_joystick());
        EXPECT_EQ(b->text(), text);
    }
    // The calibration may be left out or given in any order; it is written in full.
    EXPECT_EQ(Binding::parse("joy0:axis2")->text(), "joy0:axis2:from=0:to=1:dead=0.05");
    // The missing "to" is filled in with 1, and the fields come out in the order from, to, dead.
    EXPECT_EQ(Binding::parse("joy0:axis2:dead=0.1:from=-1")->text(), "joy0:axis2:from=-1:to=1:dead=0.1");
    // Besides values out of range, this covers a repeated field, an unknown field, a field without
    // a value, a calibration on a button and trailing characters after the axis number.
    for (const char* bad : {"joy", "joy0", "joy0:", "joyx:axis0", "joy8:axis0", "joy0:axis16", "joy0:button32",
                            "joy0:axis", "joy0:axis1:from=0:to=0.05",  // a range too short to steer by
                            "joy0:axis1:from=-2", "joy0:axis1:dead=0.95", "joy0:axis1:dead=-0.1",
                            "joy0:axis1:to=nan", "joy0:axis1:from=0:from=0.5", "joy0:axis1:gain=2",
                            "joy0:axis1:from", "joy0:button1:from=0", "joy-1:axis0", "joy0:axis01x"})
        EXPECT_FALSE(Binding::parse(bad)) << bad;
}

TEST(InputMappingFile, SaveAndLoadRoundTrip) {
    auto file = fresh_dir("mapping_round_trip") / InputMapping::kFileName;
    InputMapping mapping;
    mapping.rebind("throttle", 1, "i");
    mapping.rebind("steer_left", 2, "axis:right_x-");
    // Leaves the action with no binding. It has to be saved as an empty list, since an action left
    // out of the file would come back with its defaults.
    mapping.unbind(test_actions::Screenshot, 0);
    mapping.rebind("steer_right", 4, "joy0:axis0:from=0:to=0.45:dead=0.08");
    mapping.set_rumble(false);
    // An empty string means success; otherwise the text goes into the failure message.
    ASSERT_EQ(mapping.save(file), "");

    WarningCapture log;
    InputMapping loaded = InputMapping::load(file);
    EXPECT_TRUE(log.lines.empty());
    for (int a = 0; a < test_actions::kCount; ++a)
        EXPECT_EQ(loaded.bindings(Action(a)), mapping.bindings(Action(a))) << action_name(Action(a));
    EXPECT_TRUE(loaded.bindings(test_actions::Screenshot).empty());
    EXPECT_FALSE(loaded.rumble());
    EXPECT_NE(slurp(file).find("\"throttle\": [\n"), std::string::npos) << "kept readable for hand edits";
}

TEST(InputMappingFile, MissingFileGivesDefaultsQuietly) {
    WarningCapture log;
    InputMapping loaded = InputMapping::load(fresh_dir("mapping_missing") / InputMapping::kFileName);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(loaded.bindings(test_actions::Horn), InputMapping::default_bindings(test_actions::Horn));
}

TEST(InputMappingFile, ActionsLeftOutKeepTheirDefaults) {
    auto dir = fresh_dir("mapping_partial");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // load reads it.
    std::ofstream(dir / InputMapping::kFileName) << R"({"version": 1, "actions": {"horn": ["g"]}})";
    InputMapping loaded = InputMapping::load(dir / InputMapping::kFileName);
    // A list in the file replaces the defaults of its action and is not added to them.
    EXPECT_EQ(loaded.bindings(test_actions::Horn).size(), 1u);
    EXPECT_EQ(loaded.bindings(test_actions::Horn)[0].text(), "g");
    EXPECT_EQ(loaded.bindings(test_actions::Throttle), InputMapping::default_bindings(test_actions::Throttle));
}

TEST(InputMappingFile, BadFileGivesOneLineDefaultsAndIsMovedAside) {
    // The place is what must follow the file's path at the start of the log line.
    struct Case {
        const char* content;
        const char* place;
    } cases[] = {
        {R"({"version": 1, "actions": {"horn": ["hh"]}})", ": /actions/horn/0: unknown binding \"hh\""},
        {R"({"version": 1, "actions": {"honk": ["h"]}})", ": /actions/honk: unknown action"},
        {R"({"version": 1, "actions": {"horn": "h"}})", ": /actions/horn: expected an array"},
        {R"({"version": 1, "actions": {"horn": [3]}})", ": /actions/horn/0: expected a text, got number"},
        {R"({"version": 2, "actions": {}})", ": /version: expected 1"},
        {R"({"version": 1})", ": /actions: expected an object"},
        {R"({"version": 1, "actions": {}, "extra": 0})", ": /extra: unknown field"},
        {R"({"version": 1, "actions": {}, "rumble": 1})", ": /rumble: expected true or false"},
        {R"({"version": 1, "actions": {)", ": not valid JSON"},
        {R"("just text")", ": /: expected an object"},
        {"", ": not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Empties the folder for each case, so input.json.bad is free again and no case gets a
        // numbered name.
        auto dir = fresh_dir("mapping_bad");
        auto file = dir / InputMapping::kFileName;
        std::ofstream(file) << c.content;

        WarningCapture log;
        InputMapping loaded = InputMapping::load(file);
        // ASSERT, because lines[0] is read next.
        ASSERT_EQ(log.lines.size(), 1u);
        // rfind with position 0 matches only at the start, so this is a "starts with" test.
        EXPECT_EQ(log.lines[0].rfind(file.string() + c.place, 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find("default controls"), std::string::npos);
        EXPECT_EQ(loaded.bindings(test_actions::Horn), InputMapping::default_bindings(test_actions::Horn));
        // Moved and not copied: with the bad file out of the way, a later save cannot overwrite
        // what the player wrote.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(slurp(dir / "input.json.bad"), c.content);
    }
}

TEST(InputMappingFile, AnEarlierBadFileIsNotOverwritten) {
    auto dir = fresh_dir("mapping_bad_twice");
    auto file = dir / InputMapping::kFileName;
    WarningCapture log;
    std::ofstream(file) << "first";
    // Called for its side effect: it moves "first" aside, which frees the name for the second
    // file.
    InputMapping::load(file);
    std::ofstream(file) << "second";
    InputMapping::load(file);
    EXPECT_EQ(slurp(dir / "input.json.bad"), "first");
    EXPECT_EQ(slurp(dir / "input.json.bad.2"), "second");
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(InputMappingFile, UnreadableFileIsReportedAndSetAside) {
    auto dir = fresh_dir("mapping_unreadable");
    auto file = dir / InputMapping::kFileName;
    // The path exists but cannot be read as a file, which must not be mistaken for the quiet case
    // of a missing one.
    std::filesystem::create_directories(file);  // a folder where the file should be
    WarningCapture log;
    InputMapping loaded = InputMapping::load(file);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind(file.string() + ": cannot be read", 0), 0u) << log.lines[0];
    EXPECT_TRUE(std::filesystem::is_directory(dir / "input.json.bad"));
    // Saving works only because the folder was renamed out of the way.
    EXPECT_EQ(loaded.save(file), "");
}

}  // namespace
}  // namespace rv
