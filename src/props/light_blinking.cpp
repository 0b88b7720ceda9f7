/*
 * Repeats the cycle by letting the per-frame update start a routine whenever none is running, with
 * `lightsOn` as the guard between them.
 */
#include "props/light_blinking.hpp"

namespace rv {

void LightBlinking::on_update() {
    if (!lightsOn) start_routine(TurnLightBlinking());
}

void LightBlinking::show(bool on) {
    for (auto& r : indicators)
        if (SceneObject* o = r.get()) o->set_active(on);
}

Routine LightBlinking::TurnLightBlinking() {
    // Set before the first wait, so updates during the two seconds start no second cycle.
    lightsOn = true;
    show(false);
    co_await wait_seconds(1);
    show(true);
    co_await wait_seconds(1);
    lightsOn = false;
}

void LightBlinking::reflect(TypeBuilder<LightBlinking>& t) {
    t.field("indicators", &LightBlinking::indicators).field("lightsOn", &LightBlinking::lightsOn);
}

}  // namespace rv
