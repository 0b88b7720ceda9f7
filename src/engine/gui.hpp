#pragma once
// The immediate-mode GUI model. Each frame on_gui runs a layout pass and a repaint pass (and, when a
// click is pending, an input pass between them, where a button reports its press). Every box, label and
// button is recorded with its text and screen rectangle; the window draws the repaint record and the
// harness checks it.
#include <optional>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

enum class GuiPass { Layout, Input, Repaint };
enum class GuiKind { Box, Label, Button };

struct GuiElement {
    GuiKind kind;
    std::string text;
    Rect rect;  // after the group offsets, not clipped
    std::string skin;
};

class Gui {
public:
    // The engine runs these around the passes.
    void begin_frame();
    void begin_pass(GuiPass pass);
    void end_frame();
    GuiPass pass() const { return pass_; }
    bool has_pending_click() const { return click_caption_.has_value() || click_point_.has_value(); }

    // A click for the next frame: by caption (the harness) or at a screen point (a player's mouse).
    void queue_click_caption(std::string caption) { click_caption_ = std::move(caption); }
    void queue_click_point(Vec2 p) { click_point_ = p; }

    // The calls game code makes inside on_gui.
    void set_skin(const std::string& skin) { skin_ = skin; }
    const std::string& skin() const { return skin_; }
    void begin_group(Rect r);
    void end_group();
    void box(Rect r, const std::string& text);
    void label(Rect r, const std::string& text);
    bool button(Rect r, const std::string& text);

    float screen_width() const { return screen_w_; }
    float screen_height() const { return screen_h_; }
    void set_screen_size(float w, float h) { screen_w_ = w; screen_h_ = h; }

    // The last completed frame's record: every pass, and the repaint pass alone.
    const std::vector<GuiElement>& last_frame_all() const { return last_all_; }
    const std::vector<GuiElement>& last_frame_repaint() const { return last_repaint_; }

private:
    void record(GuiKind k, Rect r, const std::string& text, std::vector<GuiElement>* out = nullptr);
    Rect offset(Rect r) const;
    GuiPass pass_ = GuiPass::Repaint;
    std::string skin_;
    std::vector<Vec2> groups_;
    std::optional<std::string> click_caption_;
    std::optional<Vec2> click_point_;
    bool click_used_ = false;
    float screen_w_ = 1280, screen_h_ = 720;
    std::vector<GuiElement> cur_all_, cur_repaint_, last_all_, last_repaint_;
};

Gui& gui();

}  // namespace rv
