// The truck as a player at the window drives it: SDL key events into the input device, through the
// rebindable mapping into the driving controls, and from there into the truck's physics.
#include <SDL.h>

#include <cmath>
#include <vector>

#include "vehicle/game_actions.hpp"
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
        rv::actions::register_game_actions();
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
    void stick_x(Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = 3;
        e.caxis.axis = Uint8(SDL_CONTROLLER_AXIS_LEFTX);
        e.caxis.value = value;
        queued.push_back(e);
    }
    VehicleController& truck() { return comp<VehicleController>("/Truck"); }
    Vec3 forward() { return obj("/Truck").transform().forward(); }
    // Holds Up until the truck runs at `kmh`, then lets go (at most 20 s).
    void speed_up_to(float kmh) {
        key(SDLK_UP, true);
        for (int i = 0; i < 20 * 60 && truck().speed() < kmh; ++i) run(1.0f / 60);
        key(SDLK_UP, false);
    }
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
    ASSERT_TRUE(mapping.rebind(rv::actions::Throttle, 0, Binding::of_key(Key::G)));
    truck().reset_vehicle();
    run(1.0f);
    key(SDLK_UP, true);
    EXPECT_LT(speed_after(2.0f), 1.0f);
    key(SDLK_UP, false);
    key(SDLK_g, true);
    EXPECT_GT(speed_after(2.0f), 10.0f);
}

TEST_F(DrivingKeysTest, ASteeringKeyEasesInAndBackToTheCentre) {
    key(SDLK_RIGHT, true);
    run(1.0f / 60);
    EXPECT_GT(truck().steer, 0.0f);
    EXPECT_LT(truck().steer, 0.2f) << "a key does not jump to full lock";
    run(0.15f);
    EXPECT_LT(truck().steer, 0.8f);
    run(0.4f);
    EXPECT_FLOAT_EQ(truck().steer, 1.0f) << "standing, a held key reaches full lock";
    // The front wheels, which the model's wheels are drawn by, point to the truck's right.
    const Vec3 centre = pos("/Truck"), ahead = forward();
    int turned_right = 0;
    for (int i = 0; i < truck().wheel_count(); ++i) {
        if (glm::dot(truck().wheel_position(i) - centre, ahead) < 0.5f) continue;  // a rear wheel
        // The axle, which the wheel's spin leaves alone, says where it rolls.
        const Vec3 rolls = glm::cross(truck().wheel_rotation(i) * Vec3(1, 0, 0), Vec3(0, 1, 0));
        EXPECT_GT(glm::dot(rolls, right_of_heading(ahead)), 0.2f) << "wheel " << i;
        ++turned_right;
    }
    EXPECT_EQ(turned_right, 2);
    key(SDLK_RIGHT, false);
    run(1.0f / 60);
    EXPECT_GT(truck().steer, 0.5f) << "let go, it comes back, not snaps back";
    run(0.2f);
    EXPECT_FLOAT_EQ(truck().steer, 0.0f);
    // From right lock to the left key: through the centre, never a jump across.
    key(SDLK_RIGHT, true);
    run(0.6f);
    key(SDLK_RIGHT, false);
    key(SDLK_LEFT, true);
    float lowest = 1;
    for (int i = 0; i < 30; ++i) {
        const float before = truck().steer;
        run(1.0f / 60);
        EXPECT_LT(before - truck().steer, 0.2f) << "frame " << i;
        lowest = std::min(lowest, truck().steer);
    }
    EXPECT_LT(lowest, -0.5f);
    key(SDLK_LEFT, false);
}

TEST_F(DrivingKeysTest, AStickSteersInProportionAtOnce) {
    stick_x(16384);  // half right
    run(1.0f / 60);
    const float half = (16384.0f / 32767 - 0.15f) / 0.85f;  // past the stick's dead zone
    EXPECT_NEAR(truck().steer, half, 1e-4);
    speed_up_to(50);
    run(1.0f / 60);
    EXPECT_NEAR(truck().steer, half, 1e-4) << "the stick keeps its proportion at speed";
    stick_x(0);
    run(1.0f / 60);
    EXPECT_FLOAT_EQ(truck().steer, 0.0f);
}

