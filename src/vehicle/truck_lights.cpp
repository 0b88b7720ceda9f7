/*
 * Switches a model's tail and reversing lamps by renaming the materials of their mesh renderers.
 * on_start collects the lamps and looks for a controller above; on_late_update then passes that
 * controller's state to show(). Since show() works on the collected lists, calling it before
 * on_start changes nothing.
 */
#include "vehicle/truck_lights.hpp"

#include "engine/engine.hpp"
#include "engine/render/render_components.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {

namespace {

// Searches everything below `o` but not `o` itself, and descends through children without a
// renderer, so nested lamps are found. Calling rfind at position 0 tests only the start of the
// name.
void gather(SceneObject& o, std::vector<Ref<MeshRenderer>>& tails, std::vector<Ref<MeshRenderer>>& reversing) {
    for (auto& ch : o.children()) {
        const std::string& n = ch->name();
        if (auto* mr = ch->get_component<MeshRenderer>()) {
            if (n.rfind("Taillight", 0) == 0) tails.emplace_back(mr);
            if (n.rfind("Reversing", 0) == 0) reversing.emplace_back(mr);
        }
        gather(*ch, tails, reversing);
    }
}

void set_material(const std::vector<Ref<MeshRenderer>>& lamps, const std::string& name) {
    // A lamp whose renderer is gone is skipped, and the name is written only when it differs, so
    // steady lamps are not rewritten every frame.
    for (const Ref<MeshRenderer>& r : lamps)
        if (MeshRenderer* mr = r.get(); mr && mr->material.name != name) mr->material.name = name;
}

}  // namespace

void TruckLights::on_start() {
    tails_.clear();
    reversing_.clear();
    gather(object(), tails_, reversing_);
    if (auto* vc = object().get_component_in_parent<VehicleController>()) truck_ = vc;
}

void TruckLights::show(bool braking, bool reversing) {
    set_material(tails_, braking ? brake : tail);
    set_material(reversing_, reversing ? reverse_on : reverse_off);
}

void TruckLights::on_late_update() {
    // Only the picture reads the lamps.
    if (Engine* e = Engine::current(); e && !e->watched()) return;
    if (const VehicleController* vc = truck_.get()) show(vc->braking(), vc->reversing());
}

void TruckLights::reflect(TypeBuilder<TruckLights>& t) {
    t.field("tail", &TruckLights::tail).field("brake", &TruckLights::brake);
    t.field("reverse_off", &TruckLights::reverse_off).field("reverse_on", &TruckLights::reverse_on);
}

}  // namespace rv
