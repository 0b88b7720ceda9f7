// The trucks as the player drives them: VehicleController on a RigidBody through Engine::frame and
// the physics bridge, on a flat ground, with the real truck templates where the handling matters.
#include "vehicle/game_actions.hpp"
#include "vehicle/vehicle_controller.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <set>

#include "../engine/physics/bridge_fixture.hpp"
#include "city/knockable_post.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "props/set_com.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/player_controls.hpp"
#include "vehicle/orbit_camera.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "vehicle/motion_wheels.hpp"
#include "vehicle/truck_lights.hpp"
#include "vehicle/vehicle_settings.hpp"

namespace rv::test {
namespace {

// Listed from light to heavy. The mass test compares neighbours in this order and sizes its arrays
// and loops for six entries, so a new template needs its place here and a change there.
const char* const kTemplates[] = {"TruckVan",    "TruckBox",    "TruckFlatbed",
                                  "TruckTipper", "TruckTanker", "TruckHeavy"};

class TruckTest : public BridgeTest {
  protected:
    void SetUp() override {
        rv::actions::register_game_actions();
        register_bridge_test_types([](TypeRegistry& r) {
            r.component<VehicleController>("", "VehicleController", true);
            r.component<ChaseCamera>("", "ChaseCamera", true);
            r.component<OrbitCamera>("", "OrbitCamera", true);
            r.component<VehicleSettings>("", "VehicleSettings", true);
            r.component<NavSpeedMatcher>("", "NavSpeedMatcher");  // on each template's Navigator
            r.component<setCOM>("", "setCOM");                    // on the tall trucks
            r.component<TruckLights>("", "TruckLights", true);    // on each model
            r.component<city::KnockablePost>("", "KnockablePost");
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
    void enable_orbit(bool on) {
        if (SceneObject* o = engine->find("/Orbit")) o->set_active(on);
    }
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
        // A fresh world for each template. The framework has already run SetUp once and will run
        // TearDown once at the end, so calling them in this order keeps the pairs matched.
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck(name));
        ASSERT_NE(obj("/Truck").find_child("Navigator"), nullptr);
        EXPECT_FALSE(comp<NavAgent>("/Truck/Navigator").enabled());
        run(3.0f);
        EXPECT_TRUE(all_wheels_down());
        const Vec3 p0 = pos("/Truck");
        run(1.0f);
        // Measured only after three seconds of settling: from then on, moving a centimetre within
        // a second counts as jitter.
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
        // Stays below the 30 seconds that drive_up_to returns on failure, so a truck that never
        // gets to 40 km/h fails here.
        EXPECT_LT(seconds[i], 20.0f);
    }
    for (int i = 1; i < 6; ++i) EXPECT_GT(mass[i], mass[i - 1]);
    // Only the two ends are compared; the trucks between them may accelerate in any order, while
    // the masses above must rise at every step.
    EXPECT_LT(seconds[0], seconds[5]);
}

TEST_F(TruckTest, EveryTemplateStaysUprightInA60KmhTurn) {
    for (const char* name : kTemplates) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck(name));
        run(1.0f);
        // A result of 30 would mean that the speed was never reached, and the turn below would
        // then prove nothing about 60 km/h.
        ASSERT_LT(drive_up_to(60), 30.0f);
        truck().set_input(0.3f, 1, 0);
        float worst = 0, start_heading = heading_degrees(rot());
        // Four seconds of turning. The largest tilt of any frame is kept, because a truck that
        // leans far over and drops back would look fine at the end.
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
    // Stopped before the throttle is applied, so that the truck has no speed of its own to roll
    // on.
    truck().kill_engine();
    EXPECT_FALSE(truck().engine_running());
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    const Vec3 p0 = pos("/Truck");
    run(3.0f);
    EXPECT_LT(std::abs(truck().speed()), 0.5f);
    EXPECT_LT(glm::length(pos("/Truck") - p0), 0.1f);
    // The full throttle set above still holds, so starting the engine is enough to move off.
    truck().start_engine();
    run(3.0f);
    EXPECT_GT(truck().speed(), 10.0f);
}

TEST_F(TruckTest, KillingTheEngineWhileDrivingLetsTheTruckRollOut) {
    ASSERT_TRUE(load_truck("TruckVan"));
    run(1.0f);
    drive_up_to(40);
    // The throttle is still fully open from drive_up_to, so the falling speed also shows that a
    // dead engine ignores it.
    truck().kill_engine();
    run(1.0f);
    const float after = truck().speed();
    EXPECT_LT(after, 40.0f);
    EXPECT_GT(after, 5.0f);  // it coasts, not a wall
}

TEST_F(TruckTest, FrozenTruckStaysPutUnderFullThrottle) {
    ASSERT_TRUE(load_truck("TruckTipper"));
    // Lets the suspension settle first; otherwise the sinking of the body would count as movement
    // from p0.
    run(2.0f);
    const Vec3 p0 = pos("/Truck");
    comp<RigidBody>("/Truck").set_constraints(FreezeAll);
    truck().scripted = true;
    truck().set_input(1, 1, 0);
    run(3.0f);
    EXPECT_LT(glm::length(pos("/Truck") - p0), 0.01f);
    EXPECT_LT(std::abs(truck().speed()), 0.1f);
}

// The wheels have to look through a trigger volume to the ground below it, while the truck's body
// must still set the trigger off.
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
        // The zone is 20 m long around z = 40, so it spans 30 to 50. Two metres are left out at
        // each end, so that only frames with the truck's origin well inside are judged.
        if (z > 32 && z < 48) {
            inside_seen = true;
            all_down_inside = all_down_inside && all_wheels_down();
        }
    }
    // The flag below starts out true, so without this check a truck that never reached the zone
    // would pass.
    EXPECT_TRUE(inside_seen);
    EXPECT_TRUE(all_down_inside);
    // One entry for the whole truck, not one for each of its parts.
    EXPECT_EQ(comp<ContactLog>("/Zone").count("enter:Truck"), 1);
    EXPECT_LT(tilt_degrees(rot()), 3.0f);
}

