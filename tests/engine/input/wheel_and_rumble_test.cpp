// A steering wheel, a set of pedals and a rumbling game controller as SDL's virtual joysticks, through
// SDL's own hot-plug and event path into SdlInput, the calibration, the mapping and the motors.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/input/axis_capture.hpp"
#include "engine/input/input_mapping.hpp"
#include "mapped_controls.hpp"
#include "engine/input/player_input.hpp"
#include "engine/input/sdl_input.hpp"

namespace rv {
namespace {

class VirtualDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(input.start_controllers());
    }
    void TearDown() override {
        for (auto* j : handles_) SDL_JoystickClose(j);
        // Detach from the last: a detach moves the device indices of those after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    void pump() {
        input.begin_frame();
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) input.handle_event(&e);
    }
    // A virtual device, and a handle that sets its axes and buttons.
    SDL_Joystick* attach(SDL_JoystickType type, const char* name, int axes, int buttons,
                         SDL_VirtualJoystickDesc extra = {}) {
        SDL_VirtualJoystickDesc desc = extra;
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.name = name;
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        if (device < 0) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(device);
        if (j) handles_.push_back(j);
        return j;
    }
    void set_axis(SDL_Joystick* j, int axis, float v) { SDL_JoystickSetVirtualAxis(j, axis, Sint16(v * 32767)); }
    // Moves an axis through the frames a player's hand would: out to `to`, then back to `rest`.
    std::optional<Binding> calibrate(AxisCapture& capture, SDL_Joystick* j, int axis, float rest, float to) {
        capture.start(input.state());
        std::optional<Binding> got;
        for (float v : {rest + (to - rest) * 0.3f, rest + (to - rest) * 0.8f, to, rest + (to - rest) * 0.5f, rest}) {
            set_axis(j, axis, v);
            pump();
            if (auto b = capture.update(input.state())) got = b;
        }
        return got;
    }

    SdlInput input;
    std::vector<SDL_Joystick*> handles_;
};

TEST_F(VirtualDevices, WheelAndPedalsAreCalibratedAndDriveTheTruckControls) {
    SDL_Joystick* wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, "test wheel", 1, 4);
    if (!wheel) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    // The pedals rest at one end of their axes, as most sets report them: gas axis 0, brake axis 1.
    SDL_Joystick* pedals = attach(SDL_JOYSTICK_TYPE_THROTTLE, "test pedals", 2, 0);
    ASSERT_TRUE(pedals);
    set_axis(pedals, 0, -1);
    set_axis(pedals, 1, -1);
    pump();
    ASSERT_EQ(input.state().joystick_count(), 2);
    EXPECT_EQ(input.state().controller_count(), 0);  // neither is taken for a game controller
    EXPECT_NEAR(*input.state().joystick_axis(1, 0), -1.0f, 1e-3f);

    InputMapping m;
    AxisCapture capture;
    // Half the wheel's turn each way is full lock; a pedal pressed down all the way is full.
    struct Case {
        Action action;
        SDL_Joystick* device;
        int slot, axis;
        float rest, full;
    };
    for (const Case& c : {Case{test_actions::SteerRight, wheel, 0, 0, 0.0f, 0.5f},
                          Case{test_actions::SteerLeft, wheel, 0, 0, 0.0f, -0.5f},
                          Case{test_actions::Throttle, pedals, 1, 0, -1.0f, 1.0f},
                          Case{test_actions::Brake, pedals, 1, 1, -1.0f, 1.0f}}) {
        SCOPED_TRACE(std::string(action_name(c.action)));
        auto b = calibrate(capture, c.device, c.axis, c.rest, c.full);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->kind, Binding::Kind::JoyAxis);
        EXPECT_EQ(b->joystick, c.slot);
        EXPECT_EQ(b->index, c.axis);
        EXPECT_NEAR(b->from, c.rest, 1e-3f);
        EXPECT_NEAR(b->to, c.full, 1e-3f);
        m.rebind(c.action, m.bindings(c.action).size(), *b);
    }

    // At rest nothing is asked of the truck, though the pedals' raw axes read -1.
    test::MappedControls rest = test::mapped_controls(m, input.state());
    EXPECT_EQ(rest.steer, 0.0f);
    EXPECT_EQ(rest.throttle, 0.0f);
    EXPECT_EQ(rest.brake, 0.0f);

    // A quarter turn right is half lock less the dead zone; the picture's right is a positive steer.
    set_axis(wheel, 0, 0.25f);
    set_axis(pedals, 0, 0.0f);  // gas half down
    pump();
    test::MappedControls c = test::mapped_controls(m, input.state());
    EXPECT_NEAR(c.steer, (0.5f - 0.05f) / 0.95f, 0.01f);
    EXPECT_FALSE(c.steer_digital) << "a wheel's turn is taken as it is, not eased like a key";
    EXPECT_NEAR(c.throttle, (0.5f - 0.05f) / 0.95f, 0.01f);
    set_axis(wheel, 0, -0.9f);  // past full lock left stays full lock
    set_axis(pedals, 1, 1.0f);
    pump();
    c = test::mapped_controls(m, input.state());
    EXPECT_FLOAT_EQ(c.steer, -1.0f);
    EXPECT_FLOAT_EQ(c.brake, 1.0f);
    EXPECT_TRUE(m.pressed(test_actions::Brake, input.state()));

    // A wider dead zone swallows a small turn.
    Binding right = m.bindings(test_actions::SteerRight).back();
    right.dead_zone = 0.3f;
    m.rebind(test_actions::SteerRight, m.bindings(test_actions::SteerRight).size() - 1, right);
    set_axis(wheel, 0, 0.1f);  // a fifth of the way to full lock
    pump();
    EXPECT_EQ(test::mapped_controls(m, input.state()).steer, 0.0f);

    // Kept in input.json and read back the same.
    const auto dir = std::filesystem::temp_directory_path() / ("rv_wheel_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(m.save(dir / InputMapping::kFileName), "");
    InputMapping back = InputMapping::load(dir / InputMapping::kFileName);
    std::filesystem::remove_all(dir);
    for (Action a : {test_actions::SteerLeft, test_actions::SteerRight, test_actions::Throttle, test_actions::Brake})
        EXPECT_EQ(back.bindings(a), m.bindings(a)) << action_name(a);

    // Pulled out with the brake down: the brake lets go rather than sticking on.
    SDL_JoystickClose(pedals);
    handles_.pop_back();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
        if (SDL_JoystickIsVirtual(i) && std::string(SDL_JoystickNameForIndex(i)) == "test pedals")
            SDL_JoystickDetachVirtual(i);
    pump();
    EXPECT_EQ(input.state().joystick_count(), 1);
    EXPECT_EQ(test::mapped_controls(back, input.state()).brake, 0.0f);
}

