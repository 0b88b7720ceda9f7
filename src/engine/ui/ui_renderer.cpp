/*
 * Walks each canvas's object tree and hands every running component it recognises to the painter,
 * which draws it and returns what the player did to it in the same call. Results go into pending_
 * together with a handle to the component, and apply() later looks the handles up and runs the
 * operations. Draw order also decides clicks: the painter treats what is drawn later as being on
 * top. Call draw_canvases() and draw_gui_record() inside the painter's frame, then apply().
 */
#include "engine/ui/ui_renderer.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/gui.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/ui_painter.hpp"

namespace rv {

namespace {

// Caps each channel at 1 and keeps alpha: 0.9 scaled by 1.15 would be 1.035 and becomes 1.
Color scaled(Color c, float k) {
    return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a};
}

// A font size of 1 or less counts as unset and becomes 22. The shadow depends on weighted
// brightness: white gives 1.0 and gets one, pure red gives 0.3 and does not.
TextStyle label_style(const TextLabel& l) {
    TextStyle s;
    s.size = l.font_size > 1 ? l.font_size : 22;
    s.color = l.color;
    s.bold = l.bold;
    s.wrap = true;
    switch (l.align) {
        case TextAlign::UpperLeft:
            s.h_align = HAlign::Left, s.v_align = VAlign::Top;
            break;
        case TextAlign::UpperCenter:
            s.h_align = HAlign::Center, s.v_align = VAlign::Top;
            break;
        case TextAlign::MiddleLeft:
            s.h_align = HAlign::Left, s.v_align = VAlign::Middle;
            break;
        case TextAlign::MiddleCenter:
            s.h_align = HAlign::Center, s.v_align = VAlign::Middle;
            break;
        case TextAlign::LowerCenter:
            s.h_align = HAlign::Center, s.v_align = VAlign::Bottom;
            break;
    }
    // Light text is usually over the 3D world or a picture: a soft shadow keeps it readable there.
    s.shadow = 0.3f * l.color.r + 0.6f * l.color.g + 0.1f * l.color.b > 0.6f;
    return s;
}

}  // namespace

// Restarts the text flag and the canvas count, but not pending_, which keeps filling until apply()
// empties it.
void UiRenderer::draw_canvases(Engine& engine) {
    text_active_ = false;
    canvases_drawn_ = 0;
    const std::vector<Canvas*> canvases = canvases_in_draw_order(engine);
    painter_.set_space(UiSpace::Reference);
    // Each canvas's layout is derived from this saved one, not from the previous canvas's; it is
    // put back afterwards so that the GUI record is laid out for the window again.
    const UiLayout plain = painter_.layout();
    for (Canvas* c : canvases) {
        painter_.set_layout(canvas_layout(*c, plain));
        draw_object(c->object(), effective_anchor(c->object()));
        ++canvases_drawn_;
    }
    painter_.set_layout(plain);
}

