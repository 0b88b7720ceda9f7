// Start-up and route-line costs: a boot into the first frame of the menu (target: 150 ms or less) and
// one route-line recomputation over a 1 km route (target: 0.5 ms or less).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/runtime.hpp"
#include "app/type_list.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene.hpp"
#include "guidance/draw_navigation_path.hpp"

namespace {

namespace fs = std::filesystem;

// Drops every log message so that console output does not add to the timings. The sink stays in
// place after the benchmark returns.
void silence() {
    rv::set_log_sink([](rv::LogLevel, std::string_view) {});
}

// All iterations share one data folder, so only the first boot of a call finds it empty; the
// folder is removed after the loop.
void BM_BootToMainMenu(benchmark::State& state) {
    silence();
    // mkdtemp writes the final name over the X characters, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "rv-bench-services-XXXXXX").string();
    fs::path dir = mkdtemp(tmpl.data());
    for (auto _ : state) {
        rv::RuntimeOptions o;
        o.data_dir = dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        // Held by pointer so that it can be destroyed while the clock is paused; a plain local
        // would be torn down after ResumeTiming and counted.
        auto run = std::make_unique<rv::Runtime>(o);
        rv::Runtime& rt = *run;
        if (!rt.boot()) state.SkipWithError("boot failed");
        int frames = 0;
        // The menu becomes the active scene in the course of running frames, so frames are run
        // until it shows up. The limit of ten keeps a boot that never gets there from looping
        // forever.
        while ((!rt.engine().active_scene() || rt.engine().active_scene()->name() != "MainMenu") &&
               frames < 10) {
            rt.engine().frame();
            ++frames;
        }
        rt.engine().frame();  // the menu's first frame
        if (rt.engine().active_scene()->name() != "MainMenu") state.SkipWithError("the menu never came");
        state.PauseTiming();  // tearing the run down is not part of the start-up
        run.reset();
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_BootToMainMenu)->Unit(benchmark::kMillisecond);

void BM_RouteRecompute1km(benchmark::State& state) {
    silence();
    rv::register_all_types();
    rv::EngineOptions o;
    o.assets_dir = RV_ROUTE_FIXTURES;
    o.build_list = {"Route"};
    rv::Engine engine(o);
    if (!engine.boot()) {
        state.SkipWithError("fixture did not load");
        return;
    }
    auto* draw = engine.find("/GameManager")->get_component<rv::DrawNavigationPath>();
    // Target and agent are filled in before the component is enabled, so both are there when it
    // first runs.
    draw->target = engine.find("/Destination");
    draw->agent = engine.find("/Truck/Navigator")->get_component<rv::NavAgent>();
    draw->set_enabled(true);
    // One untimed frame, so that first-frame work stays out of the measurement.
    engine.frame();
    for (auto _ : state) {
        draw->getPath();
        // Finding the route object by name happens in every iteration and is part of the measured
        // time.
        benchmark::DoNotOptimize(engine.find("/Route")->get_component<rv::PolylineRenderer>()->points.data());
    }
}
BENCHMARK(BM_RouteRecompute1km)->Unit(benchmark::kMicrosecond);

}  // namespace
