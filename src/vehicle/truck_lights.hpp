#pragma once
// The lamps of a truck's model: the tail lamps (Taillight*) brighten while the truck brakes and the
// reversing lamps (Reversing*) light while it backs, by switching their MeshRenderers' materials.
// Sits on the model; it follows the VehicleController above it, and a model without one (the
// carousel's, the ghost's) keeps its lamps as they are.
#include <vector>

#include "engine/component.hpp"
#include "engine/handle.hpp"
#include "engine/reflect.hpp"

namespace rv {

class MeshRenderer;
class VehicleController;

class TruckLights : public Behaviour {
  public:
    std::string tail = "lamp_tail";  // materials of the lamps, off and on
    std::string brake = "lamp_brake";
    std::string reverse_off = "lamp_reverse_off";
    std::string reverse_on = "lamp_reverse";

    // Lights (or puts out) the lamps by hand: a model with no truck of its own.
    void show(bool braking, bool reversing);

    void on_start() override;
    void on_late_update() override;
    static void reflect(TypeBuilder<TruckLights>& t);

  private:
    std::vector<Ref<MeshRenderer>> tails_, reversing_;
    Ref<VehicleController> truck_;
};

}  // namespace rv
