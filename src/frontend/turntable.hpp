#pragma once
// Turns its object about the vertical axis at a steady rate in real time, so a showroom stand keeps
// turning while the game's time scale is 0.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class Turntable : public Behaviour {
  public:
    float degrees_per_second = 20;  // positive turns +Z toward +X
    void on_update() override;
    static void reflect(TypeBuilder<Turntable>& t);
};

}  // namespace rv
