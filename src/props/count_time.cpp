#include "props/count_time.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/gui.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "props/scene_trigger.hpp"

namespace rv {

std::string count_time_readout(float timeleft) {
    // nearbyint rounds in the default mode, to nearest with ties to even; + 0.0f turns -0 into 0.
    const float whole = std::nearbyint(timeleft) + 0.0f;
    return fmt::format("check text:{}", whole);
}

void CountTime::on_update() { timeleft -= delta_time(); }

void CountTime::on_gui() {
    apply_custom_skin(customSkin);
    Gui& g = gui();
    if (isOccupied || timeleft != 0) {
        g.begin_group(one_fifth_group(BoxSize));
        g.box(BoxSize1, count_time_readout(timeleft));
        g.end_group();
    }
    const std::string* result = nullptr;
    if (isOccupied && timeleft > 0)
        result = &SuccessText;
    else if (timeleft < 0)
        result = &UnSuccessText;
    if (!result) return;
    g.begin_group(centred_group(BoxSize));
    g.label(BoxSize, *result);
    g.end_group();
    // Started on every pass with a result; the first one to end decides, and the later ones repeat
    // the same two harmless steps.
    start_routine(RemoveText());
}

Routine CountTime::RemoveText() {
    co_await wait_seconds(Timedelay);
    if (TextLabel* t = text.get())
        t->text.clear();
    else if (!warned_no_text_) {
        // Many of these waits end one after the other: one line says it.
        warned_no_text_ = true;
        log_warning("CountTime on {}: no text to clear", object().path());
    }
    set_enabled(false);
}

void CountTime::reflect(TypeBuilder<CountTime>& t) {
    t.field("timeleft", &CountTime::timeleft).field("text", &CountTime::text);
    t.field("isOccupied", &CountTime::isOccupied).field("Timedelay", &CountTime::Timedelay);
    t.field("SuccessText", &CountTime::SuccessText).field("UnSuccessText", &CountTime::UnSuccessText);
    t.field("BoxSize", &CountTime::BoxSize).field("BoxSize1", &CountTime::BoxSize1);
    t.field("customSkin", &CountTime::customSkin);
    t.op("RemoveText", &CountTime::RemoveText);
}

}  // namespace rv
