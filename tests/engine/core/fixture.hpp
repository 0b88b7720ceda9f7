/*
 * Tests here load scene text into a fresh engine, run frames and compare what the fixture
 * components wrote down with the expected order. The components reach a test through the type
 * registry, which is filled once per process, while the engine, logs and problem lists belong to a
 * single test. The journal is shared by the whole process, so it is emptied in SetUp before a
 * test's engine exists.
 */
#pragma once
// A small engine on the null services with a few fixture component types that write down every hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/audio_components.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"
#include "engine/routine.hpp"
#include "engine/scene_loader.hpp"
#include "engine/ui/ui_components.hpp"

namespace rvtest {

// A function-local static, so recorders in different objects and scenes append to the same list in
// the order their hooks run.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

// Writes "<object>.<hook>" for every hook it gets.
class Recorder : public rv::Behaviour {
public:
    std::string label;
    int updates = 0;
    // An empty label falls back to the object's name: on object A, a recorder labelled "A2" writes
    // "A2.create" while an unlabelled one writes "A.create".
    void note(const std::string& h) { journal().push_back((label.empty() ? object().name() : label) + "." + h); }
    void on_create() override { note("create"); }
    void on_enable() override { note("enable"); }
    void on_start() override { note("start"); }
    // Updates are counted instead of journalled, so running extra frames does not change the
    // expected hook lists.
    void on_update() override { ++updates; }
    void on_disable() override { note("disable"); }
    void on_destroy() override { note("destroy"); }
    void on_trigger_enter(rv::Collider& c) override { note("enter:" + c.object().name()); }
    void on_trigger_exit(rv::Collider& c) override { note("exit:" + c.object().name()); }
    static void reflect(rv::TypeBuilder<Recorder>& t) { t.field("label", &Recorder::label); }
};

enum class Mode { Off = 0, Fast = 1, Slow = 2 };

struct Pair {
    std::string key;
    int value = 0;
    static void reflect(rv::RecordBuilder<Pair>& r) { r.field("key", &Pair::key).field("value", &Pair::value); }
};

// Carries one field of every kind the reflection knows.
class Everything : public rv::Behaviour {
public:
    bool flag = false;
    int count = 3;
    float ratio = 0.5f;
    std::string title = "t";
    rv::Vec3 where{0};
    rv::Color tint;
    rv::Rect box;
    Mode mode = Mode::Off;
    rv::Ref<rv::SceneObject> other;
    rv::Ref<Recorder> recorder;
    rv::MaterialRef material;
    std::vector<rv::Ref<rv::SceneObject>> list;
    std::vector<Pair> pairs;
    // Shared by the whole process and not reset in SetUp, so a value set in one test is still
    // there in the next one run in the same process.
    static int shared;
    int calls = 0;
    int last_arg = 0;
    void Poke() { ++calls; }
    void Take(int v) { last_arg = v; }
    void Named(const std::string& s) { title = s; }
    static void reflect(rv::TypeBuilder<Everything>& t) {
        t.field("flag", &Everything::flag).field("count", &Everything::count).field("ratio", &Everything::ratio);
        t.field("title", &Everything::title).field("where", &Everything::where).field("tint", &Everything::tint);
        t.field("box", &Everything::box).field("mode", &Everything::mode).field("other", &Everything::other);
        t.field("recorder", &Everything::recorder).field("material", &Everything::material);
        t.field("list", &Everything::list).field("pairs", &Everything::pairs);
        t.static_field("shared", &Everything::shared);
        t.op("Poke", &Everything::Poke).op("Take", &Everything::Take).op("Named", &Everything::Named);
    }
};
inline int Everything::shared = 0;

// Called before each engine test, so the flag keeps the process-wide registry from being given the
// same types twice.
inline void register_fixture_types() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& r = rv::type_registry();
    rv::register_engine_types(r);
    // Scene text uses these names for the value: "Slow" in a file sets Mode::Slow, and reading the
    // field back gives "Slow".
    r.enumeration<Mode>("Mode", {{"Off", 0}, {"Fast", 1}, {"Slow", 2}});
    r.record<Pair>("Pair");
    r.component<Recorder>("Test", "Recorder");
    r.component<Everything>("Test", "Everything");
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_fixture_types();
        journal().clear();
        // The observer captures this fixture, so it must be removed before the fixture dies. It is
        // set before the engine is made, so that messages from its construction are kept too.
        rv::set_log_observer([this](rv::LogLevel, std::string_view m) { logs.emplace_back(m); });
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        rv::EngineOptions o;
        o.assets_dir = RV_TEST_ASSETS;
        engine = std::make_unique<rv::Engine>(o);
    }
    void TearDown() override {
        // The engine goes first, while the observer is still in place, so hooks and messages from
        // its teardown find the fixture alive.
        engine.reset();
        rv::set_log_observer({});
        rv::set_log_sink({});
    }
    // Loads scene text as the active scene, hooks run as at a scene load.
    bool load(const std::string& text) {
        // Refused text gives a null description: activate_scene is then skipped, load returns
        // false and the reasons are in problems.
        auto d = rv::parse_scene_text(text, "test.json", "Test", 1, &problems);
        return d && engine->activate_scene(d);
    }
    std::unique_ptr<rv::Engine> engine;
    std::vector<std::string> logs;
    std::vector<std::string> problems;
};

}  // namespace rvtest
