/*
 * Each test gets its own engine and bridge from SetUp, loads a scene with load, steps frames with
 * run, then checks the outcome through obj, comp, pos and logged. Log lines above or below Info
 * gather in problems through the observer, while ContactLog components keep the physics callbacks
 * as strings in call order. The type registry is shared by the tests and filled once.
 */
#pragma once
// An engine with the physics bridge on a real Bullet world, fed small scenes as text: a 200 m ground
// slab whose top is y = 0, a fixed 1/60 s frame, the log captured, and a component that writes down
// the trigger and collision calls it hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_components.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv::test {

class ContactLog : public Behaviour {
  public:
    std::vector<std::string> calls;  // "enter:Other", "exit:Other", "hit:Other"
    // Grows only with "hit:" entries, so index i belongs to the i-th hit and not to calls[i].
    std::vector<float> impact_speeds;
    void on_trigger_enter(Collider& c) override { calls.push_back("enter:" + c.object().name()); }
    void on_trigger_exit(Collider& c) override { calls.push_back("exit:" + c.object().name()); }
    void on_collision_enter(const Collision& c) override {
        calls.push_back("hit:" + c.other->object().name());
        impact_speeds.push_back(c.impact_speed);
    }
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    static void reflect(TypeBuilder<ContactLog>& t) {}
};

// The static flag turns every call after the first into a no-op, so a `more` passed later is not
// run.
inline void register_bridge_test_types(const std::function<void(TypeRegistry&)>& more = {}) {
    static bool done = false;
    if (done) return;
    done = true;
    register_engine_types(type_registry());
    type_registry().component<ContactLog>("Test", "ContactLog");
    if (more) more(type_registry());
}

class BridgeTest : public ::testing::Test {
  protected:
    static constexpr const char* kGround =
        R"({"name": "Ground", "position": [0, -0.5, 0],
            "components": [{"type": "Collider", "size": [200, 1, 200]}]})";

    void SetUp() override {
        register_bridge_test_types();
        // Set before the engine exists so that complaints made while it is built are caught too.
        // The lambda holds `this`, so TearDown must replace it before the fixture dies.
        set_log_observer([this](LogLevel level, std::string_view m) {
            if (level != LogLevel::Info) problems.emplace_back(m);
        });
        set_log_sink([](LogLevel, std::string_view) {});
        EngineOptions o;
        engine = std::make_unique<Engine>(o);
        bridge = std::make_unique<PhysicsBridge>(*engine, make_bullet_world());
        // A test may leave the scale at 0, which would freeze the next one.
        set_time_scale(1);
    }
    void TearDown() override {
        // The bridge was built on the engine, so it goes first. A test may have reset it already;
        // a second reset does nothing.
        bridge.reset();
        engine.reset();
        set_log_observer({});
        set_log_sink({});
    }
    // The objects (a JSON list's contents) after the ground, as the active scene.
    bool load(const std::string& objects, const std::filesystem::path& include_dir = {},
              const std::string& includes = "") {
        // `includes` lands right before "objects", so unless empty it must end with its own comma.
        std::string text = "{" + includes + "\"objects\": [" + std::string(kGround) +
                           (objects.empty() ? "" : ", " + objects) + "]}";
        std::vector<std::string> errors;
        auto d = parse_scene_text(text, "test.json", "Test", 1, &errors, include_dir);
        for (auto& e : errors) ADD_FAILURE() << e;
        return d && engine->activate_scene(d);
    }
    void run(float seconds) {
        // Adding a half rounds to the nearest frame: 0.2 s gives 12, even if the product falls
        // just under.
        int n = int(seconds * 60 + 0.5f);
        for (int i = 0; i < n; ++i) engine->frame(1.0f / 60.0f);
    }
    SceneObject& obj(const std::string& path) {
        SceneObject* o = engine->find(path);
        // ASSERT macros need a void function, so a missing path is only recorded here; callers
        // must name an object that exists.
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    template <typename T>
    T& comp(const std::string& path) {
        T* c = obj(path).get_component<T>();
        EXPECT_NE(c, nullptr) << path;
        return *c;
    }
    Vec3 pos(const std::string& path) { return obj(path).transform().position(); }
    bool logged(const std::string& text) const {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<PhysicsBridge> bridge;
    std::vector<std::string> problems;
};

// For a unit quaternion up.y is the cosine of the lean. Rounding can push it past 1, where acos
// gives NaN, hence the clamp.
inline float tilt_degrees(Quat q) {
    const Vec3 up = q * Vec3(0, 1, 0);
    return glm::degrees(std::acos(std::clamp(up.y, -1.0f, 1.0f)));
}

// 0 faces +z and 90 faces +x.
inline float heading_degrees(Quat q) {
    const Vec3 f = q * Vec3(0, 0, 1);
    return glm::degrees(std::atan2(f.x, f.z));
}

}  // namespace rv::test
