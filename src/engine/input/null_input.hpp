#pragma once
// Input for headless runs and the automation harness: nothing arrives by itself; a script holds and
// releases keys by name ("key escape down"). A change made between frames shows at the next
// begin_frame(), so the game sees its went-down edge in the frame that follows the command.
#include <functional>
#include <string_view>
#include <vector>

#include "engine/input/input_device.hpp"

namespace rv {

class NullInput : public InputDevice {
  public:
    void begin_frame() override;

    // False (and nothing queued) for a name that is not a key.
    bool key(std::string_view name, bool down);
    void key(Key key, bool down);
    void mouse_move(Vec2 reference);  // the script screen is the 1280x720 reference screen itself
    void mouse_button(MouseButton button, bool down);
    void wheel(Vec2 steps);
    void type_text(std::string_view utf8);
    void controller_button(int id, PadButton button, bool down);
    void controller_axis(int id, PadAxis axis, float value);
    void disconnect_controller(int id);
    // A wheel or pedals (a joystick that is no game controller): connected by its first axis.
    void joystick_axis(int id, int axis, float value);
    void disconnect_joystick(int id);

    // No motors here: the jolts asked for are counted, so a run can tell that they were.
    struct Rumble {
        float low = 0, high = 0;
        int ms = 0;
    };
    void rumble(float low, float high, int ms) override { rumbles_.push_back({low, high, ms}); }
    const std::vector<Rumble>& rumbles() const { return rumbles_; }

  private:
    std::vector<Rumble> rumbles_;
    std::vector<std::function<void(InputState&)>> queued_;
};

}  // namespace rv
