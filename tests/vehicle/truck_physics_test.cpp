// The raycast truck on a flat ground: settling, throttle, steering, brakes, coasting, a turn at
// 60 km/h, trigger volumes on the road, freezing and walls at speed.
#include <cmath>
#include <cstring>
#include <memory>

#include "vehicle/truck_defaults.hpp"
#include "physics_fixture.hpp"

namespace rv::test {
namespace {

// Drives one truck in a bare physics world, with no controller or input device between the test
// and the vehicle. SetUp drops the truck and lets it settle, so a test body starts from a parked
// truck near the origin, facing +Z. Tests then set a VehicleInput (engine force, brake, steering
// in radians, handbrake), step the world and read back the body's pose, the speed or the wheel
// states. The input stays in force across steps until it is set again, so a change of driving
// phase needs a new one.
class VehicleTest : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        tuning = default_truck(Pose{Vec3(0, 2.0f, 0), {}});
        truck = spawn_truck(*world, tuning);
        // A handle of 0 means no vehicle was made; the fatal check here keeps the test body from
        // running on it.
        ASSERT_NE(truck.vehicle, 0u);
        run(2.0f);  // settle on the suspension
    }

    void drive(float seconds, VehicleInput in) {
        world->set_vehicle_input(truck.vehicle, in);
        run(seconds);
    }
    // Full throttle until the speed is reached (or the time runs out).
    void reach(float kmh, float steering = 0.0f) {
        // Gives up after 1800 steps without failing, so a test that depends on the speed has to
        // check it. The last full-throttle input is still set on return, and the caller must
        // replace it to coast or brake. If the truck is already fast enough, no input is set at
        // all.
        for (int i = 0; i < 60 * 30 && speed() < kmh; ++i) {
            world->set_vehicle_input(truck.vehicle,
                                     VehicleInput{tuning.max_engine_force, 0, steering, false});
            run(kDt);
        }
    }
    float speed() const { return world->vehicle_speed_kmh(truck.vehicle); }
    int wheels_down() const {
        int n = 0;
        for (int i = 0; i < world->wheel_count(truck.vehicle); ++i)
            n += world->wheel_state(truck.vehicle, i).in_contact ? 1 : 0;
        return n;
    }

    // Kept after spawning so that tests can scale their inputs to this truck's own limits and
    // compare wheel poses with its mount points and radii.
    TruckTuning tuning;
    TruckHandles truck;
};

TEST_F(VehicleTest, SettlesOnAllWheelsAndStaysStill) {
    EXPECT_EQ(wheels_down(), 4);
    // Taken after SetUp has settled the truck, so the 1 cm limit below measures creep on the
    // suspension, not the drop.
    const Pose settled = world->pose(truck.body);
    EXPECT_LT(up_tilt_degrees(settled.rotation), 0.5f);
    run(4.0f);
    EXPECT_LT(glm::distance(world->pose(truck.body).position, settled.position), 0.01f);
    EXPECT_LT(std::fabs(speed()), 0.05f);
    EXPECT_TRUE(world->is_sleeping(truck.body));
    EXPECT_EQ(wheels_down(), 4) << "a sleeping truck keeps its wheel contacts";
}

TEST_F(VehicleTest, EngineForceDrivesForwardAndNegativeForceBackwards) {
    drive(5.0f, VehicleInput{tuning.max_engine_force, 0, 0, false});
    EXPECT_GT(speed(), 30.0f);
    EXPECT_GT(world->pose(truck.body).position.z, 15.0f);
    EXPECT_NEAR(world->pose(truck.body).position.x, 0.0f, 0.5f) << "drives straight";
    // Brakes off the forward speed first, so the three seconds of negative force are spent
    // reversing rather than slowing down.
    drive(4.0f, VehicleInput{0, tuning.max_brake, 0, false});
    drive(3.0f, VehicleInput{-tuning.max_engine_force, 0, 0, false});
    EXPECT_LT(speed(), -10.0f);
}

TEST_F(VehicleTest, PositiveSteeringTurnsTheHeadingTowardsPositiveYaw) {
    reach(30.0f);
    const float before = heading_degrees(world->pose(truck.body).rotation);
    // Steering of 0.3 rad is about 17 degrees at the front wheels; the reduced throttle keeps the
    // truck moving without a hard launch into the turn.
    drive(2.0f, VehicleInput{tuning.max_engine_force * 0.3f, 0, 0.3f, false});
    const float turned = heading_degrees(world->pose(truck.body).rotation) - before;
    EXPECT_GT(turned, 20.0f);
    EXPECT_EQ(wheels_down(), 4);
}

