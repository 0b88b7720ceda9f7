// The trucks as the player drives them: VehicleController on a RigidBody through Engine::frame and
// the physics bridge, on a flat ground, with the real truck templates where the handling matters.
#include "vehicle/vehicle_controller.hpp"

#include <cmath>

#include "../engine/physics/bridge_fixture.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "props/set_com.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/player_controls.hpp"
#include "engine/input/scripted_input.hpp"
#include "vehicle/vehicle_settings.hpp"

namespace rv::test {
namespace {

const char* const kTemplates[] = {"TruckVan",    "TruckBox",    "TruckFlatbed",
                                  "TruckTipper", "TruckTanker", "TruckHeavy"};

class TruckTest : public BridgeTest {
  protected:
    void SetUp() override {
        register_bridge_test_types([](TypeRegistry& r) {
            r.component<VehicleController>("", "VehicleController", true);
            r.component<ChaseCamera>("", "ChaseCamera", true);
            r.component<VehicleSettings>("", "VehicleSettings", true);
            r.component<NavSpeedMatcher>("", "NavSpeedMatcher");  // on each template's Navigator
            r.component<setCOM>("", "setCOM");                    // on the tall trucks
        });
        BridgeTest::SetUp();
        keys_ = std::make_unique<ScriptedInput>();
        engine->services().input = keys_.get();
    }
    // One truck from the templates at the origin facing +Z, plus any other objects.
    bool load_truck(const std::string& tmpl, const std::string& more = "") {
        return load(R"({"name": "Truck", "template": ")" + tmpl + R"("})" + (more.empty() ? "" : ", " + more),
                    ROADVANE_SOURCE_ASSETS,
                    R"("include": ["templates/truck_models.json", "templates/trucks.json"], )");
    }
    VehicleController& truck() { return comp<VehicleController>("/Truck"); }
    std::unique_ptr<ScriptedInput> keys_;  // the player's keys through the default mapping
    Quat rot() { return obj("/Truck").transform().rotation(); }
    bool all_wheels_down() {
        for (int i = 0; i < truck().wheel_count(); ++i)
            if (!truck().wheel_on_ground(i)) return false;
        return truck().wheel_count() > 0;
    }
    // Drives until the speed reaches kmh (at most `limit` seconds); returns the seconds taken.
    float drive_up_to(float kmh, float limit = 30) {
        truck().scripted = true;
        truck().set_input(1, 0, 0);
        for (int i = 0; i < int(limit * 60); ++i) {
            engine->frame();
            if (truck().speed() >= kmh) return float(i + 1) / 60.0f;
        }
        return limit;
    }
};

TEST_F(TruckTest, EveryTemplateSettlesOnItsWheelsWithoutJitter) {
    for (const char* name : kTemplates) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck(name));
        ASSERT_NE(obj("/Truck").find_child("Navigator"), nullptr);
        EXPECT_FALSE(comp<NavAgent>("/Truck/Navigator").enabled());
        run(3.0f);
        EXPECT_TRUE(all_wheels_down());
        const Vec3 p0 = pos("/Truck");
        run(1.0f);
        EXPECT_LT(glm::length(pos("/Truck") - p0), 0.01f);
        EXPECT_LT(std::abs(truck().speed()), 0.1f);
        EXPECT_LT(tilt_degrees(rot()), 1.0f);
        // The model's wheels rest where the model drew them (the mounts allow for the sag).
        EXPECT_NEAR(pos("/Truck").y, 0.0f, 0.08f);
    }
}

TEST_F(TruckTest, TemplatesRangeFromALightQuickVanToAHeavySlowLorry) {
    float mass[6], seconds[6];
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kTemplates[i]);
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck(kTemplates[i]));
        run(1.0f);
        mass[i] = comp<RigidBody>("/Truck").mass;
        seconds[i] = drive_up_to(40);
        EXPECT_LT(seconds[i], 20.0f);
    }
    for (int i = 1; i < 6; ++i) EXPECT_GT(mass[i], mass[i - 1]);
    EXPECT_LT(seconds[0], seconds[5]);
}

