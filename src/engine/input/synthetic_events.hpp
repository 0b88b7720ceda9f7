#pragma once
// Input a player could have given, made up and handed to SDL's own event queue, so it travels the
// whole real path: the window's event pump, SdlInput, the mapping, the controls and the UI. A game
// controller is an SDL virtual joystick, plugged and unplugged through SDL's hot-plug events.
// Positions are window pixels. Used by the monkey run.
#include <cstdint>
#include <string>

namespace rv {

class SyntheticEvents {
  public:
    SyntheticEvents() = default;
    ~SyntheticEvents();
    SyntheticEvents(const SyntheticEvents&) = delete;
    SyntheticEvents& operator=(const SyntheticEvents&) = delete;

    void mouse_move(int x, int y);
    void mouse_button(int button, bool down, int x, int y);  // 0 left, 1 right, 2 middle
    void wheel(float dy);
    // One of the keys a player uses (arrows, W A S D, Space, Escape, Enter, Backspace, letters...).
    static int key_count();
    void key(int index, bool down);
    void text(const std::string& utf8);

    // False when SDL cannot make a virtual controller here.
    bool plug_controller();
    void unplug_controller();
    bool controller_plugged() const { return device_ >= 0; }
    static int controller_button_count();
    static int controller_axis_count();
    void controller_button(int button, bool down);
    void controller_axis(int axis, float value);  // -1..1 (triggers 0..1)

  private:
    int device_ = -1;
    void* joystick_ = nullptr;  // SDL_Joystick*
};

}  // namespace rv
