/*
 * Searches for the marker components afresh on every call and keeps no state; one active marker
 * outweighs any number of hidden ones.
 */
#include "vehicle/driving_controls_canvas.hpp"

#include "engine/engine.hpp"

namespace rv {

bool driving_controls_shown(const Engine& engine) {
    const std::vector<DrivingControlsCanvas*> all = engine.find_all<DrivingControlsCanvas>();
    if (all.empty()) return true;
    for (const DrivingControlsCanvas* c : all)
        if (c->object().active_in_hierarchy()) return true;
    return false;
}

}  // namespace rv
