#pragma once
// The world props on a bare engine with the null services: small scenes given as text, a fixed 1/60 s
// frame, trigger calls dispatched as the physics would, and the console captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/type_list.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/engine.hpp"
#include "engine/gui.hpp"
#include "engine/log.hpp"
#include "engine/scene_loader.hpp"
#include "engine/time.hpp"

namespace rvtest {

class PropsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rv::register_all_types();
        rv::set_log_observer([this](rv::LogLevel, std::string_view m) { logs.emplace_back(m); });
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        fresh();
    }
    // A new engine with nothing loaded, for the next case of a table.
    void fresh() {
        engine.reset();
        rv::set_time_scale(1);
        engine = std::make_unique<rv::Engine>(rv::EngineOptions{});
        logs.clear();
    }
    void TearDown() override {
        engine.reset();
        rv::set_time_scale(1);
        rv::set_log_observer({});
        rv::set_log_sink({});
    }
    // The objects of a scene file's "objects" list, loaded as the active scene.
    void load(const std::string& objects) {
        std::vector<std::string> problems;
        auto d = rv::parse_scene_text("{\"objects\": [" + objects + "]}", "props.json", "Props", 1, &problems);
        for (auto& p : problems) ADD_FAILURE() << p;
        ASSERT_TRUE(d && engine->activate_scene(d));
    }
    void frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine->frame(dt);
    }
    void seconds(float s) { frames(int(s * 60 + 0.5f)); }
    rv::SceneObject& obj(const std::string& path) {
        rv::SceneObject* o = engine->find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    template <typename T>
    T& comp(const std::string& path) {
        T* c = obj(path).get_component<T>();
        if (!c) throw std::runtime_error("no such component on " + path);
        return *c;
    }
    // What the physics does when the collider of `other` enters or leaves the volume on `zone`.
    void trigger(const std::string& zone, const std::string& other, bool enter = true) {
        rv::SceneObject& z = obj(zone);
        rv::SceneObject& o = obj(other);
        rv::Collider* zc = z.get_component<rv::Collider>();
        rv::Collider* oc = o.get_component<rv::Collider>();
        if (!zc || !oc) throw std::runtime_error("a trigger needs a collider on " + zone + " and " + other);
        engine->dispatch_trigger(*zc, *oc, enter);
    }
    const rv::GuiElement* drawn(const std::string& text) const {
        for (const rv::GuiElement& e : rv::gui().last_frame_repaint())
            if (e.text == text) return &e;
        return nullptr;
    }
    bool logged(const std::string& part) const {
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    std::unique_ptr<rv::Engine> engine;
    std::vector<std::string> logs;
};

}  // namespace rvtest
