/*
 * Adds a small turn each frame, scaled by the frame's real duration so that the rate does not
 * depend on the frame rate.
 */
#include "frontend/turntable.hpp"

#include "engine/math.hpp"
#include "engine/time.hpp"

namespace rv {

void Turntable::on_update() {
    float angle = glm::radians(degrees_per_second * unscaled_delta_time());
    Transform& t = transform();
    // Multiplying on the left turns about the parent's Y axis, so a tilted object keeps its tilt.
    t.set_local_rotation(glm::angleAxis(angle, Vec3(0, 1, 0)) * t.local_rotation());
}

void Turntable::reflect(TypeBuilder<Turntable>& t) {
    t.field("degrees_per_second", &Turntable::degrees_per_second);
}

}  // namespace rv
