/*
 * Fills in SDL events and pushes them onto the queue, so they take effect only when the window's
 * pump reads them. The controller goes another way: plug_controller() attaches a virtual joystick,
 * the button and axis calls set its state, and SDL makes the events from that. Those calls do
 * nothing until a pad is plugged in, and the destructor unplugs it.
 */
#include "engine/input/synthetic_events.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace rv {
namespace {

// A key's place here is the index key() takes, so reordering changes what an index presses. Each
// entry has a match in SdlInput's key lookup.
constexpr SDL_Keycode kKeys[] = {
    SDLK_UP, SDLK_DOWN,      SDLK_LEFT,  SDLK_RIGHT, SDLK_w,   SDLK_a, SDLK_s, SDLK_d,
    SDLK_SPACE, SDLK_ESCAPE, SDLK_RETURN, SDLK_BACKSPACE, SDLK_TAB, SDLK_DELETE, SDLK_HOME, SDLK_END,
    SDLK_x, SDLK_z,          SDLK_c,     SDLK_v,     SDLK_LCTRL, SDLK_LSHIFT, SDLK_1, SDLK_m,
};

// Uses the window whose GL context is current on the calling thread, or 0 when there is none.
Uint32 window_id() {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    return w ? SDL_GetWindowID(w) : 0;
}

// SDL copies the event into its queue, so callers can pass a local.
void push(SDL_Event& e) {
    SDL_PushEvent(&e);
}

}  // namespace

SyntheticEvents::~SyntheticEvents() {
    unplug_controller();
}

void SyntheticEvents::mouse_move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

void SyntheticEvents::mouse_button(int button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id();
    // A number other than 1 or 2 counts as left.
    e.button.button = Uint8(button == 1 ? SDL_BUTTON_RIGHT : button == 2 ? SDL_BUTTON_MIDDLE : SDL_BUTTON_LEFT);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

void SyntheticEvents::wheel(float dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id();
    // The whole-step field carries only the direction; an amount such as 0.25 travels in preciseY,
    // which SdlInput reads.
    e.wheel.y = dy > 0 ? 1 : -1;
    e.wheel.preciseY = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(e);
}

int SyntheticEvents::key_count() {
    return int(std::size(kKeys));
}

void SyntheticEvents::key(int index, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // An index out of range takes the nearest end: -1 presses Up, and 24 presses M.
    e.key.keysym.sym = kKeys[std::clamp(index, 0, key_count() - 1)];
    e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
    push(e);
}

void SyntheticEvents::text(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id();
    // Copies one byte less than the field holds; the zeroed event supplies the terminator.
    std::strncpy(e.text.text, utf8.c_str(), sizeof e.text.text - 1);
    push(e);
}

bool SyntheticEvents::plug_controller() {
    if (device_ >= 0) return true;
    // Controller support must already be running, as after SdlInput::start_controllers(); it is
    // not started here.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return false;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "monkey pad";
    device_ = SDL_JoystickAttachVirtualEx(&desc);
    if (device_ < 0) return false;
    // The game opens it when the added event arrives; this handle is only for setting its state.
    joystick_ = SDL_JoystickOpen(device_);
    if (!joystick_) {
        // Without a handle the pad's state could not be set, so it is detached again and
        // controller_plugged() stays false.
        SDL_JoystickDetachVirtual(device_);
        device_ = -1;
        return false;
    }
    return true;
}

void SyntheticEvents::unplug_controller() {
    if (device_ < 0) return;
    // Closes only the handle held here; SdlInput closes its own when the removed event arrives.
    if (joystick_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    joystick_ = nullptr;
    // The device index may have moved while other joysticks came and went: find ours again.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickIsVirtual(i) && SDL_JoystickNameForIndex(i) &&
            std::strcmp(SDL_JoystickNameForIndex(i), "monkey pad") == 0) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    device_ = -1;
}

int SyntheticEvents::controller_button_count() {
    return SDL_CONTROLLER_BUTTON_MAX;
}

int SyntheticEvents::controller_axis_count() {
    return SDL_CONTROLLER_AXIS_MAX;
}

void SyntheticEvents::controller_button(int button, bool down) {
    if (joystick_)
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? SDL_PRESSED : SDL_RELEASED);
}

void SyntheticEvents::controller_axis(int axis, float value) {
    // Clamping comes before scaling, so 2.0 becomes 32767 instead of overflowing Sint16.
    if (joystick_)
        SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), axis,
                                   Sint16(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace rv