TEST_F(TruckTest, EveryTemplateStaysUprightInA60KmhTurn) {
    for (const char* name : kTemplates) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck(name));
        run(1.0f);
        ASSERT_LT(drive_up_to(60), 30.0f);
        truck().set_input(0.3f, 1, 0);
        float worst = 0, start_heading = heading_degrees(rot());
        for (int i = 0; i < 240; ++i) {
            engine->frame();
            worst = std::max(worst, tilt_degrees(rot()));
        }
        EXPECT_LT(worst, 12.0f);
        EXPECT_GT(std::abs(heading_degrees(rot()) - start_heading), 20.0f);  // it did turn
        EXPECT_TRUE(all_wheels_down());
    }
}

TEST_F(TruckTest, AcceleratesForwardSteersRightAndBrakesToAStop) {
    ASSERT_TRUE(load_truck("TruckBox"));
    run(1.0f);
    drive_up_to(30);
    EXPECT_GE(truck().speed(), 30.0f);
    EXPECT_GT(pos("/Truck").z, 5.0f);
    EXPECT_NEAR(pos("/Truck").x, 0.0f, 0.3f);
    // Steering right turns the heading from +Z towards the picture's right, -X: a negative yaw.
    truck().set_input(0.5f, 1, 0);
    run(2.0f);
    EXPECT_LT(heading_degrees(rot()), -15.0f);
    EXPECT_GT(glm::dot(obj("/Truck").transform().forward(), right_of_heading({0, 0, 1})), 0.25f);
    truck().set_input(0, 0, 1);
    run(6.0f);
    EXPECT_LT(std::abs(truck().speed()), 0.5f);
    // Reverse reads negative.
    truck().set_input(-1, 0, 0);
    run(2.0f);
    EXPECT_LT(truck().speed(), -3.0f);
}

TEST_F(TruckTest, KilledEngineGivesNoDriveUntilStartedAgain) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    truck().kill_engine();
    EXPECT_FALSE(truck().engine_running());
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    const Vec3 p0 = pos("/Truck");
    run(3.0f);
    EXPECT_LT(std::abs(truck().speed()), 0.5f);
    EXPECT_LT(glm::length(pos("/Truck") - p0), 0.1f);
    truck().start_engine();
    run(3.0f);
    EXPECT_GT(truck().speed(), 10.0f);
}

TEST_F(TruckTest, KillingTheEngineWhileDrivingLetsTheTruckRollOut) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    drive_up_to(40);
    truck().kill_engine();
    run(1.0f);
    const float after = truck().speed();
    EXPECT_LT(after, 40.0f);
    EXPECT_GT(after, 5.0f);  // it coasts, not a wall
}

TEST_F(TruckTest, FrozenTruckStaysPutUnderFullThrottle) {
    ASSERT_TRUE(load_truck("TruckTipper"));
    run(2.0f);
    const Vec3 p0 = pos("/Truck");
    comp<RigidBody>("/Truck").set_constraints(FreezeAll);
    truck().scripted = true;
    truck().set_input(1, 1, 0);
    run(3.0f);
    EXPECT_LT(glm::length(pos("/Truck") - p0), 0.01f);
    EXPECT_LT(std::abs(truck().speed()), 0.1f);
}

TEST_F(TruckTest, DrivingThroughATriggerVolumeKeepsTheWheelsOnTheGround) {
    ASSERT_TRUE(load_truck("TruckBox", R"({"name": "Zone", "position": [0, 2, 40], "components": [
        {"type": "Collider", "size": [12, 4, 20], "is_trigger": true}, {"type": "ContactLog"}]})"));
    run(1.0f);
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    bool inside_seen = false, all_down_inside = true;
    for (int i = 0; i < 60 * 12 && pos("/Truck").z < 60; ++i) {
        engine->frame();
        const float z = pos("/Truck").z;
        if (z > 32 && z < 48) {
            inside_seen = true;
            all_down_inside = all_down_inside && all_wheels_down();
        }
    }
    EXPECT_TRUE(inside_seen);
    EXPECT_TRUE(all_down_inside);
    EXPECT_EQ(comp<ContactLog>("/Zone").count("enter:Truck"), 1);
    EXPECT_LT(tilt_degrees(rot()), 3.0f);
}

