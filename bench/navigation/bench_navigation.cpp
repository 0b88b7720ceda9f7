// Navigation on a city the size of the game's: 1.5 km of grid streets between ~2,000 buildings.
// Targets on a 2-core machine: cold bake <= 2.5 s, warm cache load <= 50 ms, 1 km route <= 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "engine/log.hpp"
#include "engine/navigation/nav_cache.hpp"

namespace rv {
namespace {

constexpr int kBlocks = 44;        // per side
constexpr float kRoad = 12.f;      // m, street width
constexpr float kBuilding = 22.f;  // m, building footprint edge
constexpr float kPitch = kRoad + kBuilding;

float street(int k) {
    return kRoad * 0.5f + kPitch * k;
}  // centre line of the k-th street

const NavMeshInput& city() {
    static const NavMeshInput input = [] {
        NavMeshInput in;
        const float size = kPitch * kBlocks + kRoad;
        in.add_ground(0, 0, size, size);
        std::uint32_t seed = 12345;
        for (int i = 0; i < kBlocks; ++i) {
            for (int j = 0; j < kBlocks; ++j) {
                seed = seed * 1664525u + 1013904223u;
                const float height = 8.f + float(seed >> 27);  // 8..39 m
                const float x = kRoad + kPitch * i, z = kRoad + kPitch * j;
                in.obstacles.push_back({{x, 0, z}, {x + kBuilding, height, z + kBuilding}});
            }
        }
        in.agent.radius = 1.2f;  // a truck's half width
        return in;
    }();
    return input;
}

void quiet() {
    set_log_sink([](LogLevel level, std::string_view m) {
        if (level != LogLevel::Info) std::fprintf(stderr, "%.*s\n", int(m.size()), m.data());
    });
}

void BM_NavBake(benchmark::State& state) {
    quiet();
    NavBakeStats stats;
    int polys = 0;
    for (auto _ : state) {
        NavMesh mesh = bake_nav_mesh(city(), {.threads = int(state.range(0))}, &stats);
        polys = mesh.polygon_count();
        benchmark::DoNotOptimize(polys);
    }
    state.counters["threads"] = stats.threads_used;
    state.counters["tiles"] = stats.tiles_with_polygons;
    state.counters["polys"] = polys;
}
BENCHMARK(BM_NavBake)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_NavCacheLoad(benchmark::State& state) {
    quiet();
    const auto dir = std::filesystem::temp_directory_path() / "rv_bench_navigation_cache";
    std::filesystem::remove_all(dir);
    load_or_bake(city(), dir);
    NavCacheInfo info;
    for (auto _ : state) {
        NavMesh mesh = load_or_bake(city(), dir, &info);
        benchmark::DoNotOptimize(mesh.polygon_count());
    }
    if (!info.loaded_from_cache) state.SkipWithError("the warm load did not come from the cache");
    state.counters["file_MB"] = double(std::filesystem::file_size(info.file)) / 1e6;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NavCacheLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PathQuery(benchmark::State& state) {
    quiet();
    static const NavMesh mesh = bake_nav_mesh(city());
    // Across 22 blocks east and 8 north: ~800 m as the crow flies, ~1 km along the streets.
    const Vec3 from{street(0), 0, street(0)}, to{street(22), 0, street(8)};
    std::size_t corners = 0;
    float length = 0;
    for (auto _ : state) {
        std::vector<Vec3> path = mesh.find_path(from, to);
        corners = path.size();
        benchmark::DoNotOptimize(path.data());
        if (corners == 0) {
            state.SkipWithError("no route");
            break;
        }
        length = 0;
        for (std::size_t i = 1; i < path.size(); ++i) length += glm::distance(path[i - 1], path[i]);
    }
    state.counters["corners"] = double(corners);
    state.counters["length_m"] = length;
}
BENCHMARK(BM_PathQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv
