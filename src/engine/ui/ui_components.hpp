#pragma once
// The retained UI: canvases, pictures, texts, sliders, buttons, text inputs, dropdowns and overlays,
// placed in the 1280x720 reference screen, with the bindings their controls run. The UI renderer draws
// them and feeds the clicks back; no drawing library here.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/value.hpp"

namespace rv {

class Engine;

// A bound operation: "Type.Op" on the component of that type on the target object, with arguments.
// A binding without arguments on an operation that takes one control passes the sending control.
struct UiBinding {
    Ref<SceneObject> target;
    std::string op;
    std::vector<Value> args;
    static void reflect(RecordBuilder<UiBinding>& r);
};
// Runs a binding; problems are logged with the sender's path, never thrown.
void invoke_binding(const UiBinding& b, Component* sender);

// Canvases are drawn by sort_order. Stacked ones (the menu's panels) are drawn above every other, in
// the order they were opened: each time its object is shown, or raise() is called (a panel inside an
// always-shown canvas opening), it goes on top; panels opened in the same frame keep their sort_order.
// The one drawn last takes the mouse, so the panel the player opened last is the one that answers.
class Canvas : public Component {
  public:
    int sort_order = 0;
    bool stacked = false;
    // Reference pixels from the window's left edge that the canvas's right-hand elements keep clear
    // of (a panel of another canvas stands there); 0: none. In a window too narrow for both, the
    // canvas is drawn smaller, toward the right edge (UiLayout::fitted).
    float keep_right_of = 0;
    void raise();
    uint64_t raised_at() const { return raised_at_; }
    void on_enable() override {
        if (stacked) raise();
    }
    static void reflect(TypeBuilder<Canvas>& t);

  private:
    uint64_t raised_at_ = 0;  // frame of the last opening, plus one (0: never)
};

// The running top-level canvases in the order they are drawn (the last is on top).
std::vector<Canvas*> canvases_in_draw_order(Engine& engine);
// Of the given objects, the one whose canvas is drawn highest (nullptr for none found under a canvas).
SceneObject* topmost_of(Engine& engine, const std::vector<SceneObject*>& objects);

enum class TextAlign { UpperLeft, UpperCenter, MiddleLeft, MiddleCenter, LowerCenter };

// Every UI element is placed by a rectangle in the 1280x720 reference screen, kept to the part of the
// window its anchor names (its object's first element with an anchor decides for the object and, unless
// they name their own, its descendants).
class UiElement : public Component {
  public:
    Rect rect{0, 0, 100, 30};
    UiAnchor anchor = UiAnchor::Inherit;
};
// The anchor an element is drawn with: its object's, else the nearest ancestor's, else the centre.
UiAnchor effective_anchor(const SceneObject& obj);
// Where an element lands in a window of this size, in window pixels.
Rect element_screen_rect(const UiElement& e, float window_width, float window_height);
// The layout a canvas is drawn with in the window `plain` lays out: plain, or fitted beside what it
// keeps clear of (Canvas::keep_right_of).
UiLayout canvas_layout(const Canvas& canvas, const UiLayout& plain);

// A fraction that stays within 0..1 whoever writes it: a bar fed a health of -3 reads and draws empty,
// never as a negative width. Not a number reads as 0.
class Fraction {
  public:
    Fraction(float v = 0) { *this = v; }
    Fraction& operator=(float v) {
        value_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : (v > 0 ? 1.0f : 0.0f);
        return *this;
    }
    operator float() const { return value_; }

  private:
    float value_ = 0;
};
template <>
struct Codec<Fraction> {
    static FieldType type() { return {Kind::Float}; }
    static Value get(const Fraction& v) { return Value::number(double(float(v))); }
    static std::string set(Fraction& f, const Value& v) {
        if (!v.is_number()) return expect_msg("a number", v);
        f = float(v.as_double());
        return {};
    }
};

class Image : public UiElement {
  public:
    Color color{1, 1, 1, 1};
    Fraction fill_amount = 1;  // filled from the left
    std::string sprite;        // a texture asset, or empty for a plain rectangle
    float corner_radius = 0;
    static void reflect(TypeBuilder<Image>& t);
};

class TextLabel : public UiElement {
  public:
    std::string text;
    float font_size = 22;
    Color color{1, 1, 1, 1};
    TextAlign align = TextAlign::MiddleCenter;
    bool bold = false;
    static void reflect(TypeBuilder<TextLabel>& t);
};

class Slider : public UiElement {
  public:
    float value = 0;
    float min_value = 0, max_value = 1;
    Color fill_color{0.2f, 0.75f, 0.3f, 1};
    Color back_color{0.1f, 0.1f, 0.1f, 0.8f};
    bool interactable = false;                 // the player clicks or drags it (else a progress bar)
    std::vector<UiBinding> on_value_changed;  // runs when the player moves it
    void set_value(float v);
    // The player moved it to `v`: the value follows (within min..max) and the bindings run.
    void change(float v);
    static std::unique_ptr<Slider> stand_in(const Value& v);
    static void reflect(TypeBuilder<Slider>& t);
};

class Button : public UiElement {
  public:
    std::vector<UiBinding> on_click;
    bool interactable = true;
    Color color{0.95f, 0.6f, 0.1f, 1};
    // A player's click: hidden or inactive buttons cannot be clicked (the reason is returned).
    std::string click();
    static void reflect(TypeBuilder<Button>& t);
};

class TextInput : public UiElement {
  public:
    std::string text;
    std::string placeholder;
    std::vector<UiBinding> on_end_edit;  // runs when the player finishes typing
    void submit(const std::string& new_text);
    static std::unique_ptr<TextInput> stand_in(const Value& v);
    static void reflect(TypeBuilder<TextInput>& t);
};

class Dropdown : public UiElement {
  public:
    std::vector<std::string> options;
    int value = 0;  // selected option index
    std::vector<UiBinding> on_value_changed;
    void select(int index);
    static std::unique_ptr<Dropdown> stand_in(const Value& v);
    static void reflect(TypeBuilder<Dropdown>& t);
};

// A full-screen picture over everything else (a privacy text, a house ad).
class OverlayImage : public UiElement {
  public:
    Color color{0, 0, 0, 0.85f};
    std::string sprite;
    static void reflect(TypeBuilder<OverlayImage>& t);
};

// A vector picture inside its rect, redrawn from `shapes` every frame (a map): filled convex
// polygons, lines and dots in reference-screen coordinates, clipped to the rect. The shapes are set by
// code, not by scene files.
class MapView : public UiElement {
  public:
    enum class ShapeKind { Polygon, Line, Dot };
    struct Shape {
        ShapeKind kind = ShapeKind::Polygon;
        std::vector<Vec2> points;  // a dot uses the first
        Color color{1, 1, 1, 1};
        float size = 2;  // a line's width, a dot's radius
    };
    Color background{0.05f, 0.08f, 0.12f, 0.85f};
    float corner_radius = 12;
    std::vector<Shape> shapes;
    static void reflect(TypeBuilder<MapView>& t);
};

// Registers this domain's components and their records (called from the type list).
void register_ui_components(TypeRegistry& r);

}  // namespace rv