TEST_F(VirtualDevices, CalibrationIgnoresSmallWobblesAndWaitsForTheLetGo) {
    SDL_Joystick* wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, "test wheel", 2, 0);
    if (!wheel) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    pump();
    AxisCapture capture;
    capture.start(input.state());
    set_axis(wheel, 1, 0.3f);  // a nudge of the other axis, below the travel that counts
    pump();
    EXPECT_FALSE(capture.update(input.state()));
    set_axis(wheel, 1, 0);
    set_axis(wheel, 0, 0.9f);  // turned and held there: not done until let go
    pump();
    EXPECT_FALSE(capture.update(input.state()));
    EXPECT_TRUE(capture.active());
    set_axis(wheel, 0, 0.05f);
    pump();
    auto b = capture.update(input.state());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->index, 0);
    EXPECT_NEAR(b->to, 0.9f, 1e-3f);
    EXPECT_FALSE(capture.active());
}

struct Motors {
    int calls = 0;
    Uint16 low = 0, high = 0;
};

int record_rumble(void* userdata, Uint16 low, Uint16 high) {
    auto* m = static_cast<Motors*>(userdata);
    ++m->calls;
    m->low = low;
    m->high = high;
    return 0;
}

TEST_F(VirtualDevices, ControllerTriggersAreAnalogPedalsAndItsMotorsRumbleWhenSwitchedOn) {
    Motors motors;
    SDL_VirtualJoystickDesc extra{};
    extra.Rumble = record_rumble;
    extra.userdata = &motors;
    SDL_Joystick* pad = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, "test rumble pad", SDL_CONTROLLER_AXIS_MAX,
                               SDL_CONTROLLER_BUTTON_MAX, extra);
    if (!pad) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    pump();
    ASSERT_EQ(input.state().controller_count(), 1);
    EXPECT_EQ(input.state().joystick_count(), 0);  // read as a controller, not a second time as a joystick

    InputMapping m;  // the default bindings: the right trigger is gas, the left one brake
    PlayerInput player(input, &m);
    // A virtual device's raw axis runs -32768..32767; SDL reads a trigger's from released at -32768.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);           // half pulled
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -16384);       // a quarter
    pump();
    EXPECT_NEAR(player.action_value(test_actions::Throttle), (0.5f - 0.05f) / 0.95f, 0.01f);
    EXPECT_NEAR(player.action_value(test_actions::Brake), (0.25f - 0.05f) / 0.95f, 0.01f);

    player.rumble(1.0f, 0.5f, 200);
    EXPECT_EQ(motors.calls, 1);
    EXPECT_EQ(motors.low, 65535);
    EXPECT_NEAR(motors.high, 32767, 1);

    m.set_rumble(false);
    player.rumble(0.4f, 0.4f, 200);
    EXPECT_EQ(motors.calls, 1);
    m.set_rumble(true);
    player.rumble(0.4f, 0.2f, 200);
    EXPECT_EQ(motors.calls, 2);
    EXPECT_NEAR(motors.low, 26214, 1);
}

}  // namespace
}  // namespace rv