TEST_F(VehicleTest, BrakesToAStopAndStaysStopped) {
    reach(50.0f);
    drive(4.0f, VehicleInput{0, tuning.max_brake, 0, false});
    EXPECT_LT(std::fabs(speed()), 0.5f);
    const Vec3 stopped = world->pose(truck.body).position;
    // The brake is held for two more seconds to show that a stopped truck neither creeps nor gets
    // pushed backwards by its own brakes.
    drive(2.0f, VehicleInput{0, tuning.max_brake, 0, false});
    EXPECT_LT(glm::distance(world->pose(truck.body).position, stopped), 0.05f);
}

TEST_F(VehicleTest, WithoutThrottleItKeepsRollingThenComesToAHalt) {
    reach(40.0f);
    drive(1.0f, VehicleInput{});
    EXPECT_GT(speed(), 34.0f) << "coasting is not braking";
    // The empty input from the line before still applies, so rolling resistance alone has to bring
    // the truck to a halt.
    run(60.0f);
    EXPECT_LT(std::fabs(speed()), 0.5f);
}

TEST_F(VehicleTest, HandbrakeStopsItToo) {
    reach(30.0f);
    // The brake force is zero, so the handbrake flag alone has to stop the truck.
    drive(5.0f, VehicleInput{0, 0, 0, true});
    EXPECT_LT(std::fabs(speed()), 0.5f);
}

TEST_F(VehicleTest, StaysUprightThroughA60KmhTurn) {
    reach(60.0f);
    float worst_tilt = 0;
    int fewest_wheels = 4;
    const float before = heading_degrees(world->pose(truck.body).rotation);
    for (int i = 0; i < 60 * 3; ++i) {
        // A simple on-off throttle holds the speed near 60 km/h: full force below it, none at or
        // above it. Without it the truck would slow in the turn and the tilt check would become
        // easier.
        const float hold = speed() < 60.0f ? tuning.max_engine_force : 0.0f;
        world->set_vehicle_input(truck.vehicle, VehicleInput{hold, 0, 0.12f, false});
        run(kDt);
        // Tilt and contacts are sampled after each step, because a lean or a lifted wheel in
        // mid-turn could be gone by the end.
        worst_tilt = std::max(worst_tilt, up_tilt_degrees(world->pose(truck.body).rotation));
        fewest_wheels = std::min(fewest_wheels, wheels_down());
    }
    EXPECT_LT(worst_tilt, 10.0f);
    EXPECT_GE(fewest_wheels, 3);
    EXPECT_GT(speed(), 45.0f);
    EXPECT_GT(std::fabs(heading_degrees(world->pose(truck.body).rotation) - before), 30.0f);
}

TEST_F(VehicleTest, DrivingThroughATriggerKeepsTheWheelsDownAndReportsEnterAndExit) {
    // A zone over the whole road, ground included, the way level end zones are placed.
    const ColliderId zone = trigger_volume(Vec3(0, 2.5f, 40), Vec3(8, 3, 5));
    reach(30.0f);
    world->set_vehicle_input(truck.vehicle, VehicleInput{tuning.max_engine_force * 0.3f, 0, 0, false});
    int inside_steps = 0, airborne_steps = 0;
    // Running on to z = 70 takes the whole truck clear of the zone, which the exit event needs;
    // the step limit ends the loop if the truck stalls.
    for (int i = 0; i < 60 * 8 && world->pose(truck.body).position.z < 70; ++i) {
        run(kDt);
        if (std::fabs(world->pose(truck.body).position.z - 40) < 5) {
            ++inside_steps;
            airborne_steps += wheels_down() == 4 ? 0 : 1;
        }
    }
    // Guards the next check, which would pass with nothing tested if the truck never got inside.
    EXPECT_GT(inside_steps, 20);
    EXPECT_EQ(airborne_steps, 0);
    EXPECT_EQ(count(PhysicsEventType::TriggerEnter, zone, truck.chassis), 1);
    EXPECT_EQ(count(PhysicsEventType::TriggerExit, zone, truck.chassis), 1);
    EXPECT_GT(speed(), 25.0f) << "the zone does not slow it";
}

