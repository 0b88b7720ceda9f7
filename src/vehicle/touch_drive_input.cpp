/*
 * Keeps one input for the process and, on first use only, registers its release as a static reset.
 */
#include "vehicle/touch_drive_input.hpp"

#include "engine/statics.hpp"

namespace rv {

TouchDriveInput& TouchDriveInput::get() {
    static TouchDriveInput input;
    static bool registered = false;
    if (!registered) {
        registered = true;
        register_static_reset([] { input.release(); });
    }
    return input;
}

}  // namespace rv
