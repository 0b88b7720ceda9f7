#pragma once
// Draws the game's UI through Dear ImGui behind an engine-neutral API: rectangles, images with a
// fill amount, text, buttons, bars, a text field, a dropdown, a full-screen overlay and the
// immediate-mode GUI's box / label / button. Rects are in the current space: the 1280x720 reference
// screen (scaled to the window) or raw screen pixels. Without a GPU (headless runs) it still lays out
// and hit-tests exactly the same, it just never draws.
//
// Hovering follows draw order: of the elements that contain the mouse, the one drawn last in the
// previous frame is on top and is the only one hovered; block_input() makes a panel catch the mouse.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.hpp"
#include "engine/ui/ui_input.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/ui/ui_style.hpp"

namespace rv {

enum class UiSpace { Reference, Screen };

struct UiPainterOptions {
    std::string regular_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bold_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    bool gpu = true;  // false: no GL calls at all (headless)
};

class UiPainter {
  public:
    // Needs a current GL context when options.gpu is set. A missing font file is logged and the
    // built-in font is used instead; nullptr only when the GL side cannot start.
    static std::unique_ptr<UiPainter> create(const UiPainterOptions& options, std::string* reason);
    // Starts reading and baking the fonts on a worker thread (no GL involved) so that it overlaps the
    // window and GL start-up; the next create() with the same font files takes the result.
    static void prepare_fonts(const UiPainterOptions& options);
    ~UiPainter();
    UiPainter(const UiPainter&) = delete;
    UiPainter& operator=(const UiPainter&) = delete;

    // Turns a renderer texture id into its GL name (Renderer::native_texture).
    using TextureResolver = std::function<std::uintptr_t(std::uint32_t texture)>;
    void set_texture_resolver(TextureResolver resolver);

    void begin_frame(int screen_width, int screen_height, const UiInput& input, float delta_seconds);
    void end_frame();
    // Draws the finished frame into the bound framebuffer (after the 3D scene). No-op without a GPU.
    void render();

    // Every frame starts in UiSpace::Reference.
    void set_space(UiSpace space) { space_ = space; }
    UiSpace space() const { return space_; }
    // The anchor reference rects are placed by (UiLayout); every frame starts at the centre.
    void set_anchor(UiAnchor anchor) { anchor_ = anchor == UiAnchor::Inherit ? UiAnchor::Center : anchor; }
    UiAnchor anchor() const { return anchor_; }
    const UiLayout& layout() const { return layout_; }
    // Lays out what is drawn next with another layout of the same window (a fitted canvas's);
    // begin_frame() sets the window's own.
    void set_layout(const UiLayout& layout) { layout_ = layout; }
    Rect to_screen(const Rect& r) const;
    Vec2 mouse() const;  // in the current space
    // True when the mouse was over a button, field or blocking panel last frame (the game then
    // ignores the click for driving and camera).
    bool mouse_over_ui() const { return hot_index_ >= 0; }

    // Everything drawn between these is clipped to the rect.
    void push_clip(const Rect& r);
    void pop_clip();
    // A group of the immediate-mode GUI: later rects count from its top-left corner and are clipped
    // to it; groups nest. end_frame() closes any left open.
    void begin_group(const Rect& r);
    void end_group();

    void fill_rect(const Rect& r, Color color, float corner_radius = 0);
    void frame_rect(const Rect& r, Color color, float thickness = 1, float corner_radius = 0);
    // Shapes by their points in the current space (a map's roads, its route line, its markers).
    void fill_convex(const std::vector<Vec2>& points, Color color);
    void polyline(const std::vector<Vec2>& points, Color color, float thickness);
    void fill_circle(Vec2 centre, float radius, Color color);
    // fill_amount 0..1 shows the left part only (a horizontal fill); texture 0 draws a plain colour.
    void image(const Rect& r, std::uint32_t texture, Color tint, float fill_amount = 1,
               float corner_radius = 0);
    void text(const Rect& r, std::string_view text, const TextStyle& style);
    Vec2 measure_text(std::string_view text, const TextStyle& style, float wrap_width = 0) const;
    ButtonState button(const Rect& r, std::string_view caption, const ButtonStyle& style,
                       bool enabled = true);
    // Returns the (possibly dragged) value; not interactive: a progress bar with min..max.
    float slider(const Rect& r, float value, float min, float max, const BarStyle& style, bool interactive);
    void progress_bar(const Rect& r, float fraction, const BarStyle& style) {
        slider(r, fraction, 0, 1, style, false);
    }
    // `id` must be unique among fields drawn this frame.
    TextEditResult text_input(std::string_view id, const Rect& r, std::string& text, const FieldStyle& style,
                              std::string_view placeholder = {});
    // Returns the selected index (changed when the player picks another option).
    int dropdown(std::string_view id, const Rect& r, const std::vector<std::string>& options, int selected,
                 const FieldStyle& style);
    // The whole screen, whatever the space: a full-screen picture or a dimming colour.
    void overlay(std::uint32_t texture, Color tint);
    void block_input(const Rect& r);

    // The immediate-mode GUI record: looks come from the skin.
    void gui_box(const Rect& r, std::string_view text, const GuiSkin& skin);
    void gui_label(const Rect& r, std::string_view text, const GuiSkin& skin);
    ButtonState gui_button(const Rect& r, std::string_view caption, const GuiSkin& skin);

    struct Impl;

  private:
    UiPainter();
    int register_hit(const Rect& screen_rect);
    float screen_size(float size) const;

    std::unique_ptr<Impl> impl_;
    UiSpace space_ = UiSpace::Reference;
    UiAnchor anchor_ = UiAnchor::Center;
    UiLayout layout_;
    int screen_w_ = 0, screen_h_ = 0;
    Vec2 mouse_{-1, -1};
    bool down_ = false, was_down_ = false;
    bool released_ = false;
    int press_index_ = -1;  // the element under the mouse when the button went down
    int hot_index_ = -1;    // topmost element under the mouse, from last frame's hit list
    std::vector<Rect> hits_, last_hits_;
    std::vector<Rect> open_lists_;  // this frame's open dropdown lists: above whatever is drawn later
    std::vector<Rect> clips_;
    std::vector<Vec2> group_offsets_;  // running offset of each open group, in the current space
};

}  // namespace rv
