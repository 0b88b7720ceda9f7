#include "props/truck_health.hpp"

#include "engine/log.hpp"
#include "mission/level_manager.hpp"

namespace rv {

void TruckHealth::on_trigger_enter(Collider&) {
    if (health > 0) {
        health -= 5;
        if (Image* b = bar.get())
            b->fill_amount = health / 100;
        else
            log_warning("TruckHealth on {}: no bar to show the health on", object().path());
        return;
    }
    // Showing only the fail pop-up would leave the clock running and a win possible under it.
    if (Managers::LevelManager* lm = Managers::LevelManager::instance.get())
        lm->LevelFailed();
    else
        log_warning("TruckHealth on {}: no level manager to fail the level", object().path());
}

void TruckHealth::reflect(TypeBuilder<TruckHealth>& t) {
    t.field("bar", &TruckHealth::bar).field("health", &TruckHealth::health);
}

}  // namespace rv
