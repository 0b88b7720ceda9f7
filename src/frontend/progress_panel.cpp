#include "frontend/progress_panel.hpp"

#include <cmath>

#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/engine.hpp"
#include "services/progress_code.hpp"

namespace rv {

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
    if (auto p = progress::decode(field.text, &error)) {
        const int changed = progress::merge_into(*p, *prefs);
        message = changed > 0 ? "Progress taken from the code." : "The code holds nothing you have not got already.";
        log_info("progress code: {} value(s) taken", changed);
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
    t.field("code_text", &ProgressCodePanel::code_text).field("message_text", &ProgressCodePanel::message_text);
    t.op("ShowCode", &ProgressCodePanel::ShowCode).op("EnterCode", &ProgressCodePanel::EnterCode);
}

std::string best_time_text(double seconds) {
    const long whole = long(std::floor(std::max(0.0, seconds) + 1e-6));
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
        const double best = prefs->best_time(int(i) + 1);
        label->text = best < 0 ? "" : best_time_text(best);
    }
}

void BestTimeLabels::reflect(TypeBuilder<BestTimeLabels>& t) {
    t.field("labels", &BestTimeLabels::labels);
    t.op("Refresh", &BestTimeLabels::Refresh);
}

}  // namespace rv
