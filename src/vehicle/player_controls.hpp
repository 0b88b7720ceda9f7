#pragma once
// The player's driving controls of a frame, from two sources: the driving actions of the keys and
// controllers (the input service's bindings) and what the on-screen controls held in the last drawn
// frame, which the window hands in. Where both press, the stronger pedal and the wider steer win.
#include "vehicle/drive_controls.hpp"

namespace rv {

class Engine;
class InputService;

DriveControls player_drive_controls(const InputService& input, const DriveControls& on_screen);
// Those of the running engine: its input service and the on-screen controls handed to it; nothing
// pressed without an input service.
DriveControls player_drive_controls();
// What the on-screen controls of `engine`'s window held in the frame just drawn.
void set_on_screen_controls(Engine& engine, const DriveControls& held);

}  // namespace rv