// The kerb and the pavement are both 0.15 m high and centred at 0.075, so their tops lie at 0.15.
// The kerb covers z from 59.8 to 60.2 and the pavement continues from 60 to 100, so a truck
// stopped at z = 75 stands on the pavement.
TEST_F(TruckTest, FullSpeedIntoAKerbRidesOverItNotThroughIt) {
    ASSERT_TRUE(load_truck("TruckVan", R"({"name": "Kerb", "position": [0, 0.075, 60],
        "components": [{"type": "Collider", "size": [30, 0.15, 0.4]}]},
        {"name": "Pavement", "position": [0, 0.075, 80], "components": [{"type": "Collider", "size": [30, 0.15, 40]}]})"));
    run(1.0f);
    // Full throttle from 60 m out: it meets the kerb at top acceleration, about 70 km/h.
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    // Ends after 20 seconds at the latest, so a truck held up by the kerb leaves the loop and
    // fails the checks that follow.
    for (int i = 0; i < 60 * 20 && pos("/Truck").z < 75; ++i) engine->frame();
    EXPECT_GT(truck().speed(), 60.0f);
    EXPECT_GT(pos("/Truck").z, 75.0f);
    // The tolerance of 0.05 keeps out the ground level of 0, where a truck that went through the
    // kerb would be.
    EXPECT_NEAR(pos("/Truck").y, 0.15f, 0.05f);  // on the pavement, not sunk into it
    EXPECT_LT(tilt_degrees(rot()), 10.0f);
}

TEST_F(TruckTest, ResetPutsATruckOnItsRoofBackOnItsWheels) {
    ASSERT_TRUE(load_truck("TruckFlatbed"));
    run(0.5f);
    // Upside down on the ground, heading +X.
    obj("/Truck").transform().set_position(Vec3(10, 3, 5));
    // The right-hand rotation is applied first: the truck is rolled over about its own length,
    // then turned to face +X.
    obj("/Truck").transform().set_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)) *
                                           glm::angleAxis(glm::radians(180.0f), Vec3(0, 0, 1)));
    run(3.0f);
    // Makes sure that it does lie on its roof; if it had tipped back by itself, the reset would
    // have nothing to prove.
    ASSERT_GT(tilt_degrees(rot()), 150.0f);
    auto& type = *type_registry().find("VehicleController");
    // The reset is also an operation looked up by this name. Only its existence is checked here,
    // as the call below goes straight to the method.
    ASSERT_NE(type.find_op("ResetVehicle"), nullptr);
    truck().reset_vehicle();
    run(2.0f);
    EXPECT_LT(tilt_degrees(rot()), 2.0f);
    EXPECT_TRUE(all_wheels_down());
    // The reset levels the truck but keeps its heading, and as the next line shows, it stays where
    // it was rather than returning to the origin.
    EXPECT_NEAR(std::abs(heading_degrees(rot())), 90.0f, 5.0f);
    EXPECT_NEAR(pos("/Truck").x, 10.0f, 0.5f);
}

