/*
 * Translates SDL events into InputChange values and applies them to the frame's state.
 * handle_event() picks the case, the small lookup functions turn SDL codes into the engine's
 * enums, and change() applies the result and then passes it to the listener. Codes without an
 * engine counterpart come back as nullopt and are dropped. Devices SDL knows as game controllers
 * and other joysticks live in two separate maps keyed by instance id, which also decide whose raw
 * joystick events count. start_controllers() opens what is already plugged in, later events add
 * and remove devices, and the destructor closes the rest.
 */
#include "engine/input/sdl_input.hpp"

#include <SDL.h>

#include <algorithm>
#include <optional>

#include "engine/log.hpp"

namespace rv {
namespace {

// Letters, digits and function keys are mapped by their distance from the start of the range:
// SDLK_c is 2 past SDLK_a, so it becomes Key::A + 2. This needs the matching Key enumerators to
// stay consecutive and in the same order.
std::optional<Key> key_from_sdl(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z) return Key(int(Key::A) + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) return Key(int(Key::Digit0) + (code - SDLK_0));
    // SDL numbers the keypad 1 to 9 in a row with 0 after them, so KP_3 becomes Digit1 + 2 here
    // and KP_0 has its own case below. Keypad and top row digits end up as the same Key.
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return Key(int(Key::Digit1) + (code - SDLK_KP_1));
    if (code >= SDLK_F1 && code <= SDLK_F12) return Key(int(Key::F1) + (code - SDLK_F1));
    switch (code) {
        case SDLK_KP_0:
            return Key::Digit0;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;  // a phone's back button is the back key too
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_RSHIFT:
            return Key::RightShift;
        case SDLK_LCTRL:
            return Key::LeftCtrl;
        case SDLK_RCTRL:
            return Key::RightCtrl;
        case SDLK_LALT:
            return Key::LeftAlt;
        case SDLK_RALT:
            return Key::RightAlt;
        default:
            return std::nullopt;
    }
}

// Extra buttons, such as the side ones, give nullopt; their events still move the pointer in
// handle_event().
std::optional<MouseButton> mouse_button_from_sdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        default:
            return std::nullopt;
    }
}

std::optional<PadButton> pad_button_from_sdl(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return PadButton::A;
        case SDL_CONTROLLER_BUTTON_B:
            return PadButton::B;
        case SDL_CONTROLLER_BUTTON_X:
            return PadButton::X;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadButton::Y;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadButton::Back;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return PadButton::Guide;
        case SDL_CONTROLLER_BUTTON_START:
            return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return PadButton::LeftStick;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return PadButton::RightStick;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PadButton::RightShoulder;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadButton::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadButton::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadButton::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadButton::DpadRight;
        default:
            return std::nullopt;
    }
}

std::optional<PadAxis> pad_axis_from_sdl(Uint8 axis) {
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            return PadAxis::LeftX;
        case SDL_CONTROLLER_AXIS_LEFTY:
            return PadAxis::LeftY;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            return PadAxis::RightX;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            return PadAxis::RightY;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            return PadAxis::TriggerLeft;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            return PadAxis::TriggerRight;
        default:
            return std::nullopt;
    }
}

}  // namespace

// The handles are closed while the subsystem still runs; quitting it first would leave them
// pointing at closed devices.
SdlInput::~SdlInput() {
    for (auto& [id, controller] : open_controllers_)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(controller));
    for (auto& [id, joystick] : open_joysticks_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick));
    // SDL counts subsystem starts, so this gives back only the one start_controllers() made, and
    // nothing if it failed or was never called.
    if (controllers_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Can be called again: after a success it returns true without a second start or scan, and after a
// failure it tries anew.
bool SdlInput::start_controllers() {
    if (controllers_started_) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        log_warning("input: game controllers are not available ({})", SDL_GetError());
        return false;
    }
    controllers_started_ = true;
    // Controllers already plugged in also arrive as added events; opening one twice is harmless.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Here i is a device index, which shifts as devices come and go; the open functions turn
        // it into the lasting instance id.
        if (SDL_IsGameController(i))
            controller_added(i);
        else
            joystick_added(i);
    }
    return true;
}

void SdlInput::set_window_size(int width, int height) {
    // An empty or negative size is ignored and the last usable one stays, so the mouse is not
    // mapped through a window without area.
    if (width > 0 && height > 0) window_size_ = Vec2(float(width), float(height));
}

void SdlInput::controller_added(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;  // unplugged again before we got to it
    int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // The scan at startup and SDL's own added event can report the same device, so the second
    // report must change nothing.
    if (open_controllers_.count(id)) {
        SDL_GameControllerClose(controller);  // drop the extra reference SDL just handed out
        return;
    }
    open_controllers_[id] = controller;
    change(InputChange::pad_connect(id));
    const char* name = SDL_GameControllerName(controller);
    log_info("input: controller \"{}\" connected", name ? name : "unnamed");
}

void SdlInput::controller_removed(int instance_id) {
    auto it = open_controllers_.find(instance_id);
    if (it != open_controllers_.end()) {
        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
        open_controllers_.erase(it);
    }
    // Sent even when the id was not in the map, unlike joystick_removed(), which stays silent for
    // ids it did not open.
    change(InputChange::pad_disconnect(instance_id));
}

