// Headless play at full speed: the game booted as `--headless --level N --autopilot` boots it, the
// jump into the level taken as that run takes it, then one minute of game time (3,600 frames of
// 1/60 s) timed with the autopilot driving: physics, navigation, the level's logic and the HUD all
// included, boot and level load left out. Counter `x_realtime`: game seconds per real second.
// Run it on one core (taskset -c 3) for the figure in docs/performance.md.
#include <benchmark/benchmark.h>

#include <chrono>

#include "level_run.hpp"

namespace {

using rv::bench::kMinute;
using rv::bench::LevelRun;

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
