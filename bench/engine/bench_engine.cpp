// Engine overhead: a frame over 2,000 objects (100 with an on_update) and loading a 2,000-object scene.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/reflect.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"

namespace {

// Two benchmarks feed a generated scene text through parse_scene_text and Engine::activate_scene.
// One times only the frames that follow, the other times the parsing and activation themselves.
// The counting behaviour gives some objects a cheap update to call, so it has to be registered
// before a scene naming it is parsed.
class Ticker : public rv::Behaviour {
public:
    int n = 0;
    void on_update() override { ++n; }
};

// Both benchmarks call this, and the library may run each more than once; the static flag keeps
// the registration to a single pass.
void register_types() {
    static bool done = false;
    if (done) return;
    done = true;
    rv::register_engine_types(rv::type_registry());
    rv::type_registry().component<Ticker>("Bench", "Ticker");
}

std::string city_scene(int objects, int tickers) {
    std::string s = R"({"objects": [)";
    for (int i = 0; i < objects; ++i) {
        if (i) s += ",";
        // Rows of 50 objects, 12 apart: object 73 gets x = 23 * 12 = 276 and z = 1 * 12 = 12.
        s += R"({"name": "B)" + std::to_string(i) + R"(", "position": [)" + std::to_string(i % 50 * 12) + ", 0, " +
             std::to_string(i / 50 * 12) + R"(], "components": [{"type": "MeshRenderer", "size": [8, 10, 8]})";
        if (i < tickers) s += R"(, {"type": "Ticker"})";
        s += "]}";
    }
    return s + "]}";
}

void BM_Frame2000Objects100Updates(benchmark::State& state) {
    register_types();
    rv::set_log_sink([](rv::LogLevel, std::string_view) {});
    rv::Engine engine(rv::EngineOptions{});
    auto data = rv::parse_scene_text(city_scene(2000, 100), "bench.json", "Bench", 1);
    engine.activate_scene(data);
    // One untimed frame keeps first-frame work out of the loop.
    engine.frame();
    for (auto _ : state) engine.frame();
    state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}
BENCHMARK(BM_Frame2000Objects100Updates)->Unit(benchmark::kMicrosecond);

void BM_LoadScene2000Objects(benchmark::State& state) {
    register_types();
    rv::set_log_sink([](rv::LogLevel, std::string_view) {});
    std::string text = city_scene(2000, 0);
    rv::Engine engine(rv::EngineOptions{});
    for (auto _ : state) {
        auto data = rv::parse_scene_text(text, "bench.json", "Bench", 1);
        engine.activate_scene(data);
    }
}
BENCHMARK(BM_LoadScene2000Objects)->Unit(benchmark::kMillisecond);

}  // namespace
