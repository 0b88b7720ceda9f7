// The people's own cost on the game's city: one fixed step of the crowd round a truck driving down a
// street (spawning, retiring, reacting, Detour's crowd update) and, in a watched frame, the one mesh
// they are all drawn with. Target: both together at most 0.15 ms for 40 people on a 2-core machine,
// half of the 0.3 ms a frame that the street life (60 cars and 40 people) may take.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/scene_loader.hpp"
#include "people/people.hpp"
#include "people/people_look.hpp"

namespace rv {
namespace {

struct City {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<SceneNavigation> nav;
};

City& city() {
    static City c = [] {
        register_all_types();
        set_log_sink([](LogLevel level, std::string_view m) {
            if (level != LogLevel::Info) std::fprintf(stderr, "%.*s\n", int(m.size()), m.data());
        });
        City out;
        out.engine = std::make_unique<Engine>(EngineOptions{.assets_dir = ROADVANE_SOURCE_ASSETS});
        out.nav = std::make_unique<SceneNavigation>(std::filesystem::temp_directory_path() / "rv_bench_people_cache");
        auto data = parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})", "city.json",
                                     "City", 2, nullptr, ROADVANE_SOURCE_ASSETS);
        if (data && out.engine->activate_scene(data)) out.nav->rebuild(*out.engine);
        return out;
    }();
    return c;
}

// A truck driving north at 12 m/s down the city's western streets, with `count` people round it.
struct Drive {
    people::People people;
    people::Truck truck;
    explicit Drive(int count)
        : people(city().nav->make_walkway_crowd(count), [&] {
              people::Settings s;
              s.count = count;
              s.seed = 5;
              return s;
          }()) {
        truck.present = true;
        truck.position = {0, 0, -300};
        truck.velocity = {0, 0, 12};
        // Filled up and walking before it is timed.
        for (int i = 0; i < 600; ++i) step();
    }
    void step() {
        truck.position += truck.velocity * (1.0f / 60.0f);
        if (truck.position.z > 300) truck.position.z = -300;
        people.step(1.0f / 60.0f, truck.position, truck);
    }
};

void BM_PeopleFixedStep(benchmark::State& state) {
    if (!city().nav->walkway_mesh()) {
        state.SkipWithError("the city has no walkways");
        return;
    }
    Drive drive(int(state.range(0)));
    for (auto _ : state) drive.step();
    state.counters["people"] = double(drive.people.people().size());
}
BENCHMARK(BM_PeopleFixedStep)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_PeopleMesh(benchmark::State& state) {
    if (!city().nav->walkway_mesh()) {
        state.SkipWithError("the city has no walkways");
        return;
    }
    Drive drive(40);
    GeneratedMesh mesh;
    for (auto _ : state) {
        drive.step();
        build_people_mesh(drive.people.people(), mesh);
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    state.counters["triangles"] = double(mesh.triangle_count());
}
BENCHMARK(BM_PeopleMesh)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv
