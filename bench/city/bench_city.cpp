// The game's city (assets/city/city.json): building it from its description into a scene, its
// navigation bake, and one frame of physics with six trucks driving on its streets.
// Targets: warm build <= 300 ms, cold bake <= 2.5 s on 2 threads, the physics frame within the
// figures of bench_physics_engine's city.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/type_list.hpp"
#include "city/city_description.hpp"
#include "city/city_scene.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/navigation/nav_bake.hpp"
#include "engine/navigation/nav_cache.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    // The truck templates carry the game's own components (the guide agent's pace keeper, the centre
    // of mass setter) besides the vehicle: every type the game knows, the city's scene key with them.
    register_all_types();
    set_log_sink([](LogLevel level, std::string_view m) {
        if (level != LogLevel::Info) std::fprintf(stderr, "%.*s\n", int(m.size()), m.data());
    });
}

const char* kCity = R"({"objects": [{"name": "City", "city": "city/city.json"}]})";

// Read the description, build the objects and merged meshes, check the scene, build it, and load its
// navigation mesh from a warm cache: what a level start pays for its city. again:1 is a later load in
// the same run, which finds the city already built.
void BM_CityBuildWarm(benchmark::State& state) {
    setup();
    const auto cache = std::filesystem::temp_directory_path() / "rv_bench_city_cache";
    const bool again = state.range(0) != 0;
    int objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!again) city::forget_built_cities();
        auto engine = std::make_unique<Engine>(EngineOptions{.assets_dir = ROADVANE_SOURCE_ASSETS});
        SceneNavigation nav(cache);
        auto on_built = engine->scene_built.subscribe([&](Scene&) { nav.rebuild(*engine); });
        state.ResumeTiming();
        auto data = parse_scene_text(kCity, "city.json", "City", 2, nullptr, ROADVANE_SOURCE_ASSETS);
        if (!data || !engine->activate_scene(data) || !nav.has_mesh()) {
            state.SkipWithError("the city did not build");
            return;
        }
        state.PauseTiming();
        objects = 0;
        std::function<void(const SceneObject&)> count = [&](const SceneObject& o) {
            ++objects;
            for (auto& c : o.children()) count(*c);
        };
        count(*engine->find("/City"));
        engine->shutdown();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_CityBuildWarm)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("again")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_CityNavBakeCold(benchmark::State& state) {
    setup();
    auto data = parse_scene_text(kCity, "city.json", "City", 2, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data) {
        state.SkipWithError("the city did not build");
        return;
    }
    const NavMeshInput in = collect_nav_input(*data);
    NavBakeStats stats;
    int polys = 0;
    for (auto _ : state) {
        NavMesh mesh = bake_nav_mesh(in, {.threads = int(state.range(0))}, &stats);
        polys = mesh.polygon_count();
    }
    state.counters["threads"] = stats.threads_used;
    state.counters["polys"] = polys;
    state.counters["triangles"] = double(in.triangle_count());
}
BENCHMARK(BM_CityNavBakeCold)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const char* const kTrucks[] = {"TruckVan",    "TruckBox",    "TruckFlatbed",
                               "TruckTipper", "TruckTanker", "TruckHeavy"};

// Six trucks on the city's streets, each driving from one level's start; one Engine::frame (one
// 1/60 s step) through the physics bridge with the city's colliders.
void BM_CityPhysicsFrameSixTrucks(benchmark::State& state) {
    setup();
    Engine engine(EngineOptions{.assets_dir = ROADVANE_SOURCE_ASSETS});
    PhysicsBridge bridge(engine, make_bullet_world());
    std::string scene =
        R"({"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [)"
        R"({"name": "City", "city": "city/city.json"})";
    for (int k = 0; k < 6; ++k)
        scene += fmt::format(R"(, {{"name": "Truck{}", "template": "{}"}})", k, kTrucks[k]);
    scene += "]}";
    auto data = parse_scene_text(scene, "city.json", "City", 2, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data || !engine.activate_scene(data)) {
        state.SkipWithError("the city did not build");
        return;
    }
    std::vector<VehicleController*> trucks;
    for (int k = 0; k < 6; ++k) {
        SceneObject* t = engine.find(fmt::format("/Truck{}", k));
        SceneObject* start = engine.find(fmt::format("/City/Starts/Level{}", k + 2));
        t->transform().set_position(start->transform().position() + Vec3(0, 0.2f, 0));
        t->transform().set_rotation(start->transform().rotation());
        auto* v = t->get_component<VehicleController>();
        v->scripted = true;
        trucks.push_back(v);
    }
    std::vector<std::pair<Vec3, Quat>> starts;
    for (VehicleController* t : trucks)
        starts.emplace_back(t->transform().position(), t->transform().rotation());
    auto drive = [&] {
        for (size_t k = 0; k < trucks.size(); ++k) {
            VehicleController* t = trucks[k];
            t->set_input(t->speed() < 30 ? 0.5f : 0.0f, 0, 0);
            // After a straight run down its street a truck is set back to its start, as a player's
            // reset would, before it meets the end of the road.
            if (glm::distance(t->transform().position(), starts[k].first) > 60) {
                t->transform().set_position(starts[k].first);
                t->transform().set_rotation(starts[k].second);
                bridge.teleport(t->object());
            }
        }
    };
    for (int i = 0; i < 120; ++i) {
        drive();
        engine.frame();
    }
    for (auto _ : state) {
        drive();
        engine.frame();
    }
    state.counters["kmh"] = trucks[0]->speed();
    engine.shutdown();
}
BENCHMARK(BM_CityPhysicsFrameSixTrucks)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace rv
