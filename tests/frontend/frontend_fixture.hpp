#pragma once
// The real game (shipped assets) over a fresh data directory, booted into the menu scene, with every
// console and trace line captured and the back key under the test's control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "engine/audio/audio_components.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "services/install.hpp"
#include "engine/prefs.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "frontend/application_manager.hpp"
#include "frontend/in_app_purchase_manager.hpp"
#include "services/game_container.hpp"

namespace rvtest {

namespace fs = std::filesystem;
using rv::Managers::ApplicationManager;

class Capture {
  public:
    // Only the test's own thread is kept: a level the menu starts loading says its lines (the
    // navigation bake's) from the loading thread while the test reads these lists unlocked.
    Capture() : owner_(std::this_thread::get_id()) {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        rv::set_log_observer([this](rv::LogLevel, std::string_view m) {
            if (std::this_thread::get_id() == owner_) logs.emplace_back(m);
        });
        rv::set_trace_observer([this](std::string_view t) {
            if (std::this_thread::get_id() == owner_) traces.emplace_back(t);
        });
    }
    ~Capture() {
        rv::set_log_observer({});
        rv::set_trace_observer({});
        rv::set_log_sink({});
    }
    void clear() {
        logs.clear();
        traces.clear();
    }
    bool has_log(const std::string& line) const { return std::count(logs.begin(), logs.end(), line) > 0; }
    bool has_log_prefix(const std::string& p) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& l) { return l.rfind(p, 0) == 0; });
    }
    // The trace lines that start with `prefix`, in order.
    std::vector<std::string> traces_of(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& t : traces)
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    std::vector<std::string> logs;
    std::vector<std::string> traces;

  private:
    std::thread::id owner_;
};

class MenuTest : public ::testing::Test {
  protected:
    MenuTest() {
        std::string tmpl = (fs::temp_directory_path() / "rv-frontend-XXXXXX").string();
        data_dir = mkdtemp(tmpl.data());
    }
    ~MenuTest() override {
        runtime.reset();
        std::error_code ec;
        fs::remove_all(data_dir, ec);
    }

    // A store of this data directory, to set up what an earlier run left behind.
    void seed(const std::function<void(rv::Prefs&)>& fill) {
        rv::Prefs p = rv::Prefs::open(data_dir);
        fill(p);
    }

    // Boots the game as a player's start does and runs until the menu's controllers have started.
    void start_menu() {
        runtime.reset();
        rv::RuntimeOptions o;
        o.data_dir = data_dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        runtime = std::make_unique<rv::Runtime>(o);
        engine().services().input = &input;
        ASSERT_TRUE(runtime->boot());
        frames(2);  // the container loads the menu; then the menu's components start
        ASSERT_NE(engine().active_scene(), nullptr);
        ASSERT_EQ(engine().active_scene()->name(), "MainMenu");
    }
    // A restart: the process ends and the game starts again over the same data directory.
    void restart() {
        runtime.reset();
        start_menu();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine().frame();
    }

    rv::Engine& engine() { return runtime->engine(); }
    rv::Prefs& prefs() { return runtime->prefs(); }
    ApplicationManager& menu() {
        ApplicationManager* m = ApplicationManager::instance.get();
        EXPECT_NE(m, nullptr);
        return *m;
    }
    rv::InAppPurchaseManager& carousel() {
        auto all = engine().find_all<rv::InAppPurchaseManager>();
        EXPECT_EQ(all.size(), 1u);
        return *all.front();
    }
    rv::GameContainer& container() { return *rv::GameContainer::Instance(); }
    rv::InstalledPlatform& platform() { return runtime->platform(); }

    rv::SceneObject* at(const std::string& path) {
        rv::SceneObject* o = engine().find(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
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
    // The lock icon of level `level` (1..9): child 2 of its grid button.
    rv::SceneObject* lock_of(int level) {
        rv::SceneObject* grid = at("/LevelSelectionCanvas/Grid");
        return grid && grid->child(size_t(level - 1)) ? grid->child(size_t(level - 1))->child(2) : nullptr;
    }
    // "L" for a level whose lock shows, "-" for an open one, levels 1..9 in order.
    std::string lock_pattern() {
        std::string s;
        for (int l = 1; l <= 9; ++l) s += lock_of(l) && lock_of(l)->active_self() ? 'L' : '-';
        return s;
    }
    void set_lock_pattern(const std::string& p) {
        for (int l = 1; l <= 9; ++l) lock_of(l)->set_active(p[size_t(l - 1)] == 'L');
    }

    fs::path data_dir;
    Capture cap;
    rv::ScriptedInput input;
    std::unique_ptr<rv::Runtime> runtime;
};

}  // namespace rvtest