void UiRenderer::draw_object(SceneObject& obj, UiAnchor inherited) {
    // Returning here skips the whole subtree, so checking the object's own flag is enough on the
    // way down.
    if (!obj.active_self()) return;
    UiAnchor anchor = inherited;
    // The first element with an anchor of its own decides for the whole object and its children,
    // so it must be found before anything is drawn.
    for (const auto& comp : obj.components())
        if (const auto* e = dynamic_cast<const UiElement*>(comp.get()); e && e->anchor != UiAnchor::Inherit) {
            anchor = e->anchor;
            break;
        }
    painter_.set_anchor(anchor);
    // Labels are held back until the object's other components are drawn, so a caption ends up on
    // top whatever the component order. At most eight are kept per object.
    const TextLabel* labels[8];
    int label_count = 0;
    for (const auto& comp : obj.components()) {
        Component* c = comp.get();
        if (!c->is_running()) continue;
        if (auto* img = dynamic_cast<Image*>(c)) {
            painter_.image(img->rect, sprite(img->sprite), img->color, img->fill_amount, img->corner_radius);
            // A backdrop over the whole screen belongs to a panel: what lies under it cannot be clicked.
            if (covers_reference_screen(img->rect)) painter_.block_input(img->rect);
        } else if (auto* sl = dynamic_cast<Slider*>(c)) {
            BarStyle bar;
            bar.fill = sl->fill_color;
            bar.background = sl->back_color;
            const float v = painter_.slider(sl->rect, sl->value, sl->min_value, sl->max_value, bar, sl->interactable);
            // The component still holds its old value here; the new one reaches it through
            // change() in apply().
            if (sl->interactable && v != sl->value) pending_.push_back({Pending::Kind::Slide, sl->handle(), {}, 0, v});
        } else if (auto* b = dynamic_cast<Button*>(c)) {
            ButtonStyle style;
            style.normal = b->color;
            style.hovered = scaled(b->color, 1.15f);
            style.pressed = scaled(b->color, 0.8f);
            style.corner_radius = 10;
            ButtonState st = painter_.button(b->rect, {}, style, b->interactable);
            if (st.pressed) pending_.push_back({Pending::Kind::Click, b->handle()});
        } else if (auto* in = dynamic_cast<TextInput*>(c)) {
            FieldStyle style;
            // The object's path serves as the field's id, so fields drawn in one frame need
            // distinct paths. The painter edits the text in place, while submit() waits for
            // apply() with a copy of it.
            TextEditResult r = painter_.text_input(obj.path(), in->rect, in->text, style, in->placeholder);
            if (r.active) text_active_ = true;
            if (r.finished) pending_.push_back({Pending::Kind::Submit, in->handle(), in->text});
        } else if (auto* dd = dynamic_cast<Dropdown*>(c)) {
            FieldStyle style;
            int picked = painter_.dropdown(obj.path(), dd->rect, dd->options, dd->value, style);
            if (picked != dd->value) pending_.push_back({Pending::Kind::Select, dd->handle(), {}, picked});
        } else if (auto* map = dynamic_cast<MapView*>(c)) {
            painter_.fill_rect(map->rect, map->background, map->corner_radius);
            // Clipping keeps shapes inside the map but does not shift them: their points are in
            // the canvas's space, not counted from the map's corner. Later shapes cover earlier
            // ones.
            painter_.push_clip(map->rect);
            for (const MapView::Shape& sh : map->shapes) {
                switch (sh.kind) {
                    case MapView::ShapeKind::Polygon:
                        painter_.fill_convex(sh.points, sh.color);
                        break;
                    case MapView::ShapeKind::Line:
                        painter_.polyline(sh.points, sh.color, sh.size);
                        break;
                    case MapView::ShapeKind::Dot:
                        if (!sh.points.empty()) painter_.fill_circle(sh.points[0], sh.size, sh.color);
                        break;
                }
            }
            painter_.pop_clip();
        } else if (auto* ov = dynamic_cast<OverlayImage*>(c)) {
            // The overlay ignores the current space, so the blocking rect reaches 100000 units to
            // each side of the origin to cover the window under whatever layout is set. Elements
            // drawn after it can still be clicked.
            painter_.overlay(sprite(ov->sprite), ov->color);
            // Whatever lies under a full-screen picture cannot be clicked through it.
            painter_.block_input({-1e5f, -1e5f, 2e5f, 2e5f});
        } else if (auto* l = dynamic_cast<TextLabel*>(c)) {
            if (label_count < 8) labels[label_count++] = l;
        }
    }
    for (int i = 0; i < label_count; ++i)
        painter_.text(labels[i]->rect, labels[i]->text, label_style(*labels[i]));
    // Children come after the labels, so they cover their parent and win the mouse where they
    // overlap it.
    for (const auto& child : obj.children()) draw_object(*child, anchor);
    painter_.set_anchor(inherited);
}

void UiRenderer::draw_gui_record() {
    // The canvas walk leaves the last canvas's anchor set, so space and anchor are chosen afresh
    // here.
    painter_.set_space(UiSpace::Reference);
    painter_.set_anchor(UiAnchor::Center);
    for (const GuiElement& e : gui().last_frame_repaint()) {
        const GuiSkin& skin = skins_.get(e.skin);
        switch (e.kind) {
            case GuiKind::Box:
                painter_.gui_box(e.rect, e.text, skin);
                break;
            case GuiKind::Label:
                painter_.gui_label(e.rect, e.text, skin);
                break;
            case GuiKind::Button:
                // The button's centre is queued, not the mouse position: a rect at 100, 50 sized
                // 200 by 40 gives 200, 70. The point still hits if the button shifts by less than
                // half its size before the input pass.
                if (painter_.gui_button(e.rect, e.text, skin).pressed)
                    gui().queue_click_point(
                        {e.rect.x + e.rect.width * 0.5f, e.rect.y + e.rect.height * 0.5f});
                break;
        }
    }
}

void UiRenderer::apply() {
    std::vector<Pending> todo;
    // Emptying pending_ first means that anything queued while these operations run waits for the
    // next apply() and cannot disturb the loop.
    todo.swap(pending_);
    for (const Pending& p : todo) {
        auto* obj = handle_table().get(p.target);
        // An earlier operation in the same batch may have destroyed this target, so an entry whose
        // handle finds nothing is dropped.
        if (!obj) continue;
        switch (p.kind) {
            case Pending::Kind::Click:
                if (auto* b = dynamic_cast<Button*>(obj)) b->click();
                break;
            case Pending::Kind::Submit:
                if (auto* t = dynamic_cast<TextInput*>(obj)) t->submit(p.text);
                break;
            case Pending::Kind::Select:
                if (auto* d = dynamic_cast<Dropdown*>(obj)) d->select(p.index);
                break;
            case Pending::Kind::Slide:
                if (auto* sl = dynamic_cast<Slider*>(obj)) sl->change(p.value);
                break;
        }
    }
}

}  // namespace rv
