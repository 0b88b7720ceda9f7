#pragma once
// CountTime: a count-down read-out and, once something has entered in time or the time has run out, a
// result label; `Timedelay` seconds of scaled time after the first result the UI text is cleared and
// the component switches itself off. The count-down goes on after an entry, so a success turns into a
// failure when the time runs out before the removal.
#include <cstdint>
#include <string>

#include "engine/component.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"

namespace rv {

class CountTime : public Behaviour {
  public:
    float timeleft = 300;  // seconds; falls below 0 and goes on falling
    Ref<TextLabel> text;
    bool isOccupied = false;  // never reset
    int32_t Timedelay = 0;    // seconds
    std::string SuccessText = "Level is completed";
    std::string UnSuccessText = "Level is Unsuccessful";
    Rect BoxSize{0, 0, 200, 100};
    Rect BoxSize1{0, 0, 200, 100};
    SkinRef customSkin;

    Routine RemoveText();

    void on_update() override;
    void on_trigger_enter(Collider&) override { isOccupied = true; }
    void on_gui() override;
    static void reflect(TypeBuilder<CountTime>& t);

  private:
    bool warned_no_text_ = false;
};

// "check text:" and the seconds rounded to a whole number, ties to the even one (12.5 -> 12, -3.5 -> -4).
std::string count_time_readout(float timeleft);

}  // namespace rv
