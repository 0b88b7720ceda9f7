/*
 * Gives the UI components their behaviour: running the operations bound to them, ordering canvases
 * for drawing, and placing elements on screen. A user's change arrives through a method such as
 * Button::click or Slider::change, which updates the component's state and then passes a copy of
 * its bindings to invoke_binding; that finds the operation by name through the type registry.
 * Placement works up the object tree, taking the anchor from the nearest element that sets one and
 * letting each canvas on the way adjust the layout. The reflect functions and the registration at
 * the end make types and fields known by name.
 */
#include "engine/ui/ui_components.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/time.hpp"
#include "engine/log.hpp"

namespace rv {

void UiBinding::reflect(RecordBuilder<UiBinding>& r) {
    r.field("target", &UiBinding::target).field("op", &UiBinding::op).field("args", &UiBinding::args);
}

// Resolves a binding in steps (target, type, component, operation) and then invokes it. Each
// failure is logged with the sender's path, or "?" without one, and ends the call; nothing is
// returned, so callers cannot tell a failed binding from one that ran.
void invoke_binding(const UiBinding& b, Component* sender) {
    std::string from = sender && sender->has_object() ? sender->object().path() : std::string("?");
    SceneObject* target = b.target.get();
    if (!target) {
        log_error("{}: the binding of {} has no target", from, b.op);
        return;
    }
    // Split at the last dot, so the type name may itself contain dots: "A.B.Run" gives type "A.B"
    // and operation "Run".
    size_t dot = b.op.rfind('.');
    if (dot == std::string::npos) {
        log_error("{}: binding \"{}\" is not of the form Type.Operation", from, b.op);
        return;
    }
    std::string type_name = b.op.substr(0, dot), op_name = b.op.substr(dot + 1);
    const TypeInfo* ti = type_registry().find(type_name);
    if (!ti) {
        log_error("{}: binding \"{}\": no component type {}", from, b.op, type_name);
        return;
    }
    // Takes the first match in component order and passes over one already asked to be destroyed,
    // so a replacement added beside it receives the call.
    Component* comp = nullptr;
    for (auto& c : target->components())
        if (ti->is_instance(c.get()) && !c->destroy_requested()) {
            comp = c.get();
            break;
        }
    const OpInfo* op = ti->find_op(op_name);
    if (!comp || !op) {
        log_error("{}: binding \"{}\": {} has no {}", from, b.op, target->path(),
                  comp ? "such operation" : type_name);
        return;
    }
    // Works on a copy, so adding the sender does not alter the binding. The sender is filled in
    // only when no arguments are bound and the operation takes exactly one component reference.
    std::vector<Value> args = b.args;
    if (args.empty() && op->params.size() == 1 && op->params[0].kind == Kind::ComponentRef && sender)
        args.push_back(Value::reference(sender->handle()));
    if (std::string err = op->invoke(ti->self(comp), args); !err.empty())
        log_error("{}: binding \"{}\": {}", from, b.op, err);
}

// The added 1 makes a raise in frame 0 record 1 rather than 0. Canvases raised in the same frame
// get equal values, and sort_order then decides between them.
void Canvas::raise() {
    raised_at_ = frame_count() + 1;
}

void Canvas::reflect(TypeBuilder<Canvas>& t) {
    t.field("sort_order", &Canvas::sort_order).field("stacked", &Canvas::stacked)
        .field("keep_right_of", &Canvas::keep_right_of);
    t.property<int>("raised_at", [](const Canvas& c) { return int(c.raised_at()); });
}

namespace {

// The search starts at the parent, so a canvas on the object itself does not count.
bool under_canvas(const SceneObject& obj) {
    for (const SceneObject* p = obj.parent(); p; p = p->parent())
        if (p->get_component<Canvas>()) return true;
    return false;
}

}  // namespace

// The result runs from back to front, and topmost_of relies on that by treating a higher index as
// nearer the top. Canvases nested in another are left out.
std::vector<Canvas*> canvases_in_draw_order(Engine& engine) {
    std::vector<Canvas*> canvases;
    for (Canvas* c : engine.find_all<Canvas>())
        if (c->is_running() && !under_canvas(c->object())) canvases.push_back(c);
    // Stacked canvases come after all unstacked ones, then the later raised, then the higher
    // sort_order. An unstacked canvas with sort_order 100 is still drawn before a stacked one with
    // 0, and a stacked one raised at 5 comes after one raised at 3 whatever their sort orders.
    // Full ties keep the order of find_all.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        if (a->stacked != b->stacked) return b->stacked;
        if (a->stacked && a->raised_at() != b->raised_at()) return a->raised_at() < b->raised_at();
        return a->sort_order < b->sort_order;
    });
    return canvases;
}