// Standing on a steering key at walking pace still turns a tight circle; a tap of it at town speed
// moves the truck over by less than one of the streets' 6 m lanes, to the right of the picture.
TEST_F(DrivingKeysTest, WalkingPaceTurnsTightlyAndATapAtSpeedChangesLane) {
    speed_up_to(8);
    key(SDLK_RIGHT, true);
    run(0.5f);  // the wheels are turned
    const float h0 = heading_degrees(obj("/Truck").transform().rotation());
    float travelled = 0;
    Vec3 last = pos("/Truck");
    for (int i = 0; i < 60; ++i) {
        run(1.0f / 60);
        travelled += glm::length(pos("/Truck") - last);
        last = pos("/Truck");
    }
    key(SDLK_RIGHT, false);
    const float turned = std::remainder(heading_degrees(obj("/Truck").transform().rotation()) - h0, 360.0f);
    EXPECT_LT(turned, 0.0f) << "a right turn is a negative yaw";
    ASSERT_GT(travelled, 0.5f);
    EXPECT_LT(travelled / glm::radians(std::abs(turned)), 12.0f) << "the turning radius in m";

    // Back at the ground's south end facing north, with room to run up to speed.
    obj("/Truck").transform().set_position({0, 0, -90});
    obj("/Truck").transform().set_rotation(Quat(1, 0, 0, 0));
    truck().reset_vehicle();
    run(1.0f);
    speed_up_to(50);
    key(SDLK_UP, true);  // keep the speed up through the tap
    const Vec3 start = pos("/Truck"), right = right_of_heading(forward());
    const float heading = heading_degrees(obj("/Truck").transform().rotation());
    key(SDLK_RIGHT, true);
    run(0.3f);
    key(SDLK_RIGHT, false);
    run(2.7f);
    key(SDLK_UP, false);
    const float over = glm::dot(pos("/Truck") - start, right);
    EXPECT_GT(over, 0.3f) << "the tap moves the truck to its right";
    EXPECT_LT(over, 6.0f) << "a tap is a lane change, not a swerve across the road";
    EXPECT_LT(std::abs(heading_degrees(obj("/Truck").transform().rotation()) - heading), 6.0f);
}

// A correction at motorway-ish speed: a short press of a steering key turns the nose a little to the
// right of the picture, and once it is let go the heading settles where it was left instead of
// swinging on past it (the overshoot that put players on the pavement).
TEST_F(DrivingKeysTest, ACorrectionAtSpeedSettlesWithoutOvershoot) {
    struct Case {
        const char* name;
        float kmh, hold;
    } cases[] = {{"80 km/h, short tap", 80, 0.25f}, {"80 km/h, held correction", 80, 0.6f},
                 {"45 km/h, held correction", 45, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ground's diagonal gives the longest run-up.
        obj("/Truck").transform().set_position({-92, 0, -92});
        obj("/Truck").transform().set_rotation(glm::angleAxis(glm::radians(45.0f), Vec3(0, 1, 0)));
        truck().reset_vehicle();
        run(1.0f);
        key(SDLK_UP, true);
        for (int i = 0; i < 20 * 60 && truck().speed() < c.kmh; ++i) run(1.0f / 60);
        ASSERT_GE(truck().speed(), c.kmh - 1);
        const Vec3 start = pos("/Truck"), right = right_of_heading(forward());
        const float h0 = heading_degrees(obj("/Truck").transform().rotation());
        auto turned = [&] {
            return std::remainder(heading_degrees(obj("/Truck").transform().rotation()) - h0, 360.0f);
        };
        key(SDLK_RIGHT, true);
        run(c.hold);
        key(SDLK_RIGHT, false);
        const float at_release = turned();
        float most = std::abs(at_release);
        for (int i = 0; i < 90; ++i) {
            run(1.0f / 60);
            most = std::max(most, std::abs(turned()));
        }
        const float settled = turned();
        run(1.0f);
        key(SDLK_UP, false);
        EXPECT_LT(at_release, -0.1f) << "the nose goes to the right of the picture (a negative yaw)";
        EXPECT_LT(most, std::abs(at_release) * 1.25f + 0.1f) << "the heading swings on past the correction";
        EXPECT_NEAR(turned(), settled, 0.3f) << "the heading still moves a second and a half after letting go";
        EXPECT_LT(std::abs(settled), 10.0f) << "a correction, not a turn";
        const float over = glm::dot(pos("/Truck") - start, right);
        EXPECT_GT(over, 0.0f);
        EXPECT_LT(over, 8.0f) << "a correction keeps to the road";
    }
}

TEST_F(DrivingKeysTest, WhatIsBoundToPauseCountsAsTheBackKey) {
    key(SDLK_ESCAPE, true);
    run(1.0f / 60);
    EXPECT_TRUE(input.back_held());
    key(SDLK_ESCAPE, false);
    run(1.0f / 60);
    EXPECT_FALSE(input.back_held());
    ASSERT_TRUE(mapping.rebind(rv::actions::Pause, 0, Binding::of_key(Key::P)));
    key(SDLK_p, true);
    run(1.0f / 60);
    EXPECT_TRUE(input.back_held()) << "a key bound to pause works as the back key";
    key(SDLK_p, false);
    run(1.0f / 60);
    EXPECT_FALSE(input.back_held());
}

}  // namespace
}  // namespace rv::test