void SdlInput::joystick_added(int device_index) {
    // A game controller also announces itself as a joystick; it is read through its mapping instead.
    if (SDL_IsGameController(device_index)) return;
    SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
    if (!joystick) return;
    int id = SDL_JoystickInstanceID(joystick);
    if (open_joysticks_.count(id)) {
        SDL_JoystickClose(joystick);
        return;
    }
    open_joysticks_[id] = joystick;
    // The connect goes out before the axis values, so a listener hears of the joystick before its
    // first readings.
    change(InputChange::joy_connect(id));
    // Pedals rest at one end of their axis: where each axis stands now counts from the first frame.
    const int axes = std::min(SDL_JoystickNumAxes(joystick), InputState::kJoystickAxes);
    // A pedal resting at -32767 is reported as -1.0 right away, without waiting for it to move.
    // Axes past kJoystickAxes are left out of this first reading.
    for (int a = 0; a < axes; ++a)
        change(InputChange::joy_axis(id, a, float(SDL_JoystickGetAxis(joystick, a)) / 32767.0f));
    const char* name = SDL_JoystickName(joystick);
    log_info("input: joystick \"{}\" connected ({} axes, {} buttons)", name ? name : "unnamed",
             SDL_JoystickNumAxes(joystick), SDL_JoystickNumButtons(joystick));
}

void SdlInput::joystick_removed(int instance_id) {
    auto it = open_joysticks_.find(instance_id);
    // SDL reports a controller's removal as a joystick removal too; controller_removed() handles
    // that one.
    if (it == open_joysticks_.end()) return;  // a game controller's joystick side
    SDL_JoystickClose(static_cast<SDL_Joystick*>(it->second));
    open_joysticks_.erase(it);
    change(InputChange::joy_disconnect(instance_id));
}

void SdlInput::rumble(float low, float high, int ms) {
    // Scales 0..1 to SDL's 16-bit strength: 0.5 gives 32767, and 1.5 is clamped to 65535. The
    // clamp comes first because converting an out-of-range float to an integer is undefined.
    auto motor = [](float v) { return Uint16(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    // A negative time becomes 0; cast directly, -1 would turn into a rumble of over four billion
    // milliseconds.
    const Uint32 duration = Uint32(std::max(ms, 0));
    // Devices without motors answer -1; there is nothing to do about it.
    for (auto& [id, controller] : open_controllers_)
        SDL_GameControllerRumble(static_cast<SDL_GameController*>(controller), motor(low), motor(high), duration);
    for (auto& [id, joystick] : open_joysticks_)
        SDL_JoystickRumble(static_cast<SDL_Joystick*>(joystick), motor(low), motor(high), duration);
}

// Device events reach the state only through here, which keeps a listener's record complete. The
// state is updated first, so a listener that reads it sees the change already made.
void SdlInput::change(const InputChange& c) {
    c.apply(state_);
    if (on_change) on_change(c);
}

void SdlInput::handle_event(const void* sdl_event) {
    if (!sdl_event) return;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is skipped so a held key counts as one press; repeated characters still
            // arrive as SDL_TEXTINPUT.
            if (e.key.repeat) break;
            if (auto k = key_from_sdl(e.key.keysym.sym))
                change(InputChange::key(*k, e.type == SDL_KEYDOWN));
            break;
        case SDL_TEXTINPUT:
            change(InputChange::typed(e.text.text));
            break;
        case SDL_MOUSEMOTION: {
            Vec2 p(float(e.motion.x), float(e.motion.y));
            // Passes both the raw window position and the same point mapped to the reference
            // screen with the current window size.
            change(InputChange::mouse(p, window_to_reference(p, window_size_)));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            Vec2 p(float(e.button.x), float(e.button.y));
            // The pointer is moved before the button changes, so a click counts at its own
            // position even if no motion event came before it.
            change(InputChange::mouse(p, window_to_reference(p, window_size_)));
            if (auto b = mouse_button_from_sdl(e.button.button))
                change(InputChange::mouse_button(*b, e.type == SDL_MOUSEBUTTONDOWN));
            break;
        }
        case SDL_MOUSEWHEEL: {
            // With flipped scrolling SDL reports the opposite sign; a preciseY of 1 becomes -1
            // here, so both settings give the same direction.
            float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            change(InputChange::wheel(Vec2(e.wheel.preciseX, e.wheel.preciseY) * flip));
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // For an added event SDL puts a device index in which; for a removed event it is the
            // instance id, hence the different parameters.
            controller_added(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            controller_removed(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (auto b = pad_button_from_sdl(e.cbutton.button))
                change(InputChange::pad_button(e.cbutton.which, *b, e.type == SDL_CONTROLLERBUTTONDOWN));
            break;
        case SDL_JOYDEVICEADDED:
            joystick_added(e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            joystick_removed(e.jdevice.which);
            break;
        case SDL_JOYAXISMOTION:
            // Controllers send these raw joystick events as well. Only ids in open_joysticks_
            // pass, or a controller's stick would be counted both here and as a pad axis.
            if (open_joysticks_.count(e.jaxis.which))
                change(InputChange::joy_axis(e.jaxis.which, e.jaxis.axis, float(e.jaxis.value) / 32767.0f));
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (open_joysticks_.count(e.jbutton.which))
                change(InputChange::joy_button(e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN));
            break;
        case SDL_CONTROLLERAXISMOTION:
            // Dividing by 32767 makes a full push 1.0 and a raw 16384 about 0.5; triggers start at
            // 0, so they stay within 0..1.
            if (auto a = pad_axis_from_sdl(e.caxis.axis))
                change(InputChange::pad_axis(e.caxis.which, *a, float(e.caxis.value) / 32767.0f));
            break;
        case SDL_WINDOWEVENT:
            // SDL sends this event for resizes by the user and by the program alike, so one case
            // covers both.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                set_window_size(e.window.data1, e.window.data2);
            // Keys released while another window has focus never report their release here.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) change(InputChange::release_all());
            break;
        default:
            break;
    }
}

}  // namespace rv
