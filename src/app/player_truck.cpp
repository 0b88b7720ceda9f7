/*
 * Walks the loaded components once, gathering chase cameras and trucks tagged "Player", and
 * chooses only after the walk, since the choice hangs on how many of each there are.
 */
#include "app/player_truck.hpp"

#include <vector>

#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

// Not destroyed, nor on its way out with its object or an object above it.
bool live(const Component& c) {
    if (c.destroy_requested() || !c.has_object()) return false;
    for (const SceneObject* o = &c.object(); o; o = o->parent())
        if (o->destroy_requested()) return false;
    return true;
}

}  // namespace

VehicleController* find_player_truck(Engine& engine) {
    std::vector<ChaseCamera*> cams;
    std::vector<VehicleController*> tagged;
    engine.for_each_component([&](Component& c) {
        if (!live(c)) return;
        if (auto* cam = dynamic_cast<ChaseCamera*>(&c)) cams.push_back(cam);
        if (auto* vc = dynamic_cast<VehicleController*>(&c); vc && vc->object().tag() == "Player")
            tagged.push_back(vc);
    });
    // Two cameras, or one without a target, leave it to the tag; no tagged truck, or two, gives
    // null.
    if (cams.size() == 1)
        if (VehicleController* truck = cams[0]->target.get()) return truck;
    return tagged.size() == 1 ? tagged[0] : nullptr;
}

}  // namespace rv
