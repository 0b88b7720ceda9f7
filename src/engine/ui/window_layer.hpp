#pragma once
// What a game adds to a window beside its scenes: a layer is drawn over the game's own UI in the
// window's painter, may show a covering screen that the player closes (a full-screen ad), and may
// follow the game with something other than pictures (sound). The window knows only this interface;
// the game's layers are registered with it at start-up, and the window calls them in that order.
#include <string>

namespace rv {

class Engine;
class InputMapping;
class InputState;
class UiPainter;

// What the window tells its layers of the frame being drawn.
struct WindowLayerInput {
    // The window's own input of the frame, for layers that read the player's devices themselves;
    // null for a picture only (a script's screenshot), where no button reacts.
    const InputState* state = nullptr;
    const InputMapping* mapping = nullptr;
    bool covered = false;      // a layer shows a covering screen (its covering() is not empty)
    bool drives_game = false;  // the window's input is the game's: what a layer reads is handed on
};

class WindowLayer {
  public:
    virtual ~WindowLayer() = default;
    // Before the engine's frame, in a window that plays the game as a player's window does.
    // `shown`: the window's first frame is out (work that would compete with it can start).
    virtual void before_frame(Engine&, bool shown) { (void)shown; }
    // The player's options changed (the options screen, or the window's start).
    virtual void options_changed(Engine&) {}
    // Drawn over the game's UI, after the layers before it. True when the player pressed the button
    // that closes this layer's covering screen.
    virtual bool draw(UiPainter&, Engine&, const WindowLayerInput&) { return false; }
    // The covering screen shown now, by the name a recording keeps its closing under; "" for none.
    virtual std::string covering(Engine&) const { return {}; }
    // The player (or a replay, where its recording closed it) closes the covering screen.
    virtual void close_covering(Engine&) {}
    // After the frame's UI has run: what follows the game's state outside the picture.
    virtual void after_frame(Engine&) {}
};

}  // namespace rv