TEST_F(VehicleTest, FrozenTruckIgnoresFullThrottle) {
    world->set<BodyParam::Freeze>(truck.body, kFreezeAll);
    const Pose held = world->pose(truck.body);
    drive(2.0f, VehicleInput{tuning.max_engine_force, 0, 0.4f, false});
    EXPECT_LT(glm::distance(world->pose(truck.body).position, held.position), 1e-3f);
    // The absolute value is needed because q and -q are the same rotation. A dot of 0.99999 allows
    // about half a degree of turn.
    EXPECT_GT(std::fabs(glm::dot(world->pose(truck.body).rotation, held.rotation)), 0.99999f);
    EXPECT_LT(std::fabs(speed()), 0.01f);
}

TEST_F(VehicleTest, DoesNotTunnelThroughAThinWallAtFullSpeed) {
    BodyDesc wd;
    wd.type = BodyType::Static;
    wd.position = Vec3(0, 0.6f, 400);
    const BodyId wall = world->create_body(wd);
    // These are half extents, so the wall is only 0.2 m thick. At 100 km/h, or 27.8 m/s, a truck
    // stepped sixty times a second moves about 0.46 m per step, enough to jump the wall between
    // two steps.
    world->create_collider(wall, ColliderDesc::box(Vec3(10, 0.6f, 0.1f)));
    reach(100.0f);
    ASSERT_GT(speed(), 99.0f);
    // The truck must reach its speed well short of the wall, or the final position would say
    // nothing about an impact at full speed.
    ASSERT_LT(world->pose(truck.body).position.z, 380.0f);
    drive(6.0f, VehicleInput{tuning.max_engine_force, 0, 0, false});
    EXPECT_LT(world->pose(truck.body).position.z, 400.0f);
}

TEST_F(VehicleTest, WheelPosesSitUnderTheChassisAndTurnWithSteering) {
    const Pose chassis = world->pose(truck.body);
    for (int i = 0; i < 4; ++i) {
        const WheelState w = world->wheel_state(truck.vehicle, i);
        // Moves the mount from chassis space to world space. The parked chassis is level, so the
        // wheel hangs straight below and shares the mount's x and z.
        const Vec3 connection =
            chassis.position + chassis.rotation * tuning.vehicle.wheels[i].connection_point;
        EXPECT_NEAR(w.pose.position.x, connection.x, 0.01f);
        EXPECT_NEAR(w.pose.position.z, connection.z, 0.01f);
        EXPECT_LT(w.pose.position.y, connection.y);
        EXPECT_NEAR(w.pose.position.y, tuning.vehicle.wheels[i].radius, 0.05f) << "the tyre touches the road";
    }
    // No engine force, so the truck stays put and only the steering changes; the axles can then be
    // compared with the world's X axis.
    drive(0.1f, VehicleInput{0, 0, 0.4f, false});
    const Vec3 front_axle = world->wheel_state(truck.vehicle, 0).pose.rotation * Vec3(1, 0, 0);
    const Vec3 rear_axle = world->wheel_state(truck.vehicle, 2).pose.rotation * Vec3(1, 0, 0);
    EXPECT_NEAR(std::fabs(rear_axle.x), 1.0f, 0.01f);
    // An unsteered axle lies along X, so the arc cosine of its x part is the steering angle: 0.4
    // rad is 22.9 degrees.
    EXPECT_NEAR(glm::degrees(std::acos(std::fabs(front_axle.x))), 22.9f, 1.5f);
}

// Asked again after the truck was set somewhere else by hand, with no step between, the wheels are
// drawn under the chassis where it stands now, not where they were last asked for.
TEST_F(VehicleTest, WheelPosesFollowAChassisSetElsewhereAtOnce) {
    const Pose poses[] = {{Vec3(5, 2, 3), glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0))},
                          {Vec3(-20, 4, 7), glm::angleAxis(glm::radians(-30.0f), Vec3(0, 1, 0))}};
    for (const Pose& to : poses) {
        // The results are dropped on purpose: reading the wheels first means that a pose
        // remembered from the old place would show up after the move.
        for (int i = 0; i < 4; ++i) world->wheel_state(truck.vehicle, i);
        world->set_pose(truck.body, to);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Vec3 connection = to.position + to.rotation * tuning.vehicle.wheels[i].connection_point;
            const WheelState w = world->wheel_state(truck.vehicle, i);
            // Both poses turn about the vertical only, so x and z match the mount whatever the
            // suspension length; the height is left unchecked.
            EXPECT_NEAR(w.pose.position.x, connection.x, 0.01f);
            EXPECT_NEAR(w.pose.position.z, connection.z, 0.01f);
            EXPECT_NEAR(glm::dot(w.pose.rotation * Vec3(1, 0, 0), to.rotation * Vec3(1, 0, 0)), 1.0f, 1e-3f);
        }
    }
}