// Null entries, and objects whose outermost canvas is absent from the draw order, are ignored; the
// result is null if nothing is left. Among objects on the same canvas the first in the list wins,
// because the rank must be strictly higher.
SceneObject* topmost_of(Engine& engine, const std::vector<SceneObject*>& objects) {
    const std::vector<Canvas*> order = canvases_in_draw_order(engine);
    SceneObject* best = nullptr;
    long best_rank = -1;
    for (SceneObject* o : objects) {
        if (!o) continue;
        // The top-level canvas the object is drawn with.
        const SceneObject* root = nullptr;
        // Does not stop at the first canvas: the last one found on the way up is the outermost,
        // the only kind the draw order holds.
        for (const SceneObject* p = o; p; p = p->parent())
            if (p->get_component<Canvas>()) root = p;
        for (size_t i = 0; i < order.size(); ++i)
            if (&order[i]->object() == root && long(i) > best_rank) {
                best_rank = long(i);
                best = o;
            }
    }
    return best;
}

void Image::reflect(TypeBuilder<Image>& t) {
    t.field("rect", &Image::rect).field("anchor", &Image::anchor).field("color", &Image::color).field("fill_amount", &Image::fill_amount);
    t.field("sprite", &Image::sprite).field("corner_radius", &Image::corner_radius);
}

void TextLabel::reflect(TypeBuilder<TextLabel>& t) {
    t.field("rect", &TextLabel::rect).field("anchor", &TextLabel::anchor)
        .field("text", &TextLabel::text)
        .field("font_size", &TextLabel::font_size);
    t.field("color", &TextLabel::color).field("align", &TextLabel::align).field("bold", &TextLabel::bold);
}

// Sets the value without running bindings; change is the route that runs them. NaN must be stopped
// here, since std::clamp would let it through.
void Slider::set_value(float v) {
    if (!std::isfinite(v)) return;
    value = std::clamp(v, min_value, max_value);
}

// Compares after clamping, so pushing past the end is no change: in a range of 0 to 1 at value 1,
// change(1.5) runs no binding.
void Slider::change(float v) {
    const float before = value;
    set_value(v);
    if (value == before) return;
    auto bindings = on_value_changed;
    for (auto& b : bindings) invoke_binding(b, this);
}

// Builds a slider that belongs to no object, from a bare number. The maximum grows to hold it: 5
// gives a maximum of 5, while 0.3 keeps it at 1.
std::unique_ptr<Slider> Slider::stand_in(const Value& v) {
    if (!v.is_number()) return nullptr;
    auto s = std::make_unique<Slider>();
    s->max_value = std::max(1.0f, float(v.as_double()));
    s->value = float(v.as_double());
    return s;
}

// The reflected names "min" and "max" differ from the members min_value and max_value; data that
// names these fields depends on the strings, not on the members.
void Slider::reflect(TypeBuilder<Slider>& t) {
    t.field("rect", &Slider::rect).field("anchor", &Slider::anchor).field("value", &Slider::value).field("min", &Slider::min_value);
    t.field("max", &Slider::max_value)
        .field("fill_color", &Slider::fill_color)
        .field("back_color", &Slider::back_color)
        .field("interactable", &Slider::interactable)
        .field("on_value_changed", &Slider::on_value_changed);
}

// Returns why the click was refused, or an empty string once the bindings have been run, even if
// one of them failed and was logged. has_object is tested first because the next test needs the
// object.
std::string Button::click() {
    if (!has_object() || !object().active_in_hierarchy())
        return "the button is hidden (its object is not active)";
    if (!is_running()) return "the button is disabled";
    if (!interactable) return "the button is not interactable";
    // Taken before the loop, because after a binding has destroyed the button only locals may be
    // read.
    Handle self = handle();
    std::vector<UiBinding> bindings = on_click;  // a binding may destroy or change this button
    for (auto& b : bindings) {
        invoke_binding(b, this);
        if (!handle_table().get(self)) break;
    }
    return {};
}

void Button::reflect(TypeBuilder<Button>& t) {
    t.field("rect", &Button::rect).field("anchor", &Button::anchor).field("on_click", &Button::on_click);
    t.field("interactable", &Button::interactable).field("color", &Button::color);
}

// The text is stored first so that bindings can read it from the sender. Submitting unchanged text
// runs them again.
void TextInput::submit(const std::string& new_text) {
    text = new_text;
    auto bindings = on_end_edit;
    for (auto& b : bindings) invoke_binding(b, this);
}

std::unique_ptr<TextInput> TextInput::stand_in(const Value& v) {
    if (v.type != Value::Type::Text) return nullptr;
    auto t = std::make_unique<TextInput>();
    t->text = v.s;
    return t;
}

void TextInput::reflect(TypeBuilder<TextInput>& t) {
    t.field("rect", &TextInput::rect).field("anchor", &TextInput::anchor)
        .field("text", &TextInput::text)
        .field("placeholder", &TextInput::placeholder);
    t.field("on_end_edit", &TextInput::on_end_edit);
}

// Unlike Slider::change, this runs the bindings even when the index is the current one.
void Dropdown::select(int index) {
    value = index;
    auto bindings = on_value_changed;
    for (auto& b : bindings) invoke_binding(b, this);
}

