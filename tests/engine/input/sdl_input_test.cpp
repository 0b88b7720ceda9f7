/*
 * Turns SDL events into input state and checks what a game would read back. The fixture tests fill
 * SDL_Event structures by hand and pass them straight to handle_event, so they need no device and
 * no event queue. The last two tests call start_controllers and drain SDL's real queue instead. In
 * both, begin_frame marks the frame boundary: presses, releases and typed text belong to the frame
 * in which they arrived, so where it is called decides what an expectation proves.
 */
#include "engine/input/sdl_input.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/input/input_mapping.hpp"
#include "mapped_controls.hpp"
#include "engine/input/synthetic_events.hpp"

namespace rv {
namespace {

// The event starts zeroed and only the keycode is filled in, so the scancode stays 0 and a key
// must be recognised by its sym alone.
SDL_Event key_event(SDL_Keycode sym, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    return e;
}

// The value is SDL's raw signed 16-bit reading, -32768 to 32767, so the negative side reaches one
// step further than the positive.
SDL_Event axis_event(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = value;
    return e;
}

SDL_Event button_event(SDL_JoystickID which, SDL_GameControllerButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = Uint8(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

struct SdlInputTest : testing::Test {
    SdlInput input;
    // Bound once to the input's own state, so it shows each later event without being fetched
    // again. It must stay declared after input, since members are initialised in that order.
    const InputState& state = input.state();
    void send(const SDL_Event& e) { input.handle_event(&e); }
};

TEST_F(SdlInputTest, KeysMapToTheirNames) {
    struct Case {
        SDL_Keycode sym;
        const char* name;
    } cases[] = {{SDLK_ESCAPE, "escape"},
                 {SDLK_UP, "up"},
                 {SDLK_DOWN, "down"},
                 {SDLK_LEFT, "left"},
                 {SDLK_RIGHT, "right"},
                 {SDLK_SPACE, "space"},
                 {SDLK_h, "h"},
                 {SDLK_q, "q"},
                 {SDLK_7, "7"},
                 {SDLK_KP_3, "3"},
                 {SDLK_F12, "f12"},
                 {SDLK_F1, "f1"},
                 {SDLK_RETURN, "enter"},
                 {SDLK_KP_ENTER, "enter"},
                 {SDLK_BACKSPACE, "backspace"},
                 {SDLK_TAB, "tab"},
                 {SDLK_AC_BACK, "escape"},
                 {SDLK_LSHIFT, "left_shift"}};
    for (const auto& c : cases) {
        // A new frame for each key clears the edges of the one before. Return and keypad Enter
        // share the name "enter", so without this the second could pass on the first one's press.
        input.begin_frame();
        send(key_event(c.sym, true));
        EXPECT_TRUE(state.went_down(c.name)) << c.name;
        send(key_event(c.sym, false));
        EXPECT_TRUE(state.went_up(c.name)) << c.name;
        EXPECT_TRUE(state.held(c.name)) << c.name << ": a press is latched for the frame it came in";
        input.begin_frame();
        EXPECT_FALSE(state.held(c.name)) << c.name;
    }
}

TEST_F(SdlInputTest, KeyRepeatIsNotAPressAndUnknownKeysAreIgnored) {
    input.begin_frame();
    send(key_event(SDLK_h, true));
    // Ends the frame of the real press, so a went_down seen below could only come from the repeat
    // event.
    input.begin_frame();
    send(key_event(SDLK_h, true, true));
    EXPECT_TRUE(state.held("h"));
    EXPECT_FALSE(state.went_down("h"));
    send(key_event(SDLK_PRINTSCREEN, true));  // no name of ours; nothing to see
    send(key_event(SDLK_h, false));
    EXPECT_TRUE(state.went_up("h"));
}

TEST_F(SdlInputTest, BackKeyFromEscapeOrControllerBack) {
    send(key_event(SDLK_ESCAPE, true));
    EXPECT_TRUE(state.back_held());
    send(key_event(SDLK_ESCAPE, false));
    // The press is latched for its frame even after the release, so back_held turns false only
    // once a new frame begins.
    input.begin_frame();
    EXPECT_FALSE(state.back_held());
    // No device-added event was sent for controller 3; its button event alone has to be enough.
    send(button_event(3, SDL_CONTROLLER_BUTTON_BACK, true));
    EXPECT_TRUE(state.back_held());
    EXPECT_TRUE(state.back_went_down());
}

TEST_F(SdlInputTest, MouseMapsIntoTheReferenceScreen) {
    input.set_window_size(1920, 1080);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 960;
    motion.motion.y = 270;
    send(motion);
    EXPECT_EQ(state.mouse_position(), Vec2(960, 270));
    // The reference screen is 1280 by 720 whatever the window: 960 / 1920 * 1280 = 640 and 270 /
    // 1080 * 720 = 180.
    EXPECT_EQ(state.mouse_reference(), Vec2(640, 180));

    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resize.window.data1 = 640;
    resize.window.data2 = 360;
    send(resize);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // The click brings its own position, with no motion event after the resize. In the 640 by 360
    // window, 320 maps to 640 and 360 to 720; the old pointer position would give other numbers.
    click.button.x = 320;
    click.button.y = 360;
    send(click);
    EXPECT_EQ(state.mouse_reference(), Vec2(640, 720));
    EXPECT_TRUE(state.mouse_went_down(MouseButton::Left));
    click.type = SDL_MOUSEBUTTONUP;
    send(click);
    EXPECT_TRUE(state.mouse_went_up(MouseButton::Left));
}

TEST_F(SdlInputTest, WheelAndTypedText) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    send(wheel);
    // A flipped wheel counts with its sign reversed, and turns within a frame add up: 1 - 3 = -2.
    // The whole-number y is still 1 here, so using it instead of preciseY would give 0.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.preciseY = 3.0f;
    send(wheel);
    EXPECT_EQ(state.wheel(), Vec2(0, -2));

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "1");
    send(text);
    // The same buffer is overwritten after the first send, so "13" also shows that the text was
    // copied out of the event and appended.
    std::strcpy(text.text.text, "3");
    send(text);
    EXPECT_EQ(state.text(), "13");
    input.begin_frame();
    EXPECT_EQ(state.text(), "");
}

// The truck eases an all-or-nothing steer and takes a stick's as it is: the controls say which it got.
TEST_F(SdlInputTest, KeysAndButtonsSteerAllOrNothingAndAStickInProportion) {
    InputMapping mapping;
    // In the mixed case the stick reads 16384 / 32767, about 0.5, and the key 1, so the stronger
    // key decides both the steer and the digital flag.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        float steer;
        bool digital;
    } cases[] = {
        {"right key", {key_event(SDLK_RIGHT, true)}, 1, true},
        {"a key", {key_event(SDLK_a, true)}, -1, true},
        {"d-pad", {button_event(2, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true)}, -1, true},
        {"stick", {axis_event(2, SDL_CONTROLLER_AXIS_LEFTX, 32767)}, 1, false},
        {"stick and the stronger key", {axis_event(2, SDL_CONTROLLER_AXIS_LEFTX, 16384), key_event(SDLK_RIGHT, true)},
         1, true},
        {"nothing", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an input of its own; with the fixture's, keys held in one case would
        // still steer in the next.
        SdlInput fresh;
        for (const SDL_Event& e : c.events) fresh.handle_event(&e);
        const test::MappedControls d = test::mapped_controls(mapping, fresh.state());
        EXPECT_FLOAT_EQ(d.steer, c.steer);
        EXPECT_EQ(d.steer_digital, c.digital);
    }
}

TEST_F(SdlInputTest, ControllerAxesDriveThrottleAndSteering) {
    InputMapping mapping;
    send(axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
    // Dividing by 32767 alone would give slightly less than -1, outside the float comparison's
    // tolerance, so the lowest raw value has to come out as exactly full left.
    send(axis_event(7, SDL_CONTROLLER_AXIS_LEFTX, -32768));
    EXPECT_EQ(state.controller_count(), 1);
    EXPECT_FLOAT_EQ(state.controller_axis(PadAxis::TriggerRight), 1.0f);
    EXPECT_FLOAT_EQ(state.controller_axis(PadAxis::LeftX), -1.0f);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::Throttle, state), 1.0f);
    EXPECT_FLOAT_EQ(test_actions::steering(mapping, state), -1.0f);

