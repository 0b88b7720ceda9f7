#pragma once
// The desktop window with its OpenGL 3.3 core context. Without a display, open() refuses with a
// reason; with offscreen set (or SDL_VIDEODRIVER=offscreen in the environment) it renders through
// EGL with no X server at all, which is what tests and the automation harness use.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/window_event.hpp"

namespace rv {

struct WindowOptions {
    std::string title = "Roadvane";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;  // desktop-sized borderless fullscreen
    bool resizable = true;
    bool vsync = true;
    bool hidden = false;     // no visible window (still a real context)
    bool offscreen = false;  // use the display-less driver
};

class Window {
  public:
    // nullptr and a one-line reason when there is no display or no suitable GL context.
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string* reason);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Drains the platform queue. Every raw event also goes to the listeners first (input, UI glue).
    std::vector<WindowEvent> poll_events();
    // Raw listeners receive the platform's event record (an SDL_Event) as an opaque pointer; only
    // other backend folders may look inside. Returns an id for remove_raw_listener.
    int add_raw_listener(std::function<void(const void* platform_event)> listener);
    void remove_raw_listener(int id);

    void swap_buffers();
    void set_vsync(bool on);
    void set_fullscreen(bool on);
    // Resizes a windowed window as a player dragging its border would (a resize event follows).
    void set_size(int width, int height);
    void set_title(const std::string& title);
    // Text input events are only produced while on (an on-screen keyboard on phones).
    void set_text_input(bool on);

    int width() const;  // window size in window pixels
    int height() const;
    int drawable_width() const;  // framebuffer size in pixels
    int drawable_height() const;
    bool offscreen() const { return offscreen_; }
    const std::string& video_driver() const { return driver_; }

  private:
    Window() = default;
    void* window_ = nullptr;   // SDL_Window*
    void* context_ = nullptr;  // SDL_GLContext
    bool offscreen_ = false;
    std::string driver_;
    int next_listener_ = 1;
    std::vector<std::pair<int, std::function<void(const void*)>>> listeners_;
};

}  // namespace rv
