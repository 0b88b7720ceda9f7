/*
 * Draws a centred label while `GuiOn` is set; entering sets the flag, and leaving starts a routine
 * that clears it after the delay.
 */
#include "props/turn_back.hpp"

#include "engine/gui.hpp"
#include "props/scene_trigger.hpp"

namespace rv {

void TurnBack::on_trigger_exit(Collider&) { start_routine(HideAfterDelay()); }

Routine TurnBack::HideAfterDelay() {
    co_await wait_seconds(timedelay);
    GuiOn = false;
}

void TurnBack::on_gui() {
    apply_custom_skin(customSkin);
    if (!GuiOn) return;
    Gui& g = gui();
    // The placement uses only the width and height of BoxSize; its x and y reach the label alone.
    g.begin_group(centred_group(BoxSize));
    g.label(BoxSize, Text);
    g.end_group();
}

void TurnBack::reflect(TypeBuilder<TurnBack>& t) {
    t.field("GuiOn", &TurnBack::GuiOn).field("Text", &TurnBack::Text).field("BoxSize", &TurnBack::BoxSize);
    t.field("customSkin", &TurnBack::customSkin).field("timedelay", &TurnBack::timedelay);
}

}  // namespace rv
