// What the built-in driver costs: its control law alone on a long route, and a minute of it driving a
// truck between the far corners of a baked 300 m block grid and through the game's city, physics and
// navigation included, run one Engine::frame (1/60 s) at a time. The minutes report how many times
// faster than real time they run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/scene_loader.hpp"
#include "guidance/autopilot.hpp"
#include "guidance/autopilot_driver.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

constexpr int kBlocks = 9;
constexpr float kPitch = 33;  // m from block to block: 21 m buildings, 12 m roads
constexpr float kBuilding = 21;

void BM_AutopilotControlLaw(benchmark::State& state) {
    // A zig-zag of 200 corners, the truck driving along it.
    std::vector<Vec3> route;
    for (int i = 0; i < 200; ++i) route.push_back({(i % 2) * 30.0f, 0, i * 40.0f});
    AutopilotDriver d;
    d.set_route(route);
    AutopilotTruck t;
    float z = 0;
    for (auto _ : state) {
        t.position = {0, 0, z};
        t.speed_kmh = 40;
        benchmark::DoNotOptimize(d.update(t, 1.0f / 60));
        z = z > 7000 ? 0 : z + 0.2f;
    }
}
BENCHMARK(BM_AutopilotControlLaw);

std::string grid_scene() {
    const float half = kBlocks * kPitch * 0.5f;
    std::string s = R"({"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [)";
    s += fmt::format(R"({{"name": "Ground", "position": [0, -0.5, 0], "components": [
        {{"type": "Collider", "size": [{0}, 1, {0}]}}, {{"type": "NavSurface", "size": [{0}, 1, {0}]}}]}})",
                     2 * half + 24);
    for (int i = 0; i < kBlocks; ++i)
        for (int j = 0; j < kBlocks; ++j)
            s += fmt::format(R"(, {{"name": "B{}_{}", "position": [{}, 6, {}], "components": [
                {{"type": "Collider", "size": [{b}, 12, {b}]}}, {{"type": "NavObstacle", "size": [{b}, 12, {b}]}}]}})",
                             i, j, -half + kPitch * (i + 0.5f), -half + kPitch * (j + 0.5f),
                             fmt::arg("b", kBuilding));
    s += fmt::format(R"(, {{"name": "Goal", "position": [{0}, 0, {0}]}})", half);
    s += fmt::format(R"(, {{"name": "Truck", "template": "TruckBox", "position": [{0}, 0, {0}]}})", -half);
    return s + "]}";
}

void BM_AutopilotMinuteOnABlockGrid(benchmark::State& state) {
    set_log_sink([](LogLevel, std::string_view) {});
    register_all_types();
    const auto cache = std::filesystem::temp_directory_path() / "rv_bench_autopilot_navcache";
    Engine engine(EngineOptions{});
    PhysicsBridge bridge(engine, make_bullet_world());
    SceneNavigation nav(cache);
    engine.services().navigation = &nav;
    auto data = parse_scene_text(grid_scene(), "grid.json", "Grid", 0, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data || !engine.activate_scene(data)) {
        state.SkipWithError("the grid scene did not load");
        return;
    }
    nav.rebuild(engine);
    SceneObject* goal = engine.find("/Goal");
    SceneObject* truck = engine.find("/Truck");
    Autopilot* pilot = truck->add_component<Autopilot>();
    pilot->target = goal;
    const float half = kBlocks * kPitch * 0.5f;
    int arrivals = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 60 * 60; ++i) {
            engine.frame(1.0f / 60);
            if (pilot->mode() == AutopilotMode::Arrived) {
                // On to the opposite corner.
                const Vec3 g = goal->transform().position();
                goal->transform().set_position({-g.x, 0, g.x > 0 ? -half : half});
                ++arrivals;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] = 60.0 * double(state.iterations()) / seconds;
    state.counters["arrivals"] = arrivals;
    state.counters["backups"] = pilot->driver().retries();
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_AutopilotMinuteOnABlockGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The game's own city and level 8's start and destination with its truck (the van): a minute of the
// autopilot driving it, through Engine::frame with every component of the city in the scene.
void BM_AutopilotMinuteInTheCity(benchmark::State& state) {
    set_log_sink([](LogLevel, std::string_view) {});
    register_all_types();
    const auto cache = std::filesystem::temp_directory_path() / "rv_bench_autopilot_city_navcache";
    Engine engine(EngineOptions{});
    PhysicsBridge bridge(engine, make_bullet_world());
    SceneNavigation nav(cache);
    engine.services().navigation = &nav;
    const std::string text =
        R"({"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [
        {"name": "City", "city": "city/city.json"}, {"name": "Truck", "template": "TruckVan"}]})";
    auto data = parse_scene_text(text, "city.json", "City", 0, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data || !engine.activate_scene(data)) {
        state.SkipWithError("the city did not load");
        return;
    }
    nav.rebuild(engine);
    SceneObject* start = engine.find("/City/Starts/Level8");
    SceneObject* bay = engine.find("/City/Places/MarrysHouse/Bay");
    SceneObject* truck = engine.find("/Truck");
    if (!start || !bay) {
        state.SkipWithError("the city has no level 8");
        return;
    }
    auto restart = [&] {
        truck->transform().set_position(start->transform().position() + Vec3(0, 0.2f, 0));
        truck->transform().set_rotation(start->transform().rotation());
        bridge.teleport(*truck);
    };
    restart();
    Autopilot* pilot = truck->add_component<Autopilot>();
    pilot->target = bay;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 60 * 60; ++i) {
            engine.frame(1.0f / 60);
            if (pilot->mode() == AutopilotMode::Arrived) restart();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["x_realtime"] = 60.0 * double(state.iterations()) / seconds;
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_AutopilotMinuteInTheCity)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace rv