    send(axis_event(7, SDL_CONTROLLER_AXIS_LEFTX, 16384));
    // The 0.15 dead zone is cut off and the rest stretched back to the full range, so steering
    // starts from 0 at its edge: (0.5 - 0.15) / 0.85 is about 0.41.
    EXPECT_NEAR(test_actions::steering(mapping, state), (16384.0f / 32767 - 0.15f) / 0.85f, 1e-4);

    // The trigger is still at full and the stick half over when the controller goes, and no event
    // returns them to rest. The removal itself has to zero both.
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 7;
    send(removed);
    EXPECT_EQ(state.controller_count(), 0);
    EXPECT_FLOAT_EQ(mapping.axis(test_actions::Throttle, state), 0.0f);
    EXPECT_FLOAT_EQ(test_actions::steering(mapping, state), 0.0f);
}

TEST_F(SdlInputTest, FocusLossReleasesHeldKeys) {
    send(key_event(SDLK_w, true));
    // Moves past the frame of the press, whose latch would otherwise keep "w" held whatever the
    // focus event did.
    input.begin_frame();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send(focus);
    EXPECT_FALSE(state.held("w"));
    EXPECT_TRUE(state.went_up("w"));
}

TEST_F(SdlInputTest, NullEventIsIgnored) {
    input.handle_event(nullptr);
    EXPECT_EQ(state.controller_count(), 0);
}

// A virtual controller goes through SDL's own hot-plug path: added, moved, removed.
TEST(SdlInputHotPlug, VirtualControllerIsAddedReadAndRemoved) {
    // Set before SDL starts, so that the test can run without a display; the last argument
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlInput input;
    ASSERT_TRUE(input.start_controllers());
    // Begins the frame before draining the queue, so whatever was queued since the last pump lands
    // together in the new frame.
    auto pump = [&] {
        input.begin_frame();
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) input.handle_event(&e);
    };

    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // With the full set of axes and buttons, the controller enums can serve below as the raw
    // joystick's indices.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    pump();
    ASSERT_EQ(input.state().controller_count(), 1);

