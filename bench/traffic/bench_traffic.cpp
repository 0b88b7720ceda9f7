// What the traffic costs a frame: one fixed step of normal traffic (60 cars) round a truck driving
// through the game's city, with the truck as the obstacle every car looks out for. The target is
// 0.3 ms a frame for 60 cars round the player. Also the lane graph's build from the description, done
// once per level load.
#include <benchmark/benchmark.h>

#include <cmath>

#include "city/city_builder.hpp"
#include "city/city_description.hpp"
#include "traffic/lane_graph.hpp"
#include "traffic/traffic_sim.hpp"

namespace rv::traffic {
namespace {

const city::CityDescription& city_description() {
    static const city::CityDescription d = [] {
        std::vector<std::string> problems;
        auto c = city::load_city_description(ROADVANE_SOURCE_ASSETS "/city/city.json", &problems);
        return c ? *c : city::CityDescription{};
    }();
    return d;
}

void BM_LaneGraphBuild(benchmark::State& state) {
    const auto& d = city_description();
    for (auto _ : state) benchmark::DoNotOptimize(LaneGraph::build(d).segments.size());
}
BENCHMARK(BM_LaneGraphBuild)->Unit(benchmark::kMillisecond);

void BM_TrafficStep(benchmark::State& state) {
    const auto& d = city_description();
    const LaneGraph g = LaneGraph::build(d);
    TrafficTuning t;
    t.cars = int(state.range(0));
    TrafficSim sim(g, 1, t);
    // The truck drives to and fro along a street at 12 m/s, turning back 150 m out: farther, it would
    // leave the streets, the cars would all go, and the figure would time an empty town.
    const Vec3 start = city::start_pose(d, d.levels[0]).position;
    float x = 0, dir = 1;
    auto truck = [&] {
        Obstacle o;
        o.position = start + Vec3(x, 0, 0);
        o.forward = {dir, 0, 0};
        return o;
    };
    View view;
    for (int i = 0; i < 600; ++i) sim.step(1.0f / 60, truck().position, view, {truck()});
    state.counters["cars_at_start"] = double(sim.cars().size());
    for (auto _ : state) {
        x += dir * 0.2f;
        if (std::fabs(x) > 150) dir = -dir;
        const Obstacle o = truck();
        view.eye = o.position - o.forward * 12.0f;
        view.forward = o.forward;
        sim.step(1.0f / 60, o.position, view, {o});
    }
    state.counters["cars"] = double(sim.cars().size());
    if (sim.cars().size() < std::size_t(t.cars) / 2) state.SkipWithError("the town emptied: the figure would time too few cars");
}
BENCHMARK(BM_TrafficStep)->Arg(25)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv::traffic
