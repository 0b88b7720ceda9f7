/*
 * Checks the per-frame input record: which keys and buttons are held, which changed in this frame,
 * and how wheel, text and controller axes are gathered. A frame opens with begin_frame, which
 * drops the edges, wheel and text of the last one, and the changes that follow add to it.
 * NullInput puts a queue in front of this, so scripted input shows only after its next
 * begin_frame. The code names and the conversion from window to reference coordinates are checked
 * on their own.
 */
#include "engine/input/input_state.hpp"

#include <gtest/gtest.h>

#include "engine/input/null_input.hpp"

namespace rv {
namespace {

// The three readings of a key in one frame, compared as a whole so that a failure prints all of
// them through the operator below.
struct Edges {
    bool held, down, up;
    bool operator==(const Edges&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Edges& e) {
    return os << "{held " << e.held << ", down " << e.down << ", up " << e.up << "}";
}

TEST(InputState, KeyEdgesLastExactlyOneFrame) {
    // Each frame lists the key changes that arrive in it, then what the game sees in that frame.
    struct Frame {
        // Applied in order within the frame, so {true, false} is a tap and {false, true} a release
        // followed by a new press.
        std::vector<bool> changes;
        Edges seen;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"press, hold, release",
         {{{true}, {true, true, false}},
          {{}, {true, false, false}},
          {{false}, {false, false, true}},
          {{}, {false, false, false}}}},
        // A press shorter than a frame still counts as held in its frame, so whatever reads "held"
        // (the back key, the UI's mouse button, the driving keys) sees it once.
        {"tap inside one frame", {{{true, false}, {true, true, true}}, {{}, {false, false, false}}}},
        {"auto-repeat is not a new press",
         {{{true}, {true, true, false}}, {{true, true}, {true, false, false}}}},
        {"release of a key never pressed", {{{false}, {false, false, false}}}},
        {"release and press again in one frame",
         {{{true}, {true, true, false}}, {{false, true}, {true, true, true}}, {{}, {true, false, false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputState s;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            // Has to come before the changes of its frame. Called after them, it would wipe the
            // edges the check is about to read.
            s.begin_frame();
            for (bool down : c.frames[f].changes) s.set_key(Key::Space, down);
            // The extra parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ((Edges{s.held(Key::Space), s.went_down(Key::Space), s.went_up(Key::Space)}),
                      c.frames[f].seen)
                << "frame " << f;
        }
    }
}

TEST(InputState, KeysReadByName) {
    InputState s;
    s.set_key(Key::Escape, true);
    s.set_key(Key::F12, true);
    EXPECT_TRUE(s.held("escape"));
    EXPECT_TRUE(s.went_down("f12"));
    EXPECT_FALSE(s.held("h"));
    // A name that is not known reads as a key that is up, with no error.
    EXPECT_FALSE(s.held("no_such_key"));
    EXPECT_FALSE(s.went_up("no_such_key"));
}

TEST(InputCodes, EveryNameRoundTripsAndTheGamesKeysExist) {
    // Relies on the codes running from 0 to the count without gaps. Two codes sharing a name would
    // fail too, since the name can lead back to only one of them.
    for (int i = 0; i < kKeyCount; ++i)
        EXPECT_EQ(key_from_name(key_name(Key(i))), Key(i)) << key_name(Key(i));
    for (int i = 0; i < kPadButtonCount; ++i)
        EXPECT_EQ(pad_button_from_name(pad_button_name(PadButton(i))), PadButton(i));
    for (int i = 0; i < kPadAxisCount; ++i)
        EXPECT_EQ(pad_axis_from_name(pad_axis_name(PadAxis(i))), PadAxis(i));
    // The round trip above would still pass if a key were renamed on both sides; these fixed
    // spellings would not.
    for (const char* name : {"escape", "up", "down", "left", "right", "space", "h", "a", "z", "0", "9", "f12",
                             "enter", "backspace", "tab"})
        EXPECT_TRUE(key_from_name(name)) << name;
    // Lookup is exact: no capitals, no short forms.
    for (const char* name : {"Escape", "", "f13", "esc", "A"}) EXPECT_FALSE(key_from_name(name)) << name;
}

TEST(InputState, MouseButtonsWheelAndTextBelongToTheirFrame) {
    InputState s;
    s.begin_frame();
    s.set_mouse_button(MouseButton::Left, true);
    // Wheel steps within a frame add up, 1 + 2 = 3, and do not replace each other.
    s.add_wheel({0, 1});
    s.add_wheel({0, 2});
    s.add_text("h");
    // A character of more than one byte must be appended whole.
    s.add_text("é");
    EXPECT_TRUE(s.mouse_went_down(MouseButton::Left));
    EXPECT_EQ(s.wheel(), Vec2(0, 3));
    EXPECT_EQ(s.text(), "hé");

    // Wheel, text and the press edge are gone in the new frame, while the button itself stays
    // held.
    s.begin_frame();
    EXPECT_TRUE(s.mouse_held(MouseButton::Left));
    EXPECT_FALSE(s.mouse_went_down(MouseButton::Left));
    EXPECT_EQ(s.wheel(), Vec2(0, 0));
    EXPECT_EQ(s.text(), "");
    s.set_mouse_button(MouseButton::Left, false);
    EXPECT_TRUE(s.mouse_went_up(MouseButton::Left));
}

TEST(InputState, ControllersCombineAndDropOutWhenRemoved) {
    InputState s;
    // Setting an axis is enough to make a controller count; no separate connect call comes first.
    s.set_controller_axis(1, PadAxis::LeftX, 0.3f);
    s.set_controller_axis(2, PadAxis::LeftX, -0.8f);
    // Out-of-range values are clamped: a trigger at -0.5 reads 0, and 3.0 reads 1.
    s.set_controller_axis(2, PadAxis::TriggerRight, -0.5f);
    s.set_controller_axis(1, PadAxis::TriggerLeft, 3.0f);
    EXPECT_EQ(s.controller_count(), 2);
    // The value furthest from zero wins, sign included: -0.8 beats 0.3, and they are not summed to
    // -0.5.
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::LeftX), -0.8f);
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::TriggerRight), 0.0f);
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::TriggerLeft), 1.0f);

    s.begin_frame();
    // With controller 2 centred, controller 1's 0.3 shows through, while the previous value keeps
    // the combined -0.8 of the last frame.
    s.set_controller_axis(2, PadAxis::LeftX, 0.0f);
    EXPECT_FLOAT_EQ(s.previous_controller_axis(PadAxis::LeftX), -0.8f);
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::LeftX), 0.3f);

    // Its last axis values must go with it, or a pulled-out controller would keep steering.
    s.disconnect_controller(1);
    EXPECT_EQ(s.controller_count(), 1);
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::LeftX), 0.0f);
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::TriggerLeft), 0.0f);
}