TEST_F(TruckTest, FullSpeedIntoAKerbRidesOverItNotThroughIt) {
    ASSERT_TRUE(load_truck("TruckVan", R"({"name": "Kerb", "position": [0, 0.075, 60],
        "components": [{"type": "Collider", "size": [30, 0.15, 0.4]}]},
        {"name": "Pavement", "position": [0, 0.075, 80], "components": [{"type": "Collider", "size": [30, 0.15, 40]}]})"));
    run(1.0f);
    // Full throttle from 60 m out: it meets the kerb at top acceleration, about 70 km/h.
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    for (int i = 0; i < 60 * 20 && pos("/Truck").z < 75; ++i) engine->frame();
    EXPECT_GT(truck().speed(), 60.0f);
    EXPECT_GT(pos("/Truck").z, 75.0f);
    EXPECT_NEAR(pos("/Truck").y, 0.15f, 0.05f);  // on the pavement, not sunk into it
    EXPECT_LT(tilt_degrees(rot()), 10.0f);
}

TEST_F(TruckTest, ResetPutsATruckOnItsRoofBackOnItsWheels) {
    ASSERT_TRUE(load_truck("TruckFlatbed"));
    run(0.5f);
    // Upside down on the ground, heading +X.
    obj("/Truck").transform().set_position(Vec3(10, 3, 5));
    obj("/Truck").transform().set_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)) *
                                           glm::angleAxis(glm::radians(180.0f), Vec3(0, 0, 1)));
    run(3.0f);
    ASSERT_GT(tilt_degrees(rot()), 150.0f);
    auto& type = *type_registry().find("VehicleController");
    ASSERT_NE(type.find_op("ResetVehicle"), nullptr);
    truck().reset_vehicle();
    run(2.0f);
    EXPECT_LT(tilt_degrees(rot()), 2.0f);
    EXPECT_TRUE(all_wheels_down());
    EXPECT_NEAR(std::abs(heading_degrees(rot())), 90.0f, 5.0f);
    EXPECT_NEAR(pos("/Truck").x, 10.0f, 0.5f);
}

TEST_F(TruckTest, PlayerKeysDriveAndTheResetKeyResets) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    ScriptedInput* keys = keys_.get();
    keys->set_key("up", true);
    run(3.0f);
    EXPECT_GT(truck().speed(), 10.0f);
    keys->set_key("up", false);
    keys->set_key("down", true);  // brakes while rolling forward, then reverses
    run(6.0f);
    EXPECT_LT(truck().speed(), -1.0f);
    keys->set_key("down", false);
    obj("/Truck").transform().set_rotation(glm::angleAxis(glm::radians(170.0f), Vec3(0, 0, 1)));
    run(2.0f);
    keys->set_key("r", true);
    run(2.0f);
    EXPECT_LT(tilt_degrees(rot()), 2.0f);
}

TEST_F(TruckTest, OnScreenControlsDriveThroughTheSamePath) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    set_on_screen_controls(*engine, {.throttle = 1, .steer = -1});
    run(3.0f);
    EXPECT_GT(truck().speed(), 10.0f);
    EXPECT_GT(heading_degrees(rot()), 10.0f);  // left: a positive yaw
}

TEST_F(TruckTest, VisualWheelsFollowThePhysicsWheels) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    SceneObject& wheel = obj("/Truck/Model/Wheel1R");
    const Quat before = wheel.transform().local_rotation();
    drive_up_to(20);
    EXPECT_LT(std::abs(glm::dot(wheel.transform().local_rotation(), before)), 0.9999f);  // it spins
    EXPECT_NEAR(wheel.transform().local_position().x, 0.88f, 0.05f);
}

