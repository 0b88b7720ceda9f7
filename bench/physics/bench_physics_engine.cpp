// The same 1.5 km city as bench_physics (2,025 buildings on a road grid, six trucks driving north),
// built as a scene of Collider objects and truck templates and run one Engine::frame (one 1/60 s
// fixed step) at a time through the physics bridge: what the game pays for physics per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

constexpr float kHalfCity = 750.0f;
constexpr float kPitch = 33.0f;
constexpr int kBlocks = 45;
constexpr int kTrucks = 6;
constexpr float kCruiseKmh = 50.0f;
const char* const kTemplates[kTrucks] = {"TruckVan",    "TruckBox",    "TruckFlatbed",
                                         "TruckTipper", "TruckTanker", "TruckHeavy"};

std::string city_scene(int trucks = kTrucks) {
    std::string s = R"({"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [)";
    s +=
        R"({"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "Collider", "size": [1600, 1, 1600]}]})";
    std::uint32_t seed = 12345;
    s += R"(, {"name": "City", "children": [)";
    for (int i = 0; i < kBlocks; ++i)
        for (int j = 0; j < kBlocks; ++j) {
            seed = seed * 1664525u + 1013904223u;
            const float height = 6.0f + static_cast<float>(seed >> 8 & 0xff) / 255.0f * 34.0f;
            if (i || j) s += ", ";
            s += fmt::format(
                R"({{"name": "B{}_{}", "position": [{}, {}, {}], "components": [{{"type": "Collider", "size": [21, {}, 21]}}]}})",
                i, j, -kHalfCity + kPitch * (i + 0.5f), height * 0.5f, -kHalfCity + kPitch * (j + 0.5f),
                height);
        }
    s += "]}";
    for (int k = 0; k < trucks; ++k)
        s += fmt::format(R"(, {{"name": "Truck{}", "template": "{}", "position": [{}, 0.2, {}]}})", k,
                         kTemplates[k], -kHalfCity + kPitch * (5 + 6 * k), -600.0f + 50.0f * k);
    return s + "]}";
}

// The truck templates carry the game's own components too (the guide agent's pace keeper, the centre
// of mass setter): every type the game knows.
void register_types() {
    register_all_types();
}

void BM_CityFrameThroughComponents(benchmark::State& state) {
    register_types();
    set_log_sink([](LogLevel, std::string_view) {});
    Engine engine(EngineOptions{});
    PhysicsBridge bridge(engine, make_bullet_world());
    auto data = parse_scene_text(city_scene(), "city.json", "City", 1, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data || !engine.activate_scene(data)) {
        state.SkipWithError("the city scene did not load");
        return;
    }
    std::vector<VehicleController*> trucks = engine.find_all<VehicleController>();
    for (VehicleController* t : trucks) t->scripted = true;
    auto drive = [&] {
        for (VehicleController* t : trucks) {
            t->set_input(t->speed() < kCruiseKmh ? 0.6f : 0.0f, 0, 0);
            // Near the north edge a truck is set back to the south end of its street, as a player's
            // reset would; the bridge moves the body with it.
            Vec3 p = t->transform().position();
            if (p.z > 600.0f) t->transform().set_position(Vec3(p.x, p.y, -600.0f));
        }
    };
    for (int i = 0; i < 240; ++i) {  // settle and get going
        drive();
        engine.frame();
    }
    for (auto _ : state) {
        drive();
        engine.frame();
    }
    state.counters["trucks"] = double(trucks.size());
    state.counters["kmh"] = trucks.empty() ? 0.0 : trucks[0]->speed();
    engine.shutdown();
    set_log_sink({});
}
BENCHMARK(BM_CityFrameThroughComponents)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same city with nothing moving: what the bridge pays per frame to keep 2,000 static colliders
// up to date (and a step of a world at rest); with toggle:1, also one batch rebuilt every frame.
void BM_StaticCityFrame(benchmark::State& state) {
    register_types();
    set_log_sink([](LogLevel, std::string_view) {});
    Engine engine(EngineOptions{});
    PhysicsBridge bridge(engine, make_bullet_world());
    auto data = parse_scene_text(city_scene(0), "city.json", "City", 1, nullptr, ROADVANE_SOURCE_ASSETS);
    if (!data || !engine.activate_scene(data)) {
        state.SkipWithError("the city scene did not load");
        return;
    }
    SceneObject* building = engine.find("/City/B20_20");
    const bool toggle = state.range(0) != 0;
    for (int i = 0; i < 10; ++i) engine.frame();
    for (auto _ : state) {
        // A building switched off and on again each frame: its batch is rebuilt before every step.
        if (toggle && building) building->set_active(!building->active_self());
        engine.frame();
    }
    engine.shutdown();
    set_log_sink({});
}
BENCHMARK(BM_StaticCityFrame)->Arg(0)->Arg(1)->ArgName("toggle")->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
}  // namespace rv