// A road 10 m wide between building fronts, with a yard through a driveway off it, and the
// navigation mesh baked from them. R, wherever the truck is stuck, puts it on the mesh where it stands
// clear, facing along the open way, and from there it drives off.
TEST_F(TruckTest, ResetFreesATruckStuckAgainstAWallOrInAYard) {
    if (!type_registry().find("NavSurface")) register_navigation_types(type_registry());
    SceneNavigation nav("");
    auto on_built = engine->scene_built.subscribe([&](Scene&) { nav.rebuild(*engine); });
    engine->services().navigation = &nav;
    auto wall = [](const char* name, Vec3 at, Vec3 size) {
        return fmt::format(R"({{"name": "{}", "position": [{}, {}, {}], "components": [{{"type": "Collider", "size": [{}, {}, {}]}}]}})",
                           name, at.x, at.y, at.z, size.x, size.y, size.z);
    };
    const std::string more =
        std::string(R"({"name": "Road", "components": [{"type": "NavSurface", "size": [10, 0.2, 150]}]},
           {"name": "Yard", "position": [-20, 0, 30], "components": [{"type": "NavSurface", "size": [16, 0.2, 16]}]},
           {"name": "Driveway", "position": [-8.5, 0, 30], "components": [{"type": "NavSurface", "size": [7.5, 0.2, 6]}]},)") +
        wall("FrontWest", {-13, 3, -25}, {6, 6, 40}) + "," + wall("FrontEast", {13, 3, 0}, {6, 6, 150}) + "," +
        wall("YardWest", {-29, 2, 30}, {2, 4, 20}) + "," + wall("YardNorth", {-20, 2, 39}, {20, 4, 2}) + "," +
        wall("YardSouth", {-20, 2, 21}, {20, 4, 2}) + "," + wall("YardEastN", {-11, 2, 36}, {2, 4, 6}) + "," +
        // Cars standing close before and behind, across from open ground past the west front's end.
        wall("CarsNorth", {-3, 0.8f, 24}, {5, 1.6f, 4.5f}) + "," + wall("CarsSouth", {-3, 0.8f, -4}, {5, 1.6f, 4.5f});
    ASSERT_TRUE(load_truck("TruckBox", more));
    ASSERT_TRUE(nav.has_mesh());
    run(0.5f);
    struct Case {
        const char* where;
        Vec3 at;
        float yaw;          // degrees; 90 faces +X
        Vec3 along;         // the way it should face, or 0 when any open way does
    } cases[] = {
        {"nose against the building front beside the road", {-6.6f, 0, -20}, -90, {0, 0, 1}},
        {"wedged into the yard's corner", {-25, 0, 34.5f}, 0, {0, 0, 0}},
        {"on the pavement facing the front across the road", {6.8f, 0, 10}, 90, {0, 0, 1}},
        // The way across is the longer clear run here, but it leaves the road within metres.
        {"between cars, facing open ground off the road", {-3, 0, 10}, -90, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        obj("/Truck").transform().set_position(c.at);
        obj("/Truck").transform().set_rotation(yaw_degrees(c.yaw));
        bridge->teleport(obj("/Truck"));
        truck().scripted = true;
        truck().set_input(1, 0, 0);
        run(1.0f);  // pushing against it
        truck().set_input(0, 0, 0);
        truck().reset_vehicle();
        run(0.5f);
        const Vec3 p = pos("/Truck");
        Vec3 on;
        ASSERT_TRUE(nav.nearest_point(p, &on));
        EXPECT_LT(glm::length(Vec2(on.x - p.x, on.z - p.z)), 0.3f) << "put on the drivable mesh";
        EXPECT_LT(tilt_degrees(rot()), 2.0f);
        const Vec3 f = obj("/Truck").transform().forward();
        if (glm::length(c.along) > 0) EXPECT_GT(std::abs(glm::dot(f, c.along)), 0.95f) << "facing along the road";
        truck().set_input(1, 0, 0);
        run(2.0f);
        EXPECT_GT(truck().speed(), 10.0f) << "it drives off";
        truck().set_input(0, 0, 0);
    }
    // With a route to follow, the truck is put back facing onward along it, whichever way it faced.
    comp<NavAgent>("/Truck/Navigator").corners = {{0, 0, 60}, {0, 0, -60}};
    obj("/Truck").transform().set_position({-6.6f, 0, -20});
    obj("/Truck").transform().set_rotation(yaw_degrees(-60));  // nose to the front, a little north
    bridge->teleport(obj("/Truck"));
    run(0.2f);
    truck().reset_vehicle();
    run(0.2f);
    EXPECT_LT(obj("/Truck").transform().forward().z, -0.95f);
}

// A truck that meets a building front at a slant slides along it and drives on; one with its nose to
// the wall backs off and turns away when steered in reverse.
TEST_F(TruckTest, WallsLetATruckSlideAlongAndTurnAway) {
    ASSERT_TRUE(load_truck("TruckBox", R"({"name": "Front", "position": [-8, 3, 0], "components": [{"type": "Collider", "size": [2, 6, 200]}]})"));
    obj("/Truck").transform().set_position({0, 0, -80});
    obj("/Truck").transform().set_rotation(yaw_degrees(-25));  // towards -X: into the front
    bridge->teleport(obj("/Truck"));
    run(0.5f);
    truck().scripted = true;
    truck().set_input(1, 0, 0);
    float slowest = 1e9f;
    bool touched = false;
    for (int i = 0; i < 60 * 8; ++i) {
        engine->frame();
        if (pos("/Truck").x > -5.0f) continue;  // not at the front yet
        touched = true;
        slowest = std::min(slowest, truck().speed());
    }
    ASSERT_TRUE(touched);
    EXPECT_GT(slowest, 8.0f) << "it slides along, it is not stopped dead";
    EXPECT_GT(truck().speed(), 20.0f);

    // Nose to the wall, square on: reverse with the wheel turned and it comes away.
    obj("/Truck").transform().set_position({-2.2f, 0, 20});
    obj("/Truck").transform().set_rotation(yaw_degrees(-90));
    bridge->teleport(obj("/Truck"));
    truck().set_input(1, 0, 0);
    run(1.5f);
    const float h0 = heading_degrees(rot());
    const float x0 = pos("/Truck").x;
    truck().set_input(-1, 1, 0);
    run(2.5f);
    EXPECT_GT(pos("/Truck").x, x0 + 2.0f) << "it backs off the wall";
    EXPECT_GT(std::abs(std::remainder(heading_degrees(rot()) - h0, 360.0f)), 15.0f) << "and turns away";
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
    // Sets only the rotation, so the truck ends up nearly upside down where it stands.
    obj("/Truck").transform().set_rotation(glm::angleAxis(glm::radians(170.0f), Vec3(0, 0, 1)));
    run(2.0f);
    // The key stays down for the whole two seconds, so a held reset key must still let the truck
    // come to rest upright.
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
    // The dot product of two equal rotations is 1 or -1, since a quaternion and its negative mean
    // the same turn; hence the absolute value. Below 0.9999 the wheel has turned by more than
    // about 1.6 degrees.
    EXPECT_LT(std::abs(glm::dot(wheel.transform().local_rotation(), before)), 0.9999f);  // it spins
    // The sideways offset in the model must stay put while the wheel spins.
    EXPECT_NEAR(wheel.transform().local_position().x, 0.88f, 0.05f);
}

// The lamps as a driver behind sees them: tail lamps brighten under braking (the pedal, or reverse
// against the way it rolls), the reversing lamps light while it backs; cruising shows neither.
TEST_F(TruckTest, BrakeLampsLightWhenBrakingAndReversingLampsInReverse) {
    for (const char* tmpl : kTemplates) {
        SCOPED_TRACE(tmpl);
        ASSERT_TRUE(load_truck(tmpl));
        auto lamps = [&](const char* prefix) {
            std::set<std::string> looks;
            int n = 0;
            for (MeshRenderer* mr : obj("/Truck/Model").get_components_in_children<MeshRenderer>())
                if (mr->object().name().rfind(prefix, 0) == 0) looks.insert(mr->material.name), ++n;
            return std::make_pair(n, looks);
        };
        using Looks = std::set<std::string>;
        run(1.0f);
        drive_up_to(20);
        EXPECT_EQ(lamps("Taillight"), std::make_pair(2, Looks{"lamp_tail"}));
        EXPECT_EQ(lamps("Reversing"), std::make_pair(2, Looks{"lamp_reverse_off"}));
        truck().set_input(-1, 0, 0);  // reverse while rolling forward: the brakes
        run(0.2f);
        EXPECT_EQ(lamps("Taillight").second, Looks{"lamp_brake"});
        EXPECT_EQ(lamps("Reversing").second, Looks{"lamp_reverse_off"});
        run(8.0f);
        ASSERT_LT(truck().speed(), -3.0f);
        EXPECT_EQ(lamps("Taillight").second, Looks{"lamp_tail"});
        EXPECT_EQ(lamps("Reversing").second, Looks{"lamp_reverse"});
        truck().set_input(0, 0, 1);
        run(0.2f);
        EXPECT_EQ(lamps("Taillight").second, Looks{"lamp_brake"});
    }
}

// A model with no physics (the ghost) turns its wheels by the distance it rolls, steers its front
// wheels into the curve it follows (the rear ones never), and shows braking and backing on its lamps.
TEST_F(TruckTest, AModelMovedByItsPosesTurnsAndSteersItsWheelsAndLightsItsLamps) {
    ASSERT_TRUE(load(R"({"name": "Van", "template": "LightVan"})", ROADVANE_SOURCE_ASSETS,
                     R"("include": ["templates/truck_models.json"], )"));
    engine->frame();
    SceneObject& van = obj("/Van");
    MotionWheels w;
    w.attach(van);
    ASSERT_EQ(w.wheel_count(), 4);
    SceneObject& front = obj("/Van/Wheel1L");
    SceneObject& rear = obj("/Van/Wheel2L");
    const Quat front_rest = front.transform().local_rotation(), rear_rest = rear.transform().local_rotation();
    // What a wheel's turn does to its top and to the way it rolls, seen in the model.
    auto top = [](SceneObject& o, Quat rest) { return o.transform().local_rotation() * glm::inverse(rest) * Vec3(0, 1, 0); };
    auto axle = [](SceneObject& o, Quat rest) { return o.transform().local_rotation() * glm::inverse(rest) * Vec3(1, 0, 0); };
    const Quat ahead{1, 0, 0, 0};
    // Straight on for 0.2 m: the tops roll forward by 0.2 / 0.35 rad, nothing steers.
    w.move({0, 0, 0}, ahead, {0, 0, 0.2f}, ahead, 1.0f / 60);
    EXPECT_NEAR(w.spin(0), 0.2f / 0.35f, 1e-3f);
    EXPECT_GT(top(rear, rear_rest).z, 0.4f);
    EXPECT_NEAR(axle(front, front_rest).z, 0.0f, 1e-4f);
    // A curve to the left (+X) at 10 m/s, then the same backwards.
    Vec3 p{0, 0, 0.2f};
    Quat q = ahead;
    for (int i = 0; i < 60; ++i) {
        const Quat next = glm::angleAxis(glm::radians(0.5f), Vec3(0, 1, 0)) * q;
        const Vec3 np = p + next * Vec3(0, 0, 10.0f / 60);
        w.move(p, q, np, next, 1.0f / 60);
        p = np, q = next;
    }
    EXPECT_GT(w.steer(), 0.05f);
    EXPECT_LT(axle(front, front_rest).z, -0.05f);  // turned to the left, the axle's outer end back
    EXPECT_NEAR(axle(rear, rear_rest).z, 0.0f, 1e-4f);
    auto lamp = [&](const char* path) { return comp<MeshRenderer>(path).material.name; };
    EXPECT_EQ(lamp("/Van/TaillightL"), "lamp_tail");
    // From 10 m/s to 5 m/s in a frame: the brakes; then rolling on at 5 m/s: none.
    w.move(p, q, p + q * Vec3(0, 0, 5.0f / 60), q, 1.0f / 60);
    EXPECT_EQ(lamp("/Van/TaillightR"), "lamp_brake");
    w.move(p, q, p + q * Vec3(0, 0, 5.0f / 60), q, 1.0f / 60);
    EXPECT_EQ(lamp("/Van/TaillightR"), "lamp_tail");
    EXPECT_EQ(lamp("/Van/ReversingL"), "lamp_reverse_off");
    for (int i = 0; i < 5; ++i) w.move(p, q, p - q * Vec3(0, 0, 2.0f / 60), q, 1.0f / 60);
    EXPECT_LT(w.speed(), -1.0f);
    EXPECT_EQ(lamp("/Van/ReversingL"), "lamp_reverse");
    EXPECT_LT(w.steer(), 0.05f) << "backing straight eases the wheels back";
    // A jump (a restart) is not a drive.
    const float spun = w.spin(0);
    w.move(p, q, p + Vec3(0, 0, 50), q, 1.0f / 60);
    EXPECT_EQ(w.spin(0), spun);
}

TEST_F(TruckTest, ChaseCameraFollowsButNeverLooksThroughABuilding) {
    ASSERT_TRUE(load_truck("TruckBox", R"(
        {"name": "Cam", "position": [0, 5, -30], "components": [{"type": "ChaseCamera", "target": "/Truck", "distance": 12, "height": 4}]})"));
    run(1.0f);
    const Vec3 open_view = pos("/Cam");
    // The truck stands at the origin facing +Z, so 12 behind and 4 up is z = -12 and y = 4. The
    // camera started at z = -30 and has had one second to get there.
    EXPECT_NEAR(open_view.z, -12.0f, 0.5f);
    EXPECT_NEAR(open_view.y, 4.0f, 0.5f);
    // A building right behind the truck: the camera comes in front of it.
    SceneObject& wall = engine->create_object("Wall");
    wall.transform().set_position(Vec3(0, 5, -8));
    // One metre thick around z = -8, so the wall's near face is at -7.5. The camera has to end up
    // on the truck's side of that face, although its set distance would put it at -12.
    wall.add_component<Collider>()->size = Vec3(20, 10, 1);
    run(1.0f);
    EXPECT_GT(pos("/Cam").z, -7.5f);
    auto* c = obj("/Cam").get_component<ChaseCamera>();
    // The scene gives the target as an object path; it resolves to that object's VehicleController
    // and is still held after the camera has moved in.
    EXPECT_EQ(c->target.get(), &truck());
}

// What stands behind the truck decides where the camera goes: a lamp post is looked past, a wall
// pulls the camera in front of it, and a wall at the truck's tail lifts the camera over the cab rather
// than into the truck's body. The end-of-level swing keeps out of the same wall.
TEST_F(TruckTest, TheCameraLooksPastPostsAndKeepsOutOfWallsAndTheTruck) {
    struct Case {
        const char* what;
        Vec3 at, size;          // the thing behind the truck
        float min_z, max_z;     // where the camera may stand along the truck's line
        float min_height;       // and how high at least
    } cases[] = {
        {"a lamp post halfway", {0, 3.5f, -6}, {0.3f, 7, 0.3f}, -12.5f, -11.5f, 3.5f},
        {"a wall halfway", {0, 5, -8}, {20, 10, 1}, -7.5f, -3.0f, 1.0f},
        {"a wall at the tail", {0, 5, -4.6f}, {20, 10, 1}, -4.0f, 1.0f, 4.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_TRUE(load_truck("TruckBox", R"(
            {"name": "Cam", "position": [0, 5, -30], "components": [{"type": "ChaseCamera", "target": "/Truck", "distance": 12, "height": 4}]},
            {"name": "Orbit", "components": [{"type": "OrbitCamera", "follow": "/Cam", "distance": 16, "height": 8}]})"));
        SceneObject& thing = engine->create_object("Thing");
        thing.transform().set_position(c.at);
        thing.add_component<Collider>()->size = c.size;
        enable_orbit(false);
        run(1.0f);
        const Vec3 cam = pos("/Cam");
        EXPECT_GE(cam.z, c.min_z);
        EXPECT_LE(cam.z, c.max_z);
        EXPECT_GE(cam.y, c.min_height);
        EXPECT_GT(glm::length(cam - pos("/Truck")), 4.0f) << "never inside the truck";
        // The swing: through a whole turn nothing solid stands between the camera and the truck.
        enable_orbit(true);
        const BodyId self = bridge->body_of(comp<RigidBody>("/Truck"));
        for (int i = 0; i < 60 * 26; ++i) {
            engine->frame();
            if (c.size.x > 1)
                ASSERT_FALSE(bridge->raycast(pos("/Orbit"), pos("/Truck") + Vec3(0, 1.5f, 0), kAllLayers, self))
                    << "frame " << i;
        }
    }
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
    // The truck must really have driven off, otherwise a camera that stayed put would show
    // nothing.
    ASSERT_GT(at.z, 10.0f);
    // Compared exactly, with no tolerance: while unwatched, nothing may write to the camera or to
    // the wheel.
    EXPECT_EQ(pos("/Cam"), cam);
    EXPECT_EQ(wheel.transform().local_rotation(), turned);

    engine->set_watched(true);
    // A single frame, so a camera that eased over from its old place would still be far from the
    // truck and fail the 0.3 m tolerance.
    engine->frame();
    EXPECT_NEAR(pos("/Cam").z, pos("/Truck").z - 12.0f, 0.3f);
    EXPECT_NEAR(pos("/Cam").y, pos("/Truck").y + 4.0f, 0.3f);
    EXPECT_LT(std::abs(glm::dot(wheel.transform().local_rotation(), turned)), 0.9999f);
    EXPECT_NEAR(wheel.transform().local_position().x, 0.88f, 0.05f);
}

TEST_F(TruckTest, ControllerWithoutABodySaysSoAndDoesNothing) {
    ASSERT_TRUE(load(R"({"name": "Cart", "components": [{"type": "VehicleController"}]})"));
    run(0.5f);
    // The message names the object by its path. The component stays in the scene, and its speed
    // can still be read as 0 without a body.
    EXPECT_TRUE(logged("/Cart: a VehicleController needs a non-kinematic RigidBody"));
    EXPECT_EQ(comp<VehicleController>("/Cart").speed(), 0.0f);
}

// No template and no model here: the four entries of wheel_positions alone decide how many wheels
// there are and where they sit on the box.
TEST_F(TruckTest, WheelLayoutFromFieldsDrivesAPlainBox) {
    ASSERT_TRUE(load(R"({"name": "Truck", "position": [0, 1, 0], "components": [
        {"type": "RigidBody", "mass": 1500, "center_of_mass": [0, -0.3, 0]}, {"type": "Collider", "size": [2, 1, 4]},
        {"type": "VehicleController", "max_engine_force": 6000, "wheel_radius": 0.4,
         "wheel_positions": [[0.9, -0.5, 1.4], [-0.9, -0.5, 1.4], [0.9, -0.5, -1.4], [-0.9, -0.5, -1.4]]}]})"));
    run(2.0f);
    EXPECT_EQ(truck().wheel_count(), 4);
    EXPECT_TRUE(all_wheels_down());
    // Tried for ten seconds at most. The result is not used, because the speed checked next
    // already tells whether it got there.
    drive_up_to(20, 10);
    EXPECT_GE(truck().speed(), 20.0f);
}


// A hit is felt through the controller's rumble, harder the faster the truck struck; the gentle knocks
// of driving are not, and a player who switched rumble off feels nothing.
TEST_F(TruckTest, HittingAWallRumblesByTheImpactUnlessSwitchedOff) {
    const std::string wall = R"({"name": "Wall", "position": [0, 1.5, 40],
        "components": [{"type": "Collider", "size": [20, 3, 1]}]})";
    for (bool rumble_on : {true, false}) {
        SCOPED_TRACE(rumble_on ? "rumble on" : "rumble off");
        ASSERT_TRUE(load_truck("TruckVan", wall));
        InputMapping mapping;
        mapping.set_rumble(rumble_on);
        keys_->set_mapping(&mapping);
        const size_t before = keys_->device().rumbles().size();
        run(1.0f);
        keys_->set_key("up", true);
        for (int i = 0; i < 60 * 20 && keys_->device().rumbles().size() == before; ++i) engine->frame();
        keys_->set_key("up", false);
        const auto& felt = keys_->device().rumbles();
        if (!rumble_on) {
            EXPECT_EQ(felt.size(), before);
            keys_->set_mapping(nullptr);
            continue;
        }
        ASSERT_GT(felt.size(), before) << "the van reached z=" << pos("/Truck").z;
        EXPECT_GT(pos("/Truck").z, 30.0f);  // at the wall, not on the way there
        EXPECT_GE(felt[before].low, 0.25f);
        EXPECT_GT(felt[before].ms, 150);
        keys_->set_mapping(nullptr);
    }
}

// A lamp post in the truck's way is knocked over, not driven into: the truck keeps most of its speed
// and the post tips over the way the truck went and lies there; a post beside its path still stands.
// The same drive knocks the post in the same step and leaves it lying to the bit.
TEST_F(TruckTest, ALampPostInTheWayIsKnockedOverAndTheTruckKeepsGoing) {
    auto post = [](const char* name, float x) {
        return fmt::format(R"({{"name": "{}", "position": [{}, 0, 90], "components": [
            {{"type": "MeshRenderer", "mesh": "cylinder", "size": [0.22, 7, 0.22], "offset": [0, 3.5, 0]}},
            {{"type": "KnockablePost", "radius": 0.15, "height": 7}}]}})",
                           name, x);
    };
    struct Drive {
        int knocked_frame = -1;
        float before = 0, after = 0;
        Quat lying{1, 0, 0, 0};
    };
    auto drive = [&] {
        Drive d;
        EXPECT_TRUE(load_truck("TruckVan", post("Lamp", 0.4f) + "," + post("Beside", 4.0f)));
        run(1.0f);
        truck().scripted = true;
        auto& lamp = comp<city::KnockablePost>("/Lamp");
        // Up to 40 km/h and held there until the lamp, then coasting on.
        for (int i = 0; i < 60 * 20 && pos("/Truck").z < 110; ++i) {
            const float kmh = truck().speed();
            truck().set_input(d.knocked_frame < 0 && kmh < 40 ? 1.0f : 0.0f, 0, 0);
            const float was = kmh;
            engine->frame();
            if (d.knocked_frame < 0 && lamp.knocked()) {
                d.knocked_frame = i;
                d.before = was;
                d.after = truck().speed();
            }
        }
        run(1.0f);
        d.lying = obj("/Lamp").transform().rotation();
        return d;
    };
    const Drive d = drive();
    ASSERT_GE(d.knocked_frame, 0) << "the van never reached the lamp";
    EXPECT_GT(d.before, 36.0f);
    EXPECT_GT(d.after, 25.0f);
    EXPECT_GT(d.after, d.before - 8.0f) << "a post costs a few km/h, not the truck's way";
    EXPECT_GT(pos("/Truck").z, 105.0f) << "the van kept going past it";
    const Vec3 top = d.lying * Vec3(0, 1, 0);
    EXPECT_LT(top.y, 0.2f) << "the post lies on the ground";
    EXPECT_GT(top.z, 0.9f) << "it fell the way the van was going";
    EXPECT_FALSE(comp<city::KnockablePost>("/Beside").knocked());
    EXPECT_NEAR(glm::dot(obj("/Beside").transform().rotation() * Vec3(0, 1, 0), Vec3(0, 1, 0)), 1.0f, 1e-6f);

    // A scene loaded again stands its posts up, and the same drive knocks the same one in the same step.
    TearDown();
    SetUp();
    const Drive again = drive();
    EXPECT_EQ(again.knocked_frame, d.knocked_frame);
    EXPECT_EQ(again.after, d.after);
    EXPECT_EQ(std::memcmp(&again.lying, &d.lying, sizeof(Quat)), 0);
}

}  // namespace
}  // namespace rv::test