TEST_F(TruckTest, ChaseCameraFollowsButNeverLooksThroughABuilding) {
    ASSERT_TRUE(load_truck("TruckBox", R"(
        {"name": "Cam", "position": [0, 5, -30], "components": [{"type": "ChaseCamera", "target": "/Truck", "distance": 12, "height": 4}]})"));
    run(1.0f);
    const Vec3 open_view = pos("/Cam");
    EXPECT_NEAR(open_view.z, -12.0f, 0.5f);
    EXPECT_NEAR(open_view.y, 4.0f, 0.5f);
    // A building right behind the truck: the camera comes in front of it.
    SceneObject& wall = engine->create_object("Wall");
    wall.transform().set_position(Vec3(0, 5, -8));
    wall.add_component<Collider>()->size = Vec3(20, 10, 1);
    run(1.0f);
    EXPECT_GT(pos("/Cam").z, -7.5f);
    auto* c = obj("/Cam").get_component<ChaseCamera>();
    EXPECT_EQ(c->target.get(), &truck());
}

// Nobody watching: the camera and the model's wheels stay where they are while the truck drives; the
// first watched frame puts the camera straight behind the truck (no smoothing from where it was left)
// and the wheels back on the physics wheels.
TEST_F(TruckTest, UnwatchedFramesLeaveTheCameraAndWheelsUntilWatchedAgain) {
    ASSERT_TRUE(load_truck("TruckVan", R"(
        {"name": "Cam", "position": [0, 5, -30], "components": [{"type": "ChaseCamera", "target": "/Truck", "distance": 12, "height": 4}]})"));
    run(1.0f);
    SceneObject& wheel = obj("/Truck/Model/Wheel1R");
    const Vec3 cam = pos("/Cam");
    const Quat turned = wheel.transform().local_rotation();
    engine->set_watched(false);
    drive_up_to(30);
    run(1.0f);
    const Vec3 at = pos("/Truck");
    ASSERT_GT(at.z, 10.0f);
    EXPECT_EQ(pos("/Cam"), cam);
    EXPECT_EQ(wheel.transform().local_rotation(), turned);

    engine->set_watched(true);
    engine->frame();
    EXPECT_NEAR(pos("/Cam").z, pos("/Truck").z - 12.0f, 0.3f);
    EXPECT_NEAR(pos("/Cam").y, pos("/Truck").y + 4.0f, 0.3f);
    EXPECT_LT(std::abs(glm::dot(wheel.transform().local_rotation(), turned)), 0.9999f);
    EXPECT_NEAR(wheel.transform().local_position().x, 0.88f, 0.05f);
}

TEST_F(TruckTest, ControllerWithoutABodySaysSoAndDoesNothing) {
    ASSERT_TRUE(load(R"({"name": "Cart", "components": [{"type": "VehicleController"}]})"));
    run(0.5f);
    EXPECT_TRUE(logged("/Cart: a VehicleController needs a non-kinematic RigidBody"));
    EXPECT_EQ(comp<VehicleController>("/Cart").speed(), 0.0f);
}

TEST_F(TruckTest, WheelLayoutFromFieldsDrivesAPlainBox) {
    ASSERT_TRUE(load(R"({"name": "Truck", "position": [0, 1, 0], "components": [
        {"type": "RigidBody", "mass": 1500, "center_of_mass": [0, -0.3, 0]}, {"type": "Collider", "size": [2, 1, 4]},
        {"type": "VehicleController", "max_engine_force": 6000, "wheel_radius": 0.4,
         "wheel_positions": [[0.9, -0.5, 1.4], [-0.9, -0.5, 1.4], [0.9, -0.5, -1.4], [-0.9, -0.5, -1.4]]}]})"));
    run(2.0f);
    EXPECT_EQ(truck().wheel_count(), 4);
    EXPECT_TRUE(all_wheels_down());
    drive_up_to(20, 10);
    EXPECT_GE(truck().speed(), 20.0f);
}

}  // namespace
}  // namespace rv::test