// The wheel centres alone (what the autopilot reads every frame) are the drawing poses' centres to the
// bit, asked before or after the poses, while the truck drives, steers, spins its wheels and is set
// elsewhere by hand; asking leaves the wheels' ground contact as it was.
TEST_F(VehicleTest, WheelCentresAloneAreThePosesCentresToTheBit) {
    // Compares bytes rather than values, so even 0 and -0 count as different.
    auto same = [](Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
    float top = 0;
    for (int step = 0; step < 240; ++step) {
        world->set_vehicle_input(truck.vehicle,
                                 VehicleInput{tuning.max_engine_force, 0, step < 120 ? 0.4f : -0.3f, false});
        run(kDt);
        top = std::max(top, speed());
        // The jump comes after the step and before the reads, so the wheels are asked for at a
        // place the simulation has not stepped yet.
        if (step == 180) world->set_pose(truck.body, {Vec3(5, 2.5f, 3), glm::angleAxis(1.0f, Vec3(0, 1, 0))});
        // Counted before the reads and again after them, to show that asking for positions does
        // not change the contacts.
        const int down = wheels_down();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", wheel " << i);
            // Asked once before wheel_state and once after, so the answer cannot depend on which
            // call comes first.
            const Vec3 first = world->wheel_position(truck.vehicle, i);
            const WheelState w = world->wheel_state(truck.vehicle, i);
            EXPECT_TRUE(same(first, w.pose.position));
            EXPECT_TRUE(same(world->wheel_position(truck.vehicle, i), w.pose.position));
        }
        EXPECT_EQ(wheels_down(), down);
    }
    EXPECT_GT(top, 20.0f) << "the wheels spun";
}

// A 0.3 m plate slid under the parked truck: the wheels stand on a solid box or a mesh and lift the
// truck by its thickness, and look through a trigger and through a layer the chassis does not meet.
TEST_F(VehicleTest, WheelsStandOnSolidPlatesAndLookThroughTriggersAndOtherLayers) {
    enum class Plate { Box, Mesh, Trigger, OtherLayer };
    struct Case {
        const char* name;
        Plate plate;
        float lift;  // m the truck rises
    };
    const Case cases[] = {{"solid box", Plate::Box, 0.3f},
                          {"mesh", Plate::Mesh, 0.3f},
                          {"trigger", Plate::Trigger, 0.0f},
                          {"layer the chassis does not meet", Plate::OtherLayer, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the world for each case; otherwise earlier plates and the disabled layer pair
        // would carry over into the next one.
        TearDown();
        SetUp();
        const float before = world->pose(truck.body).position.y;
        BodyDesc d;
        d.type = BodyType::Static;
        // Centred at 0.15 m with a half height of 0.15 m, the box fills y from 0 to 0.3, so its
        // top is the expected lift.
        d.position = Vec3(0, 0.15f, 0);
        const BodyId plate = world->create_body(d);
        ColliderDesc cd = ColliderDesc::box(Vec3(8, 0.15f, 8));
        if (c.plate == Plate::Mesh) {
            auto mesh = std::make_shared<TriangleMesh>();
            // The mesh is only the top face: local y 0.15 plus the body's 0.15 puts it at 0.3 m,
            // level with the box's top. The index order makes both triangle normals point up.
            mesh->vertices = {{-8, 0.15f, -8}, {8, 0.15f, -8}, {8, 0.15f, 8}, {-8, 0.15f, 8}};
            mesh->indices = {0, 2, 1, 0, 3, 2};
            cd = ColliderDesc::triangle_mesh(mesh);
        }
        // Set after the shape is chosen, because the mesh case replaces the whole description.
        cd.is_trigger = c.plate == Plate::Trigger;
        if (c.plate == Plate::OtherLayer) {
            cd.layer = 5;
            world->set_layer_collision(0, 5, false);
        }
        ASSERT_NE(world->create_collider(plate, cd), 0u);
        // Woken as a player's throttle would, but held by the brake.
        world->set_vehicle_input(truck.vehicle, VehicleInput{0, 5000, 0, false});
        run(2.0f);
        EXPECT_NEAR(world->pose(truck.body).position.y - before, c.lift, 0.03f);
        // Holds in every case: where the plate is looked through, the wheels still rest on the
        // ground beneath it.
        EXPECT_EQ(wheels_down(), 4);
    }
}

}  // namespace
}  // namespace rv::test