namespace rv::test {
namespace {

// A sign stands on two legs with its board between them: a truck passing between the legs meets the
// board, so the sign falls (its foot is the line from leg to leg, not the two legs alone), and one
// standing beside the truck's path, its line along the way (its ends would reach the truck were
// it turned across), is left standing.
TEST_F(TruckTest, ASignIsKnockedOverWhereverTheTruckMeetsItsBoard) {
    auto sign = [](const char* name, float x, float z, float yaw) {
        return fmt::format(R"({{"name": "{}", "position": [{}, 0, {}], "rotation": [0, {}, 0], "components": [
            {{"type": "MeshRenderer", "mesh": "box", "size": [0.2, 2.5, 0.2], "offset": [-2.6, 1.25, 0]}},
            {{"type": "MeshRenderer", "mesh": "box", "size": [0.2, 2.5, 0.2], "offset": [2.6, 1.25, 0]}},
            {{"type": "MeshRenderer", "mesh": "box", "size": [6, 1.5, 0.15], "offset": [0, 3.25, 0]}},
            {{"type": "KnockablePost", "radius": 0.125, "height": 2.5, "half_width": 2.6}}]}})",
                           name, x, z, yaw);
    };
    ASSERT_TRUE(load_truck("TruckVan", sign("Across", 0, 90, 0) + "," + sign("Beside", 3.0f, 60, 90)));
    run(1.0f);
    truck().scripted = true;
    auto& across = comp<city::KnockablePost>("/Across");
    float before = 0, after = 0;
    for (int i = 0; i < 60 * 20 && pos("/Truck").z < 110; ++i) {
        const float kmh = truck().speed();
        truck().set_input(!across.knocked() && kmh < 40 ? 1.0f : 0.0f, 0, 0);
        engine->frame();
        if (across.knocked() && before == 0) before = kmh, after = truck().speed();
    }
    run(1.0f);
    ASSERT_TRUE(across.knocked()) << "the van passed between the legs and through the board";
    EXPECT_GT(after, before - 8.0f) << "a sign costs a few km/h, not the truck's way";
    EXPECT_GT(pos("/Truck").z, 105.0f);
    const Vec3 top = obj("/Across").transform().rotation() * Vec3(0, 1, 0);
    EXPECT_LT(top.y, 0.2f);
    EXPECT_GT(top.z, 0.9f) << "it fell the way the van was going";
    EXPECT_FALSE(comp<city::KnockablePost>("/Beside").knocked());
}

}  // namespace
}  // namespace rv::test
