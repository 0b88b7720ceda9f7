#pragma once
// NavSpeedMatcher: keeps a truck's guide agent at half the truck's speed, every frame, also while the
// agent is parked. The speed is taken as the truck reports it, with no unit conversion.
#include "engine/component.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/reflect.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {

class NavSpeedMatcher : public Behaviour {
  public:
    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<NavSpeedMatcher>& t);

  private:
    Ref<VehicleController> carController;  // on this object or its nearest ancestor
    Ref<NavAgent> agent;                   // on this object
};

}  // namespace rv
