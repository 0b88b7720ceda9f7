// The gameplay scene's costs: from a press on the level grid to the chosen truck standing drivable
// in its level (warm navigation cache; target: 0.5 s or less), headless and as a window does it, and what the
// HUD controller and the level manager add to one frame of a running level (target: 20 us or less),
// and so do the HUD's additions and the ghost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "mission/ghost.hpp"
#include "replay/replay_file.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/reflect.hpp"
#include "engine/scene.hpp"
#include "engine/ui/ui_components.hpp"
#include "frontend/application_manager.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/hud_extras.hpp"
#include "mission/level_manager.hpp"
#include "mission/minimap.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace {

namespace fs = std::filesystem;
using rv::Managers::GameManagerMaster;
using rv::Managers::LevelManager;

struct Run {
    fs::path dir;
    std::unique_ptr<rv::Runtime> rt;
    Run() {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        std::string tmpl = (fs::temp_directory_path() / "rv-bench-mission-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    ~Run() {
        rt.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    rv::Engine& engine() { return rt->engine(); }
    bool to_menu() {
        rt.reset();
        rv::RuntimeOptions o;
        o.data_dir = dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        rt = std::make_unique<rv::Runtime>(o);
        rt->prefs().set_int("CurrentLevel", 9);
        rt->prefs().set_int("SetUp", 1);
        if (!rt->boot()) return false;
        for (int i = 0; i < 3; ++i) engine().frame();
        return engine().active_scene()->name() == "MainMenu";
    }
    // Presses level `level` on the grid and runs frames until its truck stands drivable.
    bool play(int level) {
        rv::Managers::ApplicationManager::instance->LevelSelected(level);
        for (int i = 0; i < 600; ++i) {
            engine().frame();
            LevelManager* lm = LevelManager::instance.get();
            rv::SceneObject* truck = lm ? lm->player() : nullptr;
            rv::VehicleController* v = truck ? truck->get_component<rv::VehicleController>() : nullptr;
            if (v && v->is_running() && v->has_vehicle() && v->engine_running()) return true;
        }
        return false;
    }
};

void BM_MenuToLevelPlayable(benchmark::State& state) {
    Run run;
    // The first visit bakes the navigation mesh into the data directory's cache.
    if (!run.to_menu() || !run.play(1)) {
        state.SkipWithError("the level never became playable");
        return;
    }
    int level = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (!run.to_menu()) state.SkipWithError("the menu never came");
        level = level % 9 + 1;
        state.ResumeTiming();
        if (!run.play(level)) state.SkipWithError("the level never became playable");
    }
}
BENCHMARK(BM_MenuToLevelPlayable)->Unit(benchmark::kMillisecond)->Iterations(9);

// The same as a window plays it: the gameplay scene is read in the background while the menu is up
// (the player looks at the menu for a moment first, untimed).
void BM_MenuToLevelPlayableInAWindow(benchmark::State& state) {
    Run run;
    if (!run.to_menu() || !run.play(1)) {
        state.SkipWithError("the level never became playable");
        return;
    }
    int level = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (!run.to_menu()) state.SkipWithError("the menu never came");
        run.engine().prefetch_scene(run.engine().build_index_of("MainScene"));
        for (int i = 0; i < 2000 && !run.engine().prefetched(2); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        level = level % 9 + 1;
        state.ResumeTiming();
        if (!run.play(level)) state.SkipWithError("the level never became playable");
    }
}
BENCHMARK(BM_MenuToLevelPlayableInAWindow)->Unit(benchmark::kMillisecond)->Iterations(9);

// One frame's worth of the two controllers' own steps while the clock runs.
void BM_HudAndLevelLogicPerFrame(benchmark::State& state) {
    Run run;
    if (!run.to_menu() || !run.play(5)) {
        state.SkipWithError("the level never became playable");
        return;
    }
    GameManagerMaster& hud = *GameManagerMaster::instance.get();
    LevelManager& lm = *LevelManager::instance.get();
    hud.HideInstructions();
    run.engine().frame();
    // A clock that cannot run out here, so every step formats and shows the time.
    const rv::FieldInfo* timer = lm.type()->find_field("timer");
    timer->set(lm.type()->self(&lm), rv::Value::number(1e9));
    for (auto _ : state) {
        lm.on_update();
        hud.on_update();
    }
    if (lm.level_ended()) state.SkipWithError("the level ended while it was measured");
    benchmark::DoNotOptimize(lm.remaining_time());
}
BENCHMARK(BM_HudAndLevelLogicPerFrame)->Unit(benchmark::kMicrosecond);

// One frame's worth of the HUD's additions (speedometer, pace readout, route sign, best-time watch) on
// level 5's route while the truck drives and the clock runs, every switch on.
void BM_HudAdditionsPerFrame(benchmark::State& state) {
    Run run;
    if (!run.to_menu() || !run.play(5)) {
        state.SkipWithError("the level never became playable");
        return;
    }
    GameManagerMaster& hud = *GameManagerMaster::instance.get();
    LevelManager& lm = *LevelManager::instance.get();
    hud.HideInstructions();
    lm.player()->get_component<rv::VehicleController>()->set_input(0.5f, 0, 0);
    for (int i = 0; i < 120; ++i) run.engine().frame();
    rv::SceneObject* obj = run.engine().find("/HudExtras");
    rv::HudExtras* extras = obj ? obj->get_component<rv::HudExtras>() : nullptr;
    if (!extras) {
        state.SkipWithError("no HudExtras in the gameplay scene");
        return;
    }
    // The pace readout updates a few times a second; each step here counts a frame's time, so the
    // loop includes its share of those updates.
    for (auto _ : state) extras->on_update();
    if (lm.level_ended()) state.SkipWithError("the level ended while it was measured");
    benchmark::DoNotOptimize(extras->average_kmh());
}
BENCHMARK(BM_HudAdditionsPerFrame)->Unit(benchmark::kMicrosecond);

// The minimap's shapes for one frame of level 5 in play: the city's tiles near the truck, the route
// line, the destination and the truck.
void BM_MinimapPerFrame(benchmark::State& state) {
    Run run;
    if (!run.to_menu() || !run.play(5)) {
        state.SkipWithError("the level never became playable");
        return;
    }
    GameManagerMaster::instance.get()->HideInstructions();
    for (int i = 0; i < 120; ++i) run.engine().frame();
    rv::SceneObject* obj = run.engine().find("/HudExtras");
    rv::Minimap* map = obj ? obj->get_component<rv::Minimap>() : nullptr;
    if (!map || !map->m_Map) {
        state.SkipWithError("no minimap in the gameplay scene");
        return;
    }
    for (auto _ : state) map->on_update();
    state.counters["shapes"] = double(map->m_Map->shapes.size());
}
BENCHMARK(BM_MinimapPerFrame)->Unit(benchmark::kMicrosecond);

// The ghost's part of one frame of level 5 in play: the truck's pose recorded after the frame's step,
// and the ghost truck put on the pose of a kept run of six minutes (21,600 poses) for the level's time.
void BM_GhostPerFrame(benchmark::State& state) {
    Run run;
    if (!run.to_menu()) {
        state.SkipWithError("the menu never came");
        return;
    }
    rv::Replay kept;
    kept.ghost = 5;
    for (int i = 0; i < 21600; ++i) {
        kept.add_frame({1.0f / 60, {1, 0, 0.1f}});
        kept.add_pose(float(i) / 60, {0.2f * float(i), 0, -300}, glm::normalize(rv::Quat(1, 0, 0.001f * float(i % 50), 0)));
    }
    const fs::path file = rv::Ghost::file_of(run.dir, 5);
    fs::create_directories(file.parent_path());
    if (!rv::save_replay(kept, file).empty() || !run.play(5)) {
        state.SkipWithError("the level never became playable with its ghost");
        return;
    }
    GameManagerMaster::instance.get()->HideInstructions();
    LevelManager::instance->player()->get_component<rv::VehicleController>()->set_input(0.5f, 0, 0);
    for (int i = 0; i < 120; ++i) run.engine().frame();
    rv::SceneObject* obj = run.engine().find("/Ghost");
    rv::Ghost* ghost = obj ? obj->get_component<rv::Ghost>() : nullptr;
    if (!ghost || !ghost->shown()) {
        state.SkipWithError("no ghost shown in the gameplay scene");
        return;
    }
    // The frame runs untimed without the ghost's own step, which is then timed by itself.
    ghost->set_enabled(false);
    for (auto _ : state) {
        state.PauseTiming();
        run.engine().frame();
        state.ResumeTiming();
        ghost->on_late_update();
    }
    if (LevelManager::instance->level_ended()) state.SkipWithError("the level ended while it was measured");
    state.counters["poses"] = double(ghost->recorded_poses());
}
BENCHMARK(BM_GhostPerFrame)->Unit(benchmark::kMicrosecond)->Iterations(5000);

// Keeping a ghost when the success pop-up opens: six minutes of a level (21,600 frames, each with its
// pose) written as text and saved atomically; the game is paused behind the pop-up then.
void BM_GhostFileWrite(benchmark::State& state) {
    Run run;
    rv::Replay kept;
    kept.ghost = 5;
    for (int i = 0; i < 21600; ++i) {
        kept.add_frame({1.0f / 60, {0.8f, 0, std::sin(float(i) * 0.01f)}});
        kept.add_pose(float(i) / 60, {0.2f * float(i) + 0.123f, 0.01f, -300.5f + 0.07f * float(i)},
                      glm::normalize(rv::Quat(1, 0, std::sin(float(i) * 0.001f), 0)));
    }
    const fs::path file = rv::Ghost::file_of(run.dir, 5);
    fs::create_directories(file.parent_path());
    for (auto _ : state)
        if (!rv::save_replay(kept, file).empty()) state.SkipWithError("the ghost file cannot be written");
    state.counters["bytes"] = double(fs::file_size(file));
}
BENCHMARK(BM_GhostFileWrite)->Unit(benchmark::kMillisecond);

}  // namespace