TEST(InputState, BackKeyIsEscapeOrAControllersBackButton) {
    InputState s;
    EXPECT_FALSE(s.back_held());
    s.set_key(Key::Escape, true);
    EXPECT_TRUE(s.back_held());
    EXPECT_TRUE(s.back_went_down());
    s.set_key(Key::Escape, false);
    // Needed before the check: a key pressed and released in one frame still counts as held until
    // the next frame begins.
    s.begin_frame();
    EXPECT_FALSE(s.back_held());
    // Controller 4 rather than 0, to show that back is not tied to the first controller.
    s.set_controller_button(4, PadButton::Back, true);
    EXPECT_TRUE(s.back_held());
    EXPECT_TRUE(s.back_went_down());
}

TEST(InputState, ReleaseAllLetsGoOfEverything) {
    InputState s;
    s.set_key(Key::W, true);
    s.set_mouse_button(MouseButton::Right, true);
    s.set_controller_button(0, PadButton::A, true);
    // Ends the frame of the presses. Without it they would be taps, which still read as held after
    // the release.
    s.begin_frame();
    // Must leave release edges behind, not just clear the state, so that code waiting for a key to
    // go up gets to see it.
    s.release_all();
    EXPECT_FALSE(s.held(Key::W));
    EXPECT_TRUE(s.went_up(Key::W));
    EXPECT_TRUE(s.mouse_went_up(MouseButton::Right));
    EXPECT_TRUE(s.controller_went_up(PadButton::A));
}

// The reference screen is 1280 by 720. The scale is 720 / window height, and x is measured from
// the window's centre: in a 960 by 720 window x = 0 gives (0 - 480) * 1 + 640 = 160.
TEST(WindowToReference, ScalesByHeightAndCentres) {
    struct Case {
        Vec2 window, point, reference;
    } cases[] = {
        {{1280, 720}, {100, 200}, {100, 200}},
        {{1920, 1080}, {960, 540}, {640, 360}},
        {{1920, 1080}, {0, 1080}, {0, 720}},
        {{2560, 720}, {1280, 360}, {640, 360}},  // wider than 16:9: bars left and right
        {{2560, 720}, {640, 0}, {0, 0}},
        {{960, 720}, {480, 360}, {640, 360}},  // narrower: the sides are off screen
        {{960, 720}, {0, 0}, {160, 0}},
    };
    for (const auto& c : cases) {
        Vec2 r = window_to_reference(c.point, c.window);
        EXPECT_NEAR(r.x, c.reference.x, 1e-3) << c.window.x << "x" << c.window.y;
        EXPECT_NEAR(r.y, c.reference.y, 1e-3) << c.window.x << "x" << c.window.y;
    }
}

TEST(NullInput, ScriptedKeysShowAtTheNextFrame) {
    NullInput input;
    input.begin_frame();
    // The result tells whether the name is known; the press itself waits for the next begin_frame.
    EXPECT_TRUE(input.key("escape", true));
    EXPECT_FALSE(input.state().held("escape")) << "nothing changes between frames";

    input.begin_frame();
    EXPECT_TRUE(input.state().held("escape"));
    EXPECT_TRUE(input.state().went_down("escape"));
    EXPECT_TRUE(input.state().back_held());

    input.begin_frame();
    EXPECT_TRUE(input.state().held("escape"));
    EXPECT_FALSE(input.state().went_down("escape"));

    // Queued like the press, so the release edge belongs to the frame that starts next.
    EXPECT_TRUE(input.key("escape", false));
    input.begin_frame();
    EXPECT_TRUE(input.state().went_up("escape"));
    EXPECT_FALSE(input.key("escapee", true));
}

TEST(NullInput, ScriptedMouseTextAndController) {
    NullInput input;
    input.mouse_move({640, 360});
    input.mouse_button(MouseButton::Left, true);
    input.type_text("42");
    input.controller_axis(0, PadAxis::TriggerRight, 1.0f);
    input.begin_frame();
    // The reference is kept across the later begin_frame and must then show the new frame, so
    // NullInput has to update this same state object.
    const InputState& s = input.state();
    EXPECT_EQ(s.mouse_reference(), Vec2(640, 360));
    EXPECT_TRUE(s.mouse_went_down(MouseButton::Left));
    EXPECT_EQ(s.text(), "42");
    EXPECT_FLOAT_EQ(s.controller_axis(PadAxis::TriggerRight), 1.0f);
    input.disconnect_controller(0);
    input.begin_frame();
    EXPECT_EQ(s.controller_count(), 0);
    EXPECT_EQ(s.text(), "");
}

}  // namespace
}  // namespace rv
