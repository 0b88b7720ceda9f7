#pragma once
// WheelOptionsPanel: the bindings panel's page for a steering wheel and pedals (any joystick SDL does
// not know as a game controller) and the controllers' rumble. For gas, brake, steer left and steer
// right it calibrates an axis by having the player move it as far as full and let go, shows how far
// the action is pressed right now, and trims the axis's dead zone and range; all of it is saved in
// input.json with the other bindings.
#include <vector>

#include "engine/component.hpp"
#include "engine/input/axis_capture.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"
#include "vehicle/game_actions.hpp"

namespace rv {

class WheelOptionsPanel : public Behaviour {
  public:
    static constexpr Action kRows[] = {actions::Throttle, actions::Brake, actions::SteerLeft, actions::SteerRight};
    static constexpr float kDeadZoneStep = 0.02f;  // of the axis's range
    static constexpr float kRangeStep = 0.05f;     // raw axis units (the whole travel is 2)

    std::vector<Ref<TextLabel>> axis_texts;   // one per row: the axis and how far it is pressed now
    std::vector<Ref<TextLabel>> dead_texts;   // one per row: the dead zone, %
    std::vector<Ref<TextLabel>> range_texts;  // one per row: the range, % of the axis's travel
    Ref<TextLabel> rumble_text;
    Ref<TextLabel> hint_text;

    void Calibrate(int row);
    void DeadZoneUp(int row) { trim(row, kDeadZoneStep, 0); }
    void DeadZoneDown(int row) { trim(row, -kDeadZoneStep, 0); }
    void RangeUp(int row) { trim(row, 0, kRangeStep); }
    void RangeDown(int row) { trim(row, 0, -kRangeStep); }
    void ToggleRumble();
    // Lets go of every wheel and pedal axis binding (the keys and the controller's stay).
    void ClearAxes();
    int calibrating() const { return capture_.active() ? calibrating_ : -1; }

    void on_enable() override;
    void on_disable() override { capture_.cancel(); }
    void on_update() override;
    static void reflect(TypeBuilder<WheelOptionsPanel>& t);

  private:
    void trim(int row, float dead_delta, float range_delta);
    void refresh();
    bool row_ok(int row, const char* op) const;

    AxisCapture capture_;
    int calibrating_ = -1;
};

}  // namespace rv
