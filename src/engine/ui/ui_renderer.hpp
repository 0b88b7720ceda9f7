#pragma once
// Draws the retained UI and the immediate-mode GUI record through the UiPainter, and turns the
// player's clicks into the game's operations. Each active Canvas (lowest sort_order first) is drawn
// with its descendants in tree order: Image, Slider, Button, TextInput, Dropdown, then TextLabel (a
// button's caption is a label on it or on a child), and OverlayImage over everything drawn before.
// Then the GUI record of the last frame: boxes, labels and buttons at their rectangles; a click on a
// GUI button is queued for the GUI's next input pass at that point of the reference screen.
// Clicks, edits and picks are collected while drawing and run by apply(), after the drawing, so an
// operation that hides or destroys UI never changes the tree under the walk.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/handle.hpp"
#include "engine/ui/gui_skin_table.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/ui/ui_style.hpp"

namespace rv {

class Engine;
class SceneObject;
class UiPainter;

class UiRenderer {
  public:
    explicit UiRenderer(UiPainter& painter) : painter_(painter) {}

    // Turns an Image / OverlayImage sprite name into a renderer texture (0: plain colour).
    using SpriteResolver = std::function<std::uint32_t(const std::string& sprite)>;
    void set_sprite_resolver(SpriteResolver r) { sprites_ = std::move(r); }

    // The skins the GUI record names (assets/gui_skins.json); an element draws with the skin that was
    // current when it was recorded.
    bool load_skins(const std::filesystem::path& file) { return skins_.load(file); }
    GuiSkinTable& skins() { return skins_; }

    // Between UiPainter::begin_frame and end_frame.
    void draw_canvases(Engine& engine);
    void draw_gui_record();
    // Runs what the player did in the drawing just made: button clicks (Button::click), finished text
    // edits (TextInput::submit), dropdown picks (Dropdown::select), slider moves (Slider::change).
    void apply();

    bool text_input_active() const { return text_active_; }
    int canvases_drawn() const { return canvases_drawn_; }

  private:
    struct Pending {
        enum class Kind { Click, Submit, Select, Slide } kind;
        Handle target;
        std::string text;
        int index = 0;
        float value = 0;
    };
    void draw_object(SceneObject& obj, UiAnchor inherited);
    std::uint32_t sprite(const std::string& name) const {
        return sprites_ && !name.empty() ? sprites_(name) : 0;
    }

    UiPainter& painter_;
    SpriteResolver sprites_;
    GuiSkinTable skins_;
    std::vector<Pending> pending_;
    bool text_active_ = false;
    int canvases_drawn_ = 0;
};

}  // namespace rv
