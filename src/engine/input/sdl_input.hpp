#pragma once
// Input from SDL events. The window owner pumps SDL and forwards each event with handle_event();
// this class turns keyboard, mouse, text and game controller events into the frame's InputState.
// Controllers are hot plugged: one that is added is opened, one that is removed drops out (its
// axes stop counting at once). A joystick SDL does not know as a game controller (a steering wheel,
// a set of pedals) is opened as a plain joystick: its numbered axes and buttons go to the state.
#include <functional>
#include <map>

#include "engine/input/input_change.hpp"
#include "engine/input/input_device.hpp"

namespace rv {

class SdlInput : public InputDevice {
  public:
    SdlInput() = default;
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Starts SDL's game controller support so plugged controllers announce themselves as events.
    // Returns false (with one warning line) when it cannot; keyboard and mouse work either way.
    bool start_controllers();

    void begin_frame() override { state_.begin_frame(); }
    // `sdl_event` points to an SDL_Event. Events this service has no use for are ignored.
    void handle_event(const void* sdl_event);
    // The drawable size the mouse maps from; window resize events also update it.
    void set_window_size(int width, int height);
    // Shakes every open controller and joystick that can (SDL's rumble): two motors 0..1 for `ms`.
    void rumble(float low, float high, int ms) override;
    // Told of every change to the state, in order, as it is made (a recording keeps them).
    std::function<void(const InputChange&)> on_change;

  private:
    void change(const InputChange& c);
    void controller_added(int device_index);
    void controller_removed(int instance_id);
    void joystick_added(int device_index);
    void joystick_removed(int instance_id);

    Vec2 window_size_{1280, 720};
    std::map<int, void*> open_controllers_;  // instance id -> SDL_GameController*
    std::map<int, void*> open_joysticks_;    // instance id -> SDL_Joystick*, the non-controllers
    bool controllers_started_ = false;
};

}  // namespace rv