    // This lookup finds only joysticks that are already open, so it depends on the pump above
    // having let the input open the new device.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_TRUE(joystick);
    // Setting a virtual axis or button only stores the value; the events appear when SDL next
    // updates its joysticks, in the pump that follows.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, SDL_PRESSED);
    pump();
    EXPECT_GT(input.state().controller_axis(PadAxis::TriggerRight), 0.99f);
    EXPECT_TRUE(input.state().back_held());

    SDL_JoystickDetachVirtual(device);
    pump();
    EXPECT_EQ(input.state().controller_count(), 0);
    EXPECT_FLOAT_EQ(input.state().controller_axis(PadAxis::TriggerRight), 0.0f);
}

// The monkey's made-up input goes through SDL's own queue: every kind arrives in the frame's state.
TEST(SdlInputSynthetic, EveryKindOfMadeUpInputReachesTheState) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlInput input;
    ASSERT_TRUE(input.start_controllers());
    auto pump = [&] {
        input.begin_frame();
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) input.handle_event(&e);
    };
    SyntheticEvents events;
    pump();
    for (int k = 0; k < SyntheticEvents::key_count(); ++k) {
        events.key(k, true);
        pump();
        bool any = false;
        // The table's numbering need not match Key's, so every key is searched and it is enough
        // that one is held.
        for (int i = 0; i < int(Key::Count); ++i) any = any || input.state().held(Key(i));
        EXPECT_TRUE(any) << "key " << k << " of the table is not one the game knows";
        events.key(k, false);
        // The release gets a pump of its own, so a key still down cannot make the next round pass.
        pump();
    }
    events.mouse_button(0, true, 30, 40);
    pump();
    EXPECT_TRUE(input.state().mouse_held(MouseButton::Left));
    EXPECT_EQ(input.state().mouse_position(), Vec2(30, 40));
    events.mouse_button(0, false, 30, 40);
    // Two bytes in UTF-8, so the text has to arrive whole and not be cut to a single byte.
    events.text("é");
    pump();
    EXPECT_FALSE(input.state().mouse_held(MouseButton::Left));
    EXPECT_EQ(input.state().text(), "é");
    // Skipping only here keeps the keyboard, mouse and text checks above in force where SDL has no
    // virtual joysticks.
    if (!events.plug_controller()) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    pump();
    ASSERT_EQ(input.state().controller_count(), 1);
    events.controller_button(SDL_CONTROLLER_BUTTON_BACK, true);
    // The position is given here as a fraction of full travel, not as SDL's raw 16-bit value.
    events.controller_axis(SDL_CONTROLLER_AXIS_LEFTX, -1.f);
    pump();
    EXPECT_TRUE(input.state().back_held());
    EXPECT_LT(input.state().controller_axis(PadAxis::LeftX), -0.99f);
    events.unplug_controller();
    pump();
    EXPECT_EQ(input.state().controller_count(), 0);
}

}  // namespace
}  // namespace rv
