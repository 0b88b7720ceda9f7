#pragma once
// The real game (shipped assets) booted as a player's start does, then taken into the gameplay scene
// with a chosen level, with every console and trace line captured and the keys under the test's
// control. All tests of the binary share one data directory so the navigation mesh is baked once;
// each test starts from empty preferences and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime.hpp"
#include "engine/audio/audio_components.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/statics.hpp"
#include "engine/time.hpp"
#include "services/options_store.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "mission/trigger_level_end.hpp"
#include "services/game_container.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "vehicle/vehicle_settings.hpp"
#include "services/game_service_set.hpp"

namespace rvtest {

namespace fs = std::filesystem;
using rv::Managers::GameManagerMaster;
using rv::Managers::LevelManager;
using rv::Managers::TriggerLevelEnd;

class MissionTest : public ::testing::Test {
  public:
    static fs::path shared_dir() {
        // Made on first use and removed when the test process ends.
        struct Dir {
            fs::path path;
            Dir() {
                std::string tmpl = (fs::temp_directory_path() / "rv-mission-XXXXXX").string();
                path = mkdtemp(tmpl.data());
            }
            ~Dir() {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
        };
        static Dir dir;
        return dir.path;
    }
    MissionTest() {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        rv::set_log_observer([this](rv::LogLevel, std::string_view m) { logs.emplace_back(m); });
        rv::set_trace_observer([this](std::string_view t) { traces.emplace_back(t); });
        std::error_code ec;
        fs::remove(shared_dir() / rv::Prefs::kFileName, ec);
        fs::remove(shared_dir() / rv::OptionsStore::kFileName, ec);
    }
    ~MissionTest() override {
        runtime.reset();
        rv::reset_statics();
        rv::set_time_scale(1);
        rv::set_log_observer({});
        rv::set_trace_observer({});
        rv::set_log_sink({});
    }

    // What an earlier run left in the store.
    void seed(const std::function<void(rv::Prefs&)>& fill) {
        rv::Prefs p = rv::Prefs::open(shared_dir());
        fill(p);
    }

    // Boots into the menu, then loads the gameplay scene as the menu's level grid does, with
    // "SelectedLevel" = level (none: the key is absent), and runs until the HUD controller started.
    void play(std::optional<int> level) {
        if (level) seed([&](rv::Prefs& p) { p.set_int("SelectedLevel", *level); });
        runtime.reset();
        rv::reset_statics();
        rv::RuntimeOptions o;
        o.data_dir = shared_dir();
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        runtime = std::make_unique<rv::Runtime>(o);
        engine().services().input = &input;
        ASSERT_TRUE(runtime->boot());
        frames(2);
        ASSERT_EQ(engine().active_scene()->name(), "MainMenu");
        rv::GameContainer::Instance()->LoadGamePlay();
        enter_gameplay();
    }
    // Runs until a (re)loaded gameplay scene's HUD controller has started; then starts a new window
    // for the trace and log checks unless told to keep what the start-up wrote.
    void enter_gameplay(bool keep_lines = false) {
        for (int i = 0; i < 10; ++i) {
            frames(1);
            GameManagerMaster* g = GameManagerMaster::instance.get();
            if (engine().active_scene()->name() == "MainScene" && g && g->started()) break;
        }
        ASSERT_EQ(engine().active_scene()->name(), "MainScene");
        ASSERT_NE(GameManagerMaster::instance.get(), nullptr);
        ASSERT_NE(LevelManager::instance.get(), nullptr);
        if (!keep_lines) mark();
    }
    // play(level) and close the instructions, as the player's first click does.
    void drive_level(int level) {
        play(level);
        hud().HideInstructions();
        if (level == 3) hud().RateLater();
        mark();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine().frame();
    }
    void seconds(double s) { frames(int(s * 60 + 0.5)); }

    // Starts a new window for the trace and log checks.
    void mark() {
        logs.clear();
        traces.clear();
    }
    int count_traces(const std::string& prefix) const {
        return int(std::count_if(traces.begin(), traces.end(),
                                 [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
    }
    // Every ShowInterstitial ends in exactly one show request, at one network or the other.
    int interstitials() const {
        return count_traces("ads.mediation.show_interstitial") + count_traces("ads.direct.show");
    }
    // Every ShowVideoAd shows a video or, with none available, validates the integration again.
    int video_requests() const {
        return count_traces("ads.mediation.show_video") + count_traces("ads.mediation.validate");
    }
    // The trace lines that start with one of `prefixes`, in order.
    std::vector<std::string> traces_of(std::initializer_list<std::string> prefixes) const {
        std::vector<std::string> out;
        for (auto& t : traces)
            for (auto& p : prefixes)
                if (t.rfind(p, 0) == 0) {
                    out.push_back(t);
                    break;
                }
        return out;
    }

    rv::Engine& engine() { return runtime->engine(); }
    rv::Prefs& prefs() { return runtime->prefs(); }
    rv::OptionsStore& options() { return *game_services(engine()).options; }
    LevelManager& lm() { return *LevelManager::instance.get(); }
    GameManagerMaster& hud() { return *GameManagerMaster::instance.get(); }
    rv::SceneObject* at(const std::string& path) {
        rv::SceneObject* o = engine().find(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
    bool shown(const rv::Ref<rv::SceneObject>& r) { return r && r->active_in_hierarchy(); }
    bool shown(const std::string& path) {
        rv::SceneObject* o = at(path);
        return o && o->active_in_hierarchy();
    }
    // A player's click on the button at `path`; the reason when it cannot be clicked.
    std::string press(const std::string& path) {
        rv::SceneObject* o = at(path);
        rv::Button* b = o ? o->get_component<rv::Button>() : nullptr;
        if (!b) return "no button at " + path;
        return b->click();
    }
    rv::Color color_of(const rv::Ref<rv::SceneObject>& button) {
        rv::Image* img = button ? button->get_component<rv::Image>() : nullptr;
        return img ? img->color : rv::Color{-1, -1, -1, -1};
    }
    // Sets a reflected field as the scene file or a script would (private ones included).
    void set_field(rv::Component& c, const std::string& name, const rv::Value& v) {
        const rv::FieldInfo* f = c.type() ? c.type()->find_field(name) : nullptr;
        ASSERT_NE(f, nullptr) << name;
        ASSERT_EQ(f->set(c.type()->self(&c), v), "") << name;
    }
    void set_timer(float seconds) { set_field(lm(), "timer", rv::Value::number(seconds)); }
    std::string timer_text() { return lm().m_TimerText ? lm().m_TimerText->text : "<no timer>"; }

    std::vector<std::string> logs;
    std::vector<std::string> traces;
    rv::ScriptedInput input;
    std::unique_ptr<rv::Runtime> runtime;
};

}  // namespace rvtest
