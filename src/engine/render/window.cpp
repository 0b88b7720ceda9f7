/*
 * Wraps an SDL window and its OpenGL context, and turns SDL's events into the engine's own.
 * Window::open picks the video driver, starts SDL's video subsystem, sets the context attributes,
 * and then creates window and context in that order; the destructor takes them down in reverse.
 * Each frame, poll_events drains the queue, handing every raw event to the listeners before
 * translating it, and swap_buffers shows the picture. Sizes come in two units, window units and
 * framebuffer pixels, which can differ on dense screens.
 */
#include "engine/render/window.hpp"

#include "engine/render/gl_api.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rv {

namespace {

// Turns SDL's label into a lower-case name without spaces: "Left Shift" becomes "left_shift". A
// key SDL has no name for gives an empty string, which poll_events drops. The unsigned char cast
// matters because tolower is undefined for negative values.
std::string key_name(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool env_says_offscreen() {
    const char* v = std::getenv("SDL_VIDEODRIVER");
    return v && std::strcmp(v, "offscreen") == 0;
}

SDL_Window* sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& o, std::string* reason) {
    // Returns a null pointer that converts to the function's result, so each refusal is a single
    // return. reason may be null when the caller does not want the text.
    auto fail = [&](std::string why) {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    // The driver hint is read when the video subsystem starts, so it has to be settled before
    // SDL_InitSubSystem.
    const bool want_offscreen = o.offscreen || env_says_offscreen();
    if (want_offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    } else {
        // Drops a hint left by an earlier offscreen open, so that the environment decides again.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        // Without either variable every desktop driver fails, some of them noisily: say it once here.
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as missing; either of the two is enough to go
        // on.
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return fail("no display available (set SDL_VIDEODRIVER=offscreen to render without one)");
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(fmt::format("no display: {}", SDL_GetError()));
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string driver_name = driver ? driver : "";
    // SDL quietly falls back to its display-less driver; a player asking for a window must hear why
    // nothing appears instead.
    if (driver_name == "offscreen" && !want_offscreen) {
        // Video must be shut down again here: otherwise the next open would find it running, skip
        // the start and stay on the display-less driver.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail("no display available (set SDL_VIDEODRIVER=offscreen to render without one)");
    }

    // SDL applies these while creating the window and context, so setting them later would have no
    // effect on this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    // High-DPI is allowed, so the framebuffer may have more pixels than the window size says; use
    // drawable_width and drawable_height for rendering.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    // A width or height of zero or less is raised to 1.
    SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     std::max(o.width, 1), std::max(o.height, 1), flags);
    if (!w) return fail(fmt::format("cannot open a window: {}", SDL_GetError()));
    // Below this a player sees nothing useful of the menus; the painter copes with smaller sizes a
    // replay gives, but a player dragging the window is stopped here.
    SDL_SetWindowMinimumSize(w, 320, 180);
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        // The error text is taken before the window is destroyed, as a further SDL call could
        // replace it.
        std::string why = fmt::format("cannot create an OpenGL 3.3 core context: {}", SDL_GetError());
        SDL_DestroyWindow(w);
        return fail(why);
    }
    SDL_GL_MakeCurrent(w, ctx);
    // The constructor is private, so std::make_unique cannot reach it. Once the two handles are
    // stored, the destructor is responsible for them.
    std::unique_ptr<Window> win(new Window());
    win->window_ = w;
    win->context_ = ctx;
    // Records the driver actually running, not the one asked for.
    win->offscreen_ = driver_name == "offscreen";
    win->driver_ = driver_name;
    // The swap interval belongs to the current context, so this has to follow SDL_GL_MakeCurrent.
    win->set_vsync(o.vsync);
    // SDL can start with text input already on; stopping it means TextInput events wait for
    // set_text_input(true).
    SDL_StopTextInput();
    return win;
}

// The context goes before the window it was made for, and the video subsystem last, since both
// depend on it.
Window::~Window() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(sdl(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<WindowEvent> Window::poll_events() {
    std::vector<WindowEvent> out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Listeners also see events that are dropped below. The pointer refers to a local that the
        // next event overwrites, so a listener must copy what it wants to keep. It must not add or
        // remove listeners during the call, because that changes the vector being walked.
        for (auto& [id, fn] : listeners_) fn(&e);
        WindowEvent ev;
        switch (e.type) {
            case SDL_QUIT:
                ev.type = WindowEvent::Type::Quit;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                ev.type = e.type == SDL_KEYDOWN ? WindowEvent::Type::KeyDown : WindowEvent::Type::KeyUp;
                // Uses the key code, which follows the keyboard layout, not the physical position
                // of the key.
                ev.key = key_name(e.key.keysym.sym);
                ev.repeat = e.key.repeat != 0;
                // Inside the switch, continue moves on to the next SDL event, so nothing is pushed
                // for this one.
                if (ev.key.empty()) continue;
                break;
            case SDL_MOUSEMOTION:
                ev.type = WindowEvent::Type::MouseMove;
                // Mouse positions are in window units, whereas Resized reports framebuffer pixels.
                // Scale one to the other before comparing them.
                ev.mouse = Vec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                ev.type = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Type::MouseButtonDown
                                                        : WindowEvent::Type::MouseButtonUp;
                ev.mouse = Vec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                // Left is 0, right is 1, and every other button, the middle and side ones alike,
                // is 2.
                ev.button = e.button.button == SDL_BUTTON_LEFT    ? 0
                            : e.button.button == SDL_BUTTON_RIGHT ? 1
                                                                  : 2;
                break;
            case SDL_MOUSEWHEEL:
                ev.type = WindowEvent::Type::MouseWheel;
                // The precise values keep the fractions of a step that trackpads and smooth wheels
                // send.
                ev.wheel = Vec2(e.wheel.preciseX, e.wheel.preciseY);
                break;
            case SDL_TEXTINPUT:
                ev.type = WindowEvent::Type::TextInput;
                ev.text = e.text.text;
                break;
            case SDL_WINDOWEVENT:
                // SDL sends this for any size change, including those made by set_size or
                // fullscreen, while its plain resized event covers only changes from outside the
                // program.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    ev.type = WindowEvent::Type::Resized;
                    ev.width = drawable_width();
                    ev.height = drawable_height();
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                           e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    // Minimised is as good as gone: the game pauses as when another window takes over.
                    ev.type = WindowEvent::Type::FocusLost;
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    ev.type = WindowEvent::Type::FocusGained;
                } else {
                    continue;
                }
                break;
            default:
                continue;
        }
        out.push_back(std::move(ev));
    }
    return out;
}

// Ids start at 1 and are not reused after removal, so an old id cannot remove a newer listener.
int Window::add_raw_listener(std::function<void(const void*)> listener) {
    listeners_.emplace_back(next_listener_, std::move(listener));
    return next_listener_++;
}

// An id that is not in the list is ignored.
void Window::remove_raw_listener(int id) {
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void Window::swap_buffers() {
    SDL_GL_SwapWindow(sdl(window_));
    // With no display to hand the picture to, a swap waits for nothing: the software driver goes on
    // queueing every frame's work, and the memory it holds, until something waits for it (about a
    // gigabyte in 15 s of the menu). Off screen, each frame is finished here.
    if (driver_ == "offscreen") glFinish();
}

void Window::set_vsync(bool on) {
    // Adaptive sync first when asked for vsync; plain vsync if the driver lacks it.
    if (on) {
        // An interval of -1 asks for adaptive sync, where a late frame is shown at once instead of
        // waiting for the next refresh. A non-zero result means it was refused.
        if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    } else {
        SDL_GL_SetSwapInterval(0);
    }
}

void Window::set_fullscreen(bool on) {
    // The desktop variant keeps the screen's current mode and stretches the window over it; 0 goes
    // back to a normal window.
    SDL_SetWindowFullscreen(sdl(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::set_size(int width, int height) {
    SDL_SetWindowSize(sdl(window_), width, height);
}

void Window::set_title(const std::string& title) {
    SDL_SetWindowTitle(sdl(window_), title.c_str());
}

void Window::set_text_input(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

int Window::width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(window_), &w, &h);
    return w;
}
int Window::height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(window_), &w, &h);
    return h;
}
// Use this for viewports and render targets. With a scale factor of 2, a window 1280 wide has a
// framebuffer 2560 wide.
int Window::drawable_width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
    return w;
}
int Window::drawable_height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
    return h;
}

}  // namespace rv
