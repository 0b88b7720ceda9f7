/*
 * Measures presets from the highest down, keeps the first that fits the frame budget and words the
 * result for the player. The pick reaches the options through apply_tuning, and preset_for_run
 * reads it back from there. Nothing here draws: the frame times come from the measure callback.
 */
#include "app/graphics_tuning.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "services/options_store.hpp"

namespace rv {

namespace {

// Picks the nearest rank from a sorted copy: 100 samples and p 0.95 give index int(0.95 * 99 +
// 0.5) = 94. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

TuningResult tune_graphics_presets(const std::function<std::vector<double>(GraphicsPreset)>& measure, double budget_ms) {
    TuningResult r;
    for (auto it = std::rbegin(kGraphicsPresets); it != std::rend(kGraphicsPresets); ++it) {
        const std::vector<double> times = measure(*it);
        TuningFigure f;
        f.preset = *it;
        f.median_ms = percentile(times, 0.5);
        f.p95_ms = percentile(times, 0.95);
        // No samples would give a 95th percentile of 0, which is under the budget, so an empty
        // measurement is ruled out separately.
        f.holds = !times.empty() && f.p95_ms <= budget_ms;
        r.figures.push_back(f);
        if (f.holds) break;
    }
    // The loop stops at the first preset that holds, so the last figure is either the winner or
    // the lowest preset, failing. kGraphicsPresets must not be empty.
    const TuningFigure& last = r.figures.back();
    r.preset = last.holds ? last.preset : GraphicsPreset::Low;
    const std::string name = graphics_preset_name(r.preset);
    if (!last.holds) {
        r.message = fmt::format("Graphics set to low: even low took {:.1f} ms a frame (95% under {:.1f} ms), "
                                "more than the {:.1f} ms of 60 frames a second",
                                last.median_ms, last.p95_ms, budget_ms);
    } else if (r.figures.size() == 1) {
        r.message = fmt::format("Graphics set to {}: frames took {:.1f} ms (95% under {:.1f} ms), within the "
                                "{:.1f} ms of 60 frames a second",
                                name, last.median_ms, last.p95_ms, budget_ms);
    } else {
        const TuningFigure& above = r.figures[r.figures.size() - 2];
        r.message = fmt::format("Graphics set to {}: {} took {:.1f} ms a frame at its slowest 5%, more than the "
                                "{:.1f} ms of 60 frames a second; {} holds it at {:.1f} ms",
                                name, graphics_preset_name(above.preset), above.p95_ms, budget_ms, name,
                                last.p95_ms);
    }
    return r;
}

bool apply_tuning(GameOptions& o, const TuningResult& r, bool requested) {
    if (!requested && !o.graphics.empty()) return false;
    const std::string name = graphics_preset_name(r.preset);
    // The same preset without the graphics_tuned mark still counts as a change, so the mark gets
    // set.
    if (o.graphics == name && o.graphics_tuned) return false;
    o.graphics = name;
    o.graphics_tuned = true;
    return true;
}

GraphicsPreset preset_for_run(const GameOptions& o, const std::string& command_line) {
    if (auto p = parse_graphics_preset(command_line)) return *p;
    if (auto p = parse_graphics_preset(o.graphics)) return *p;
    return GraphicsPreset::Low;
}

}  // namespace rv