// Accepts only an integer value, where Slider::stand_in takes any number.
std::unique_ptr<Dropdown> Dropdown::stand_in(const Value& v) {
    if (v.type != Value::Type::Int) return nullptr;
    auto d = std::make_unique<Dropdown>();
    d->value = int(v.i);
    return d;
}

void Dropdown::reflect(TypeBuilder<Dropdown>& t) {
    t.field("rect", &Dropdown::rect).field("anchor", &Dropdown::anchor).field("options", &Dropdown::options).field("value", &Dropdown::value);
    t.field("on_value_changed", &Dropdown::on_value_changed);
}

void MapView::reflect(TypeBuilder<MapView>& t) {
    t.field("rect", &MapView::rect).field("anchor", &MapView::anchor)
        .field("background", &MapView::background)
        .field("corner_radius", &MapView::corner_radius);
    t.property<int>("shape_count", [](const MapView& m) { return int(m.shapes.size()); });
}

void OverlayImage::reflect(TypeBuilder<OverlayImage>& t) {
    t.field("rect", &OverlayImage::rect).field("anchor", &OverlayImage::anchor)
        .field("color", &OverlayImage::color)
        .field("sprite", &OverlayImage::sprite);
}

// The nearest setting wins: an Inherit element under a TopLeft one, itself under a Right one, gets
// TopLeft. Where nothing sets an anchor the result is Center.
UiAnchor effective_anchor(const SceneObject& obj) {
    for (const SceneObject* o = &obj; o; o = o->parent())
        for (const auto& c : o->components())
            if (const auto* e = dynamic_cast<const UiElement*>(c.get()); e && e->anchor != UiAnchor::Inherit)
                return e->anchor;
    return UiAnchor::Center;
}

namespace {

bool right_hand(UiAnchor a) {
    return a == UiAnchor::TopRight || a == UiAnchor::Right || a == UiAnchor::BottomRight;
}

// How far the right-hand elements under `o` reach in from the right edge, in reference pixels.
float reach_from_right(const SceneObject& o, float reach) {
    // The anchor is the effective one, so an element that inherits a right-hand anchor counts too.
    // Inactive objects are measured as well, since no active flag is consulted.
    for (const auto& c : o.components())
        if (const auto* e = dynamic_cast<const UiElement*>(c.get()); e && right_hand(effective_anchor(o)))
            reach = std::max(reach, kReferenceWidth - e->rect.x);
    for (const auto& child : o.children()) reach = reach_from_right(*child, reach);
    return reach;
}

}  // namespace

// Shrinks the layout when the right-hand elements would not fit beside the strip that
// keep_right_of reserves. With a visible width of 1000 and keep_right_of 700 the room is 300: a
// reach of 400 is fitted by 0.75, and a reach of 250 leaves the layout plain. Negative room counts
// as 0.
UiLayout canvas_layout(const Canvas& canvas, const UiLayout& plain) {
    if (!(canvas.keep_right_of > 0)) return plain;
    const float reach = reach_from_right(canvas.object(), 0);
    const float room = plain.visible().width - canvas.keep_right_of;
    if (reach <= 0 || room >= reach) return plain;
    return plain.fitted(std::max(room, 0.0f) / reach);
}

Rect element_screen_rect(const UiElement& e, float w, float h) {
    UiLayout layout(w, h);
    // Each canvas receives the layout left by the one below it, so the adjustments of nested
    // canvases add up from the innermost outwards.
    for (const SceneObject* o = &e.object(); o; o = o->parent())
        if (const auto* c = o->get_component<Canvas>()) layout = canvas_layout(*c, layout);
    return layout.to_screen(e.rect, effective_anchor(e.object()));
}

// A binding's op must use the component names given here before its last dot, when `r` is the
// registry that invoke_binding searches.
void register_ui_components(TypeRegistry& r) {
    r.record<UiBinding>("UiBinding");
    r.enumeration<TextAlign>(
        "TextAlign",
        {{"UpperLeft", 0}, {"UpperCenter", 1}, {"MiddleLeft", 2}, {"MiddleCenter", 3}, {"LowerCenter", 4}});
    r.enumeration<UiAnchor>("UiAnchor", {{"Inherit", 0},
                                         {"Center", 1},
                                         {"TopLeft", 2},
                                         {"Top", 3},
                                         {"TopRight", 4},
                                         {"Left", 5},
                                         {"Right", 6},
                                         {"BottomLeft", 7},
                                         {"Bottom", 8},
                                         {"BottomRight", 9},
                                         {"Stretch", 10}});
    r.component<Canvas>("", "Canvas", true);
    r.component<Image>("", "Image", true);
    r.component<TextLabel>("", "TextLabel", true);
    r.component<Slider>("", "Slider", true);
    r.component<Button>("", "Button", true);
    r.component<TextInput>("", "TextInput", true);
    r.component<Dropdown>("", "Dropdown", true);
    r.component<OverlayImage>("", "OverlayImage", true);
    r.component<MapView>("", "MapView", true);
}

}  // namespace rv
