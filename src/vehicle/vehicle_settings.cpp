/*
 * The first settings object created becomes the shared instance; later ones do not replace it
 * while it lives, and destroying those leaves it set.
 */
#include "vehicle/vehicle_settings.hpp"

#include "engine/statics.hpp"

namespace rv {

Ref<VehicleSettings> VehicleSettings::instance;

void VehicleSettings::on_create() {
    if (!instance) instance = this;
}

void VehicleSettings::on_destroy() {
    if (instance.get() == this) instance.reset();
}

void VehicleSettings::reflect(TypeBuilder<VehicleSettings>& t) {
    t.field("mobile_controller", &VehicleSettings::mobile_controller);
    register_static_reset([] { instance.reset(); });
}

}  // namespace rv
