/*
 * Fills three panels with saved state: progress as a code, the display switches and the best time
 * of each level. The code panel reads and merges progress through Prefs, the switches go through
 * the options store, and the best times are read from Prefs only. The panels share no state with
 * one another. Each redraws its labels when enabled, and BestTimeLabels also follows the locks of
 * the level buttons frame by frame.
 */
#include "frontend/progress_panel.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/options_store.hpp"
#include "services/progress_code.hpp"
#include "services/game_service_set.hpp"

namespace rv {

// Builds the code afresh from the saved values on each call, so it has to run again after those
// values change.
void ProgressCodePanel::ShowCode() {
    Prefs* prefs = services().prefs;
    if (!prefs) return;
    if (TextLabel* t = code_text.get())
        t->text = progress::encode(progress::read(*prefs));
    else
        log_warning("ProgressCodePanel on {}: code_text refers to no label", object().path());
}

void ProgressCodePanel::EnterCode(TextInput& field) {
    Prefs* prefs = services().prefs;
    if (!prefs) return;
    std::string message;
    std::string error;
    // Decoding comes first and the merge runs only on its success, which is why a refused code
    // can't leave progress half taken.
    if (auto p = progress::decode(field.text, &error)) {
        const int changed = progress::merge_into(*p, *prefs);
        // merge_into() returns how many values it changed; 0 means a valid code that brought
        // nothing new, which gets its own message.
        message = changed > 0 ? "Progress taken from the code."
                              : "The code holds nothing you have not got already.";
        log_info("progress code: {} value(s) taken", changed);
        // The merge may have changed the saved progress, so the code on show is built again.
        ShowCode();
    } else {
        message = error + " Nothing was changed.";
        log_info("progress code refused: {}", error);
    }
    if (TextLabel* m = message_text.get())
        m->text = message;
    else
        log_warning("ProgressCodePanel on {}: message_text refers to no label", object().path());
}

void ProgressCodePanel::reflect(TypeBuilder<ProgressCodePanel>& t) {
    t.field("code_text", &ProgressCodePanel::code_text)
        .field("message_text", &ProgressCodePanel::message_text);
    t.op("ShowCode", &ProgressCodePanel::ShowCode).op("EnterCode", &ProgressCodePanel::EnterCode);
}

// Flips one switch on a copy of the options and saves the copy. The index is checked before it is
// used on kSwitches, and a wrong one is logged even in a run without a store.
void HudOptionsPanel::Toggle(int index) {
    OptionsStore* store = game_services().options;
    constexpr int n = int(std::size(GameOptions::kSwitches));
    if (index < 0 || index >= n) {
        log_warning("HudOptionsPanel.Toggle: {} is not a switch (0 to {})", index, n - 1);
        return;
    }
    if (!store) return;
    GameOptions o = store->options();
    // `field` is a pointer to a member, so this refers to the chosen bool inside the local copy
    // `o`; nothing is kept until set_options().
    bool& on = o.*(GameOptions::kSwitches[index].field);
    on = !on;
    store->set_options(o);
    Refresh();
}

void HudOptionsPanel::Refresh() {
    // Without a store the labels show the default options.
    const GameOptions o = game_services().options ? game_services().options->options() : GameOptions{};
    for (size_t i = 0; i < labels.size() && i < std::size(GameOptions::kSwitches); ++i) {
        TextLabel* label = labels[i].get();
        if (!label) continue;
        const bool on = o.*(GameOptions::kSwitches[i].field);
        // The units switch names the unit in use; the others say whether they show.
        if (std::string(GameOptions::kSwitches[i].key) == "speed_in_mph")
            label->text = on ? "mph" : "km/h";
        else
            label->text = on ? "ON" : "OFF";
    }
}

void HudOptionsPanel::reflect(TypeBuilder<HudOptionsPanel>& t) {
    t.field("labels", &HudOptionsPanel::labels);
    t.op("Toggle", &HudOptionsPanel::Toggle).op("Refresh", &HudOptionsPanel::Refresh);
}

// Adds a millionth before rounding down, so that a time a hair under a whole second is not shown
// one lower: 64.9999999 reads "best 1:05". Negative, infinite and not-a-number times read "best
// 0:00".
std::string best_time_text(double seconds) {
    // Clamped before the conversion: a time beyond a long's range (or not a number) is undefined there.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
    const long whole = long(std::floor(bounded + 1e-6));
    return fmt::format("best {}:{:02}", whole / 60, whole % 60);
}

void BestTimeLabels::Refresh() {
    Prefs* prefs = services().prefs;
    if (!prefs) return;
    for (size_t i = 0; i < labels.size(); ++i) {
        TextLabel* label = labels[i].get();
        if (!label) {
            log_warning("BestTimeLabels on {}: labels[{}] refers to no label", object().path(), i);
            continue;
        }
        // Levels count from 1 and labels from 0. A negative time means none is kept, and the label
        // is emptied so that an old text does not stay.
        const double best = prefs->best_time(int(i) + 1);
        label->text = best < 0 ? "" : best_time_text(best);
    }
}

// Follows the locks each frame, so a level locked or unlocked while the grid is up is shown
// correctly without a call to Refresh(). Only visibility changes here; the text stays as it was.
void BestTimeLabels::on_update() {
    SceneObject* buttons = grid.get();
    if (!buttons) return;
    for (size_t i = 0; i < labels.size(); ++i) {
        TextLabel* label = labels[i].get();
        SceneObject* button = buttons->child(i);
        // A level without a button, or a button without a third child, counts as unlocked and its
        // label is shown.
        SceneObject* lock = button ? button->child(2) : nullptr;
        if (!label) continue;
        const bool locked = lock && lock->active_self();
        if (label->object().active_self() == locked) label->object().set_active(!locked);
    }
}

// Refresh is also an operation, so the times can be redrawn without hiding the grid and showing it
// again.
void BestTimeLabels::reflect(TypeBuilder<BestTimeLabels>& t) {
    t.field("labels", &BestTimeLabels::labels).field("grid", &BestTimeLabels::grid);
    t.op("Refresh", &BestTimeLabels::Refresh);
}

}  // namespace rv
