#include "frontend/graphics_panel.hpp"

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "services/options_store.hpp"
#include "services/game_service_set.hpp"

namespace rv {

namespace {

constexpr const char* kPresets[] = {"low", "medium", "high"};

}  // namespace

void GraphicsOptionsPanel::SetPreset(int preset) {
    if (preset < 0 || preset > 2) {
        log_warning("{}: GraphicsOptionsPanel.SetPreset: no preset {} (0 low, 1 medium, 2 high)", object().path(),
                    preset);
        return;
    }
    OptionsStore* store = game_services().options;
    if (!store) return;
    GameOptions o = store->options();
    o.graphics = kPresets[preset];
    o.graphics_tuned = false;  // the player's own: no tuning replaces it
    store->set_options(o);
    Refresh();
}

void GraphicsOptionsPanel::Tune() {
    OptionsStore* store = game_services().options;
    if (!store) return;
    if (!store->request_tuning) {
        store->tuning_message = "Tuning measures the frames the game's window draws; this run has none";
        Refresh();
        return;
    }
    store->tuning_message = "Measuring this machine...";
    Refresh();
    store->request_tuning();
}

void GraphicsOptionsPanel::Refresh() {
    const OptionsStore* store = game_services().options;
    if (!store) return;
    const GameOptions& o = store->options();
    const std::string name = o.graphics.empty() ? "low" : o.graphics;
    const char* who = o.graphics.empty() ? "not chosen yet" : o.graphics_tuned ? "picked by the tuning" : "your choice";
    if (TextLabel* t = preset_text.get()) t->text = fmt::format("Graphics: {} ({})", name, who);
    if (TextLabel* t = reason_text.get()) t->text = store->tuning_message;
    shown_reason_ = store->tuning_message;
}

void GraphicsOptionsPanel::on_update() {
    // The tuning answers after the frame that asked for it.
    const OptionsStore* store = game_services().options;
    if (store && store->tuning_message != shown_reason_) Refresh();
}

void GraphicsOptionsPanel::reflect(TypeBuilder<GraphicsOptionsPanel>& t) {
    t.field("preset_text", &GraphicsOptionsPanel::preset_text)
        .field("reason_text", &GraphicsOptionsPanel::reason_text);
    t.op("SetPreset", &GraphicsOptionsPanel::SetPreset).op("Tune", &GraphicsOptionsPanel::Tune);
    t.op("Refresh", &GraphicsOptionsPanel::Refresh);
}

}  // namespace rv
