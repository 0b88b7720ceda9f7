/*
 * Tests drive a PhysicsWorld directly, with no engine or components in between. SetUp builds the
 * ground, the helpers add bodies and hand back ids, and run steps the world and gathers its
 * events. Those events add up over the whole test for the count methods to read. PhysicsLog also
 * works alone, for tests that make their own world.
 */
#pragma once
// Small Bullet worlds for the physics tests: a 2 km ground slab whose top is y = 0, a fixed 1/60 s
// clock, and the log captured so tests can check what was reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.hpp"
#include "engine/physics/physics_world.hpp"

namespace rv::test {

// The sink holds `this`, so the object must stay where it was built and not be copied. The
// destructor installs an empty sink rather than the one before, so captures do not nest.
struct PhysicsLog {
    std::vector<std::string> warnings, errors;
    PhysicsLog() {
        set_log_sink([this](LogLevel level, std::string_view m) {
            if (level == LogLevel::Warning) warnings.emplace_back(m);
            if (level == LogLevel::Error) errors.emplace_back(m);
        });
    }
    ~PhysicsLog() { set_log_sink({}); }
    bool mentions(const std::string& text) const {
        auto has = [&](const std::string& line) { return line.find(text) != std::string::npos; };
        return std::any_of(warnings.begin(), warnings.end(), has) ||
               std::any_of(errors.begin(), errors.end(), has);
    }
};

class PhysicsTest : public ::testing::Test {
  protected:
    static constexpr float kDt = 1.0f / 60.0f;

    void SetUp() override {
        world = make_bullet_world();
        BodyDesc g;
        g.type = BodyType::Static;
        ground = world->create_body(g);
        // Sizes are half extents: the slab is 2000 by 1 by 2000 m, and centred on the origin its
        // top would be at y = 0.5.
        ground_collider = world->create_collider(ground, ColliderDesc::box(Vec3(1000, 0.5f, 1000)));
        // Lower the slab so that its top face is y = 0.
        world->set_pose(ground, Pose{Vec3(0, -0.5f, 0), {}});
    }

    // A dynamic box with one collider; returns the body, the collider through *collider.
    BodyId box(Vec3 position, Vec3 half = Vec3(0.5f), float mass = 1.0f, ColliderId* collider = nullptr,
               int layer = 0) {
        BodyDesc d;
        d.mass = mass;
        d.position = position;
        const BodyId b = world->create_body(d);
        ColliderDesc c = ColliderDesc::box(half);
        c.layer = layer;
        const ColliderId id = world->create_collider(b, c);
        // Callers that need only the body leave the pointer null.
        if (collider) *collider = id;
        return b;
    }

    // A static trigger box; returns its collider.
    ColliderId trigger_volume(Vec3 center, Vec3 half, int layer = 0) {
        BodyDesc d;
        d.type = BodyType::Static;
        d.position = center;
        const BodyId b = world->create_body(d);
        ColliderDesc c = ColliderDesc::box(half);
        c.is_trigger = true;
        c.layer = layer;
        // The body's id is not returned, but collider_body can find it from the collider.
        return world->create_collider(b, c);
    }

    void run(float seconds) {
        // The cast cuts off decimals, so the added half makes 2 s exactly 120 steps.
        const int steps = static_cast<int>(seconds / kDt + 0.5f);
        for (int i = 0; i < steps; ++i) {
            world->step(kDt);
            // Taken after each step, so the list stays in step order.
            auto e = world->take_events();
            events.insert(events.end(), e.begin(), e.end());
        }
    }

    // Matches the pair either way round, so a test need not know which side the world reports as
    // a.
    int count(PhysicsEventType type, ColliderId a, ColliderId b) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const PhysicsEvent& e) {
            return e.type == type && ((e.a == a && e.b == b) || (e.a == b && e.b == a));
        }));
    }
    int count(PhysicsEventType type) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const PhysicsEvent& e) { return e.type == type; }));
    }
    // Fetches waiting events without stepping; run would get them only after another step.
    void drain() {
        auto e = world->take_events();
        events.insert(events.end(), e.begin(), e.end());
    }

    // Declared before the world so that it outlives it and hears its shutdown messages.
    PhysicsLog log;
    std::unique_ptr<PhysicsWorld> world;
    BodyId ground = 0;
    ColliderId ground_collider = 0;
    std::vector<PhysicsEvent> events;
};

// Turning about the vertical leaves this at 0; a 30 degree roll gives up.y = 0.866 and so 30.
inline float up_tilt_degrees(Quat q) {
    const Vec3 up = q * Vec3(0, 1, 0);
    return glm::degrees(std::acos(std::clamp(up.y, -1.0f, 1.0f)));
}

// The result lies between -180 and 180, so headings near -z can jump between the two ends.
inline float heading_degrees(Quat q) {
    const Vec3 f = q * Vec3(0, 0, 1);
    return glm::degrees(std::atan2(f.x, f.z));
}

}  // namespace rv::test
