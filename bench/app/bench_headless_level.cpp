// Headless play at full speed: the game booted as `--headless --level N --autopilot` boots it, the
// jump into the level taken as that run takes it, then one minute of game time (3,600 frames of
// 1/60 s) timed with the autopilot driving: physics, navigation, the level's logic and the HUD all
// included, boot and level load left out. Counter `x_realtime`: game seconds per real second.
// Run it on one core (taskset -c 3) for the figure in the README.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/level_jump.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "guidance/autopilot.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kMinute = 3600;

struct LevelRun {
    fs::path dir;
    std::unique_ptr<rv::Runtime> rt;
    std::unique_ptr<rv::LevelJump> jump;
    LevelRun() {
        rv::set_log_sink([](rv::LogLevel, std::string_view) {});
        std::string tmpl = (fs::temp_directory_path() / "rv-bench-level-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    ~LevelRun() {
        jump.reset();
        rt.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void frame() {
        jump->before_frame(rt->engine());
        rt->engine().frame();
    }
    // Boots a fresh run and plays until the autopilot holds the wheel of the level's truck.
    bool start(int level) {
        jump.reset();
        rt.reset();
        rv::RuntimeOptions o;
        o.data_dir = dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        rt = std::make_unique<rv::Runtime>(o);
        if (!rt->boot()) return false;
        jump = std::make_unique<rv::LevelJump>(level, true);
        for (int i = 0; i < 3000; ++i) {
            frame();
            rv::VehicleController* truck = rv::find_player_truck(rt->engine());
            if (truck && truck->object().get_component<rv::Autopilot>()) return true;
        }
        return false;
    }
};

void BM_HeadlessLevelMinute(benchmark::State& state) {
    const int level = int(state.range(0));
    LevelRun run;
    double seconds = 0;
    bool finished = false;
    for (auto _ : state) {
        if (!run.start(level)) {
            state.SkipWithError("the autopilot never took the level's truck");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kMinute; ++i) run.frame();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        finished = finished || run.jump->reported();
    }
    const double n = double(state.iterations());
    state.counters["x_realtime"] = 60.0 * n / seconds;
    // 1: the level's success or fail pop-up opened within the minute (the rest played behind it).
    state.counters["ended"] = finished ? 1 : 0;
}
BENCHMARK(BM_HeadlessLevelMinute)
    ->ArgName("level")
    ->Arg(1)
    ->Arg(5)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
