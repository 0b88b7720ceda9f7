#pragma once
// TurnBack: a warning label while something is inside its trigger volume and for `timedelay` seconds
// of scaled time after each exit. A re-entry does not cancel a running wait.
#include <cstdint>
#include <string>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"

namespace rv {

class TurnBack : public Behaviour {
  public:
    bool GuiOn = false;
    std::string Text = "Turn Back";
    Rect BoxSize{0, 0, 200, 100};
    SkinRef customSkin;
    int32_t timedelay = 0;  // seconds

    void on_trigger_enter(Collider&) override { GuiOn = true; }
    void on_trigger_exit(Collider&) override;
    void on_gui() override;
    static void reflect(TypeBuilder<TurnBack>& t);

  private:
    Routine HideAfterDelay();
};

}  // namespace rv
