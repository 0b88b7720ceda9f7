// The harness's own cost: a script of 10,000 `frames` commands on a scene with nothing loaded must
// play in well under a second, so long scenario scripts are bounded by the game, never the harness.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/harness/script.hpp"
#include "app/harness/script_runner.hpp"
#include "engine/log.hpp"

namespace {

std::string frames_script(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "frames 1\n";
    return s;
}

void BM_TenThousandFrameCommands(benchmark::State& state) {
    char tmpl[] = "/tmp/bench-harness-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    rv::script::Script script;
    rv::script::ParseError pe;
    rv::script::parse_script(frames_script(10000), "bench.rvs", script, &pe);
    for (auto _ : state) {
        rv::script::ScriptRunner runner(script, {dir, RV_FIXTURE_ASSETS});
        benchmark::DoNotOptimize(runner.run());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TenThousandFrameCommands)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandChecks(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "expect value /F/Hud/Label:TextLabel.rect.width = 300\n";
    for (auto _ : state) {
        rv::script::Script script;
        rv::script::ParseError pe;
        benchmark::DoNotOptimize(rv::script::parse_script(text, "bench.rvs", script, &pe));
    }
}
BENCHMARK(BM_ParseTenThousandChecks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
