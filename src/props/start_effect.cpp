/*
 * Switches a renderer between two looks through one helper: start turns the respawn look on, and a
 * timed routine turns it off and disables the component.
 */
#include "props/start_effect.hpp"

#include "engine/log.hpp"

namespace rv {

void StartEffect::show_effect(bool on) {
    MeshRenderer* r = rendererr.get();
    if (!r) {
        log_warning("StartEffect on {}: no renderer to show the effect on", object().path());
        return;
    }
    // The material changes even when the object has no SpawnEffect; only the effect's own switch
    // is then skipped, with a warning.
    r->material = on ? respawn : material;
    if (SpawnEffect* fx = r->object().get_component<SpawnEffect>())
        fx->set_enabled(on);
    else
        log_warning("StartEffect on {}: {} has no spawn effect", object().path(), r->object().path());
}

void StartEffect::on_start() {
    show_effect(true);
    start_routine(StartEffectWait(4));
}

Routine StartEffect::StartEffectWait(float v) {
    co_await wait_seconds(v);
    show_effect(false);
    set_enabled(false);
}

void StartEffect::reflect(TypeBuilder<StartEffect>& t) {
    t.field("rendererr", &StartEffect::rendererr).field("material", &StartEffect::material);
    t.field("respawn", &StartEffect::respawn);
}

}  // namespace rv
