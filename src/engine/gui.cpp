/*
 * Records widgets into two lists for the current frame, one for every pass and one for Repaint
 * alone, which end_frame publishes as the last frame's record. A queued click is matched by
 * button() during an Input pass between begin_frame and end_frame, and end_frame drops it whether
 * or not a button took it.
 */
#include "engine/gui.hpp"

#include "engine/log.hpp"

namespace rv {

Gui& gui() {
    static Gui g;
    return g;
}

void Gui::begin_frame() {
    cur_all_.clear();
    cur_repaint_.clear();
    click_used_ = false;
}

void Gui::begin_pass(GuiPass pass) {
    pass_ = pass;
    if (!groups_.empty()) {
        log_warning("GUI: a group was begun and never ended; closing it");
        groups_.clear();
    }
}

void Gui::end_frame() {
    if (!groups_.empty()) groups_.clear();
    last_all_ = std::move(cur_all_);
    last_repaint_ = std::move(cur_repaint_);
    // A moved-from vector has unspecified contents, so both are emptied explicitly.
    cur_all_.clear();
    cur_repaint_.clear();
    // A click is offered to one frame only, like a real mouse release.
    click_caption_.reset();
    click_point_.reset();
}

Rect Gui::offset(Rect r) const {
    // Nested groups add up: inside groups at (10, 20) and (5, 5), a rect at (1, 1) lands at (16,
    // 26).
    for (const Vec2& g : groups_) {
        r.x += g.x;
        r.y += g.y;
    }
    return r;
}

void Gui::begin_group(Rect r) { groups_.push_back({r.x, r.y}); }

void Gui::end_group() {
    if (groups_.empty()) {
        log_warning("GUI: end_group without a group");
        return;
    }
    groups_.pop_back();
}

void Gui::record(GuiKind k, Rect r, const std::string& text, std::vector<GuiElement>*) {
    GuiElement e{k, text, offset(r), skin_};
    cur_all_.push_back(e);
    if (pass_ == GuiPass::Repaint) cur_repaint_.push_back(std::move(e));
}

void Gui::box(Rect r, const std::string& text) { record(GuiKind::Box, r, text); }
void Gui::label(Rect r, const std::string& text) { record(GuiKind::Label, r, text); }

bool Gui::button(Rect r, const std::string& text) {
    record(GuiKind::Button, r, text);
    if (pass_ != GuiPass::Input || click_used_) return false;
    bool hit = false;
    if (click_caption_ && *click_caption_ == text) hit = true;
    if (click_point_ && offset(r).contains(*click_point_)) hit = true;
    // The first matching button takes the click; later ones in the frame return false, even with
    // the same caption.
    if (hit) click_used_ = true;
    return hit;
}

}  // namespace rv
