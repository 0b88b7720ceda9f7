#pragma once
// The global driving-controls setting: which on-screen controls the player uses (0 touch buttons,
// 2 steering wheel). One object in the gameplay scene carries it.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class VehicleSettings : public Behaviour {
  public:
    static Ref<VehicleSettings> instance;  // the settings object, if one exists
    int mobile_controller = 0;
    void on_create() override;
    void on_destroy() override;
    static void reflect(TypeBuilder<VehicleSettings>& t);
};

}  // namespace rv
