// A vehicle's first steps follow from what it was given alone, not from what its memory held before it
// was made: a replay in another process builds the truck over other leftovers, and must drive as the
// recording did.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics_fixture.hpp"
#include "test_vehicle.hpp"

namespace rv::test {
namespace {

// Leaves `byte` in the stack below the caller, where the next calls' temporaries will lie.
[[gnu::noinline]] void scribble_stack(unsigned char byte) {
    volatile unsigned char junk[64 * 1024];
    std::memset(const_cast<unsigned char*>(junk), byte, sizeof junk);
    asm volatile("" : : "r"(junk) : "memory");
}

struct Trace {
    std::vector<float> numbers;
    void add(Vec3 v) { numbers.insert(numbers.end(), {v.x, v.y, v.z}); }
    void add(Quat q) { numbers.insert(numbers.end(), {q.x, q.y, q.z, q.w}); }
    bool operator==(const Trace& o) const {
        return numbers.size() == o.numbers.size() &&
               std::memcmp(numbers.data(), o.numbers.data(), numbers.size() * sizeof(float)) == 0;
    }
};

// Half a second of a parked truck pulling away on its rear wheels, while the idle front wheels roll
// against their rolling resistance, which they take from the load they last carried.
Trace pull_away(unsigned char leftover) {
    PhysicsLog log;
    std::unique_ptr<PhysicsWorld> world = make_bullet_world();
    BodyDesc g;
    g.type = BodyType::Static;
    g.position = Vec3(0, -0.5f, 0);
    world->create_collider(world->create_body(g), ColliderDesc::box(Vec3(100, 0.5f, 100)));
    VehicleRig rig = four_wheeler(Pose{Vec3(0, 1.2f, 0), {}});
    rig.body.center_of_mass.z = 0.6f;  // a loaded front: the wheels carry unequal loads from the start
    VehicleHandles truck;
    truck.body = world->create_body(rig.body);
    world->create_collider(truck.body, rig.chassis);
    scribble_stack(leftover);
    truck.vehicle = world->create_vehicle(truck.body, rig.vehicle);
    VehicleInput in;
    in.engine_force = 9000.0f;
    world->set_vehicle_input(truck.vehicle, in);
    Trace t;
    for (int i = 0; i < 30; ++i) {
        world->step(1.0f / 60.0f);
        const Pose p = world->pose(truck.body);
        t.add(p.position);
        t.add(p.rotation);
        t.add(world->linear_velocity(truck.body));
        t.add(world->angular_velocity(truck.body));
    }
    EXPECT_TRUE(log.errors.empty());
    return t;
}

TEST(VehicleStart, AVehiclesFirstStepsDoNotDependOnWhatItsMemoryHeldBefore) {
    const Trace clean = pull_away(0x00);
    ASSERT_FALSE(clean.numbers.empty());
    // A large load, a negative one and a NaN, as leftover bytes read as floats.
    for (unsigned char leftover : {0x4f, 0xc7, 0xff}) {
        SCOPED_TRACE(int(leftover));
        EXPECT_TRUE(pull_away(leftover) == clean);
    }
}

}  // namespace
}  // namespace rv::test
