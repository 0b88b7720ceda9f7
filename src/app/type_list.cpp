// The one list of every reflected type. A type missing here cannot appear in a scene file, be bound to
// a button or be named by a script.
#include "app/type_list.hpp"

#include "engine/components.hpp"
#include "engine/reflect.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "vehicle/vehicle_settings.hpp"

namespace rv {

void register_all_types() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeRegistry& r = type_registry();
    register_engine_types(r);

    // vehicle package
    r.component<VehicleController>("", "VehicleController", true);
    r.component<ChaseCamera>("", "ChaseCamera", true);
    r.component<VehicleSettings>("", "VehicleSettings", true);

    // game
}

}  // namespace rv
