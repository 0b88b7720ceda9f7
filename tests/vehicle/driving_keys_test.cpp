// The truck as a player at the window drives it: SDL key events into the input device, through the
// rebindable mapping into the driving controls, and from there into the truck's physics.
#include <SDL.h>

#include <cmath>
#include <vector>

#include "../engine/physics/bridge_fixture.hpp"
#include "engine/input/player_input.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "engine/input/sdl_input.hpp"
#include "vehicle/truck_lights.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv::test {
namespace {

class DrivingKeysTest : public BridgeTest {
  protected:
    void SetUp() override {
        register_bridge_test_types([](TypeRegistry& r) {
            r.component<VehicleController>("", "VehicleController", true);
            r.component<NavSpeedMatcher>("", "NavSpeedMatcher");  // on each template's Navigator
            r.component<TruckLights>("", "TruckLights", true);    // on each model
        });
        BridgeTest::SetUp();
        // Events wait here until the frame's input step pumps them, as the window's do.
        input.pump = [this] {
            for (const SDL_Event& e : queued) device.handle_event(&e);
            queued.clear();
        };
        engine->services().input = &input;
        ASSERT_TRUE(load(R"({"name": "Truck", "template": "TruckVan"})", ROADVANE_SOURCE_ASSETS,
                         R"("include": ["templates/truck_models.json", "templates/trucks.json"], )"));
        run(1.0f);
    }
    void key(SDL_Keycode sym, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        queued.push_back(e);
    }
    VehicleController& truck() { return comp<VehicleController>("/Truck"); }
    float speed_after(float seconds) {
        run(seconds);
        return truck().speed();
    }

    SdlInput device;
    InputMapping mapping;
    PlayerInput input{device, &mapping};
    std::vector<SDL_Event> queued;
};

TEST_F(DrivingKeysTest, BrakeKeySlowsARollingTruckThenReversesIt) {
    struct Case {
        const char* name;
        SDL_Keycode gas, brake;
    } cases[] = {{"arrows", SDLK_UP, SDLK_DOWN}, {"letters", SDLK_w, SDLK_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        truck().reset_vehicle();
        run(1.0f);
        key(c.gas, true);
        const float rolling = speed_after(3.0f);
        ASSERT_GT(rolling, 15.0f);
        key(c.gas, false);
        key(c.brake, true);
        // Coasting would lose about a km/h in this time; the brakes take most of the speed.
        EXPECT_LT(speed_after(1.0f), rolling - 10.0f);
        EXPECT_LT(speed_after(6.0f), -1.0f) << "held on a standing truck, the brake key reverses";
        key(c.brake, false);
    }
}

TEST_F(DrivingKeysTest, HandbrakeHoldsAStandingTruckAndSlowsARollingOne) {
    key(SDLK_SPACE, true);
    run(2.0f);
    EXPECT_TRUE(truck().handbrake);
    EXPECT_NEAR(truck().speed(), 0.0f, 1.0f) << "the handbrake never drives the truck";
    key(SDLK_SPACE, false);
    key(SDLK_UP, true);
    const float rolling = speed_after(3.0f);
    ASSERT_GT(rolling, 15.0f);
    key(SDLK_UP, false);
    key(SDLK_SPACE, true);
    run(1.0f / 30);
    // The rear wheels stop turning and slide; the front ones roll on with the truck.
    std::vector<float> spin_before;
    for (int i = 0; i < truck().wheel_count(); ++i) spin_before.push_back(truck().wheel_spin(i));
    EXPECT_LT(speed_after(1.0f), rolling - 5.0f);
    EXPECT_GT(truck().speed(), -0.5f);
    int locked = 0, rolling_wheels = 0;
    for (int i = 0; i < truck().wheel_count(); ++i) {
        SCOPED_TRACE(i);
        if (truck().wheel_locked(i)) {
            ++locked;
            EXPECT_FLOAT_EQ(truck().wheel_spin(i), spin_before[size_t(i)]);
        } else {
            ++rolling_wheels;
            EXPECT_GT(std::abs(truck().wheel_spin(i) - spin_before[size_t(i)]), 1.0f);
        }
    }
    EXPECT_GE(locked, 2) << "both rear wheels lock";
    EXPECT_GE(rolling_wheels, 2) << "the steering wheels keep turning";
    key(SDLK_SPACE, false);
    run(0.5f);
    for (int i = 0; i < truck().wheel_count(); ++i) EXPECT_FALSE(truck().wheel_locked(i));
}

TEST_F(DrivingKeysTest, SteeringKeysTurnTheTruckAndARebindingTakesOver) {
    key(SDLK_UP, true);
    key(SDLK_LEFT, true);
    run(3.0f);
    EXPECT_GT(heading_degrees(obj("/Truck").transform().rotation()), 10.0f);  // left: a positive yaw
    key(SDLK_LEFT, false);
    key(SDLK_UP, false);
    // The throttle moved to "g": the old key does nothing now.
    ASSERT_TRUE(mapping.rebind(Action::Throttle, 0, Binding::of_key(Key::G)));
    truck().reset_vehicle();
    run(1.0f);
    key(SDLK_UP, true);
    EXPECT_LT(speed_after(2.0f), 1.0f);
    key(SDLK_UP, false);
    key(SDLK_g, true);
    EXPECT_GT(speed_after(2.0f), 10.0f);
}

TEST_F(DrivingKeysTest, WhatIsBoundToPauseCountsAsTheBackKey) {
    key(SDLK_ESCAPE, true);
    run(1.0f / 60);
    EXPECT_TRUE(input.back_held());
    key(SDLK_ESCAPE, false);
    run(1.0f / 60);
    EXPECT_FALSE(input.back_held());
    ASSERT_TRUE(mapping.rebind(Action::Pause, 0, Binding::of_key(Key::P)));
    key(SDLK_p, true);
    run(1.0f / 60);
    EXPECT_TRUE(input.back_held()) << "a key bound to pause works as the back key";
    key(SDLK_p, false);
    run(1.0f / 60);
    EXPECT_FALSE(input.back_held());
}

}  // namespace
}  // namespace rv::test
