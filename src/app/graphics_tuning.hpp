#pragma once
// Picks the graphics preset this machine holds 60 frames a second with: each preset's frames are
// measured (by whoever draws them: the window, or a test that makes them slow on purpose) and the
// highest preset whose frames keep within the budget wins. The first start's tuning never replaces a
// preset that is already chosen; the options screen's button asks for it and takes its answer.
#include <functional>
#include <string>
#include <vector>

#include "engine/render/look.hpp"

namespace rv {

struct GameOptions;

struct TuningFigure {
    GraphicsPreset preset = GraphicsPreset::Low;
    double median_ms = 0, p95_ms = 0;
    bool holds = false;  // its 95th percentile frame is within the budget
};

struct TuningResult {
    GraphicsPreset preset = GraphicsPreset::Low;
    std::vector<TuningFigure> figures;  // the presets measured, highest first
    std::string message;                // what was chosen and why, for the player
};

inline constexpr double kSixtyFpsBudgetMs = 1000.0 / 60.0;

// `measure` draws a few seconds of the preset and returns its frame times in milliseconds. Presets
// are tried from high down; the first that holds the budget is chosen and the lower ones are not
// measured. Low is the answer when none holds.
TuningResult tune_graphics_presets(const std::function<std::vector<double>(GraphicsPreset)>& measure,
                           double budget_ms = kSixtyFpsBudgetMs);

// Writes the tuning's pick into the options. `requested`: the player pressed the button and takes
// the answer; otherwise (the first start) a preset already in the options is kept. True when the
// options changed.
bool apply_tuning(GameOptions& options, const TuningResult& result, bool requested);

// The preset a run draws with: --graphics, else the saved choice, else low.
GraphicsPreset preset_for_run(const GameOptions& options, const std::string& command_line);

}  // namespace rv
