// The standing city's light: baking its sun map and occlusion from the game's city when its cache is
// cold, and reading it back when warm. Targets: cold bake <= 1 s on 2 threads, warm load <= 50 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/render_types.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {

// The city's drawn meshes, as the loading thread hands them to the bake.
const std::vector<LitMesh>& city_meshes() {
    // Built on the first call and kept for the process, so both benchmarks share one city build
    // and neither times it. A failed build is kept too: the list stays empty, which each benchmark
    // checks before it measures.
    static std::vector<LitMesh> meshes = [] {
        register_all_types();
        set_log_sink([](LogLevel level, std::string_view m) {
            if (level != LogLevel::Info) std::fprintf(stderr, "%.*s\n", int(m.size()), m.data());
        });
        std::vector<LitMesh> out;
        Engine engine(EngineOptions{.assets_dir = ROADVANE_SOURCE_ASSETS});
        auto data = parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})", "city.json",
                                     "City", 2, nullptr, ROADVANE_SOURCE_ASSETS);
        if (!data || !engine.activate_scene(data)) return out;
        // Children without a MeshRenderer, or whose mesh name finds no generated mesh, are left
        // out. The walk has to come before the shutdown below, since it reads the live scene.
        if (SceneObject* cells = engine.find("/City/Meshes"))
            for (const auto& cell : cells->children())
                if (auto* mr = cell->get_component<MeshRenderer>())
                    if (auto mesh = find_generated_mesh(mr->mesh))
                        out.push_back({mr->mesh, mesh, cell->transform().position()});
        engine.shutdown();
        return out;
    }();
    return meshes;
}

void BM_CityLightBakeCold(benchmark::State& state) {
    const auto& meshes = city_meshes();
    if (meshes.empty()) {
        state.SkipWithError("the city did not build");
        return;
    }
    CityLightSettings s;
    s.threads = int(state.range(0));
    std::size_t vertices = 0;
    for (const LitMesh& m : meshes) vertices += m.mesh->positions.size();
    // Calls the bake directly instead of going through load_or_bake_city_light, so every iteration
    // does the full work whatever is on disk.
    for (auto _ : state) benchmark::DoNotOptimize(bake_city_light(meshes, Environment{}.sun_direction, s));
    state.counters["meshes"] = double(meshes.size());
    state.counters["vertices"] = double(vertices);
}
// Arg(2) becomes the thread count through state.range(0). Wall time is reported because CPU time
// of the calling thread would not count work done on other threads.
BENCHMARK(BM_CityLightBakeCold)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CityLightLoadWarm(benchmark::State& state) {
    const auto& meshes = city_meshes();
    if (meshes.empty()) {
        state.SkipWithError("the city did not build");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / "rv_bench_city_light";
    CityLightSettings s;
    load_or_bake_city_light("bench", meshes, Environment{}.sun_direction, dir, s);  // makes it warm
    // Directory, name, sun direction and settings must match the call above, or the path would
    // point at a different file from the one just made warm.
    const auto file = city_light_file(dir, "bench", Environment{}.sun_direction, s);
    for (auto _ : state) {
        CityLight light;
        // An empty string means the load succeeded; otherwise it holds the reason, which becomes
        // the skip message.
        if (std::string why = load_city_light(file, meshes, &light); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(light);
    }
    // Decimal megabytes: a file of 25,000,000 bytes shows as 25.
    state.counters["file_MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_CityLightLoadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rv
