#pragma once
// GatePrompt: keeps a yard gate's horn sign (the DoorTrigger's instructions object it sits on) to the
// player who needs it. The sign is for the gate in front of the current level's destination only; it
// goes as soon as the truck has left the gate's volume, and it steps aside while play is paused or
// over, so it never shows behind a pop-up. Without a running level (a test fixture) it only follows
// the truck in and out.
#include "engine/component.hpp"
#include "engine/reflect.hpp"

namespace rv {

class GatePrompt : public Behaviour {
  public:
    float reach = 40;  // m from the gate within which the level's destination counts as behind it

    // Shown by the trigger in the middle of the physics step: the sign waits for this frame's update to
    // decide, since switching objects off while the step hands out trigger events is not safe.
    void on_enable() override { show(false); }
    void on_update() override { refresh(); }
    static void reflect(TypeBuilder<GatePrompt>& t);

  private:
    void refresh();
    void show(bool on);
};

}  // namespace rv
