#pragma once
// Looks of the UI primitives. Sizes are in the units of the space being drawn in (reference pixels
// for the retained UI, screen pixels for the immediate-mode GUI).
#include <string>

#include "engine/math.hpp"

namespace rv {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
    float size = 22;
    Color color{1, 1, 1, 1};
    HAlign h_align = HAlign::Left;
    VAlign v_align = VAlign::Top;
    bool wrap = true;
    bool bold = false;
    bool shadow = false;  // a soft drop shadow for text over the 3D world
};

struct ButtonStyle {
    Color normal{0.16f, 0.55f, 0.30f, 1};
    Color hovered{0.20f, 0.65f, 0.36f, 1};
    Color pressed{0.11f, 0.42f, 0.22f, 1};
    Color disabled{0.35f, 0.35f, 0.35f, 1};
    Color border{0, 0, 0, 0.35f};
    float corner_radius = 8;
    TextStyle text{22, {1, 1, 1, 1}, HAlign::Center, VAlign::Middle, false, true, false};
};

struct BarStyle {
    Color background{0.08f, 0.09f, 0.11f, 0.85f};
    Color fill{0.98f, 0.72f, 0.15f, 1};
    Color handle{1, 1, 1, 1};  // drawn only for interactive sliders
    float corner_radius = 6;
    float padding = 3;
};

struct FieldStyle {
    Color background{1, 1, 1, 0.95f};
    Color border{0.2f, 0.25f, 0.3f, 1};
    Color text{0.08f, 0.09f, 0.11f, 1};
    Color accent{0.16f, 0.55f, 0.30f, 1};  // focus frame, highlighted option
    float corner_radius = 6;
    float text_size = 22;
};

// The immediate-mode GUI's skin: how box, label and button look.
struct GuiSkin {
    Color box_background{0.07f, 0.08f, 0.10f, 0.82f};
    Color box_border{1, 1, 1, 0.12f};
    TextStyle box_text{18, {1, 1, 1, 1}, HAlign::Center, VAlign::Top, true, true, false};
    TextStyle label_text{18, {1, 1, 1, 1}, HAlign::Left, VAlign::Top, true, false, true};
    ButtonStyle button{{0.24f, 0.27f, 0.32f, 0.95f},
                       {0.32f, 0.36f, 0.42f, 1},
                       {0.16f, 0.18f, 0.22f, 1},
                       {0.3f, 0.3f, 0.3f, 1},
                       {1, 1, 1, 0.18f},
                       4,
                       {16, {1, 1, 1, 1}, HAlign::Center, VAlign::Middle, false, false, false}};
    float box_corner_radius = 6;
};

struct ButtonState {
    bool hovered = false;
    bool held = false;     // pressed down over it and not yet released
    bool pressed = false;  // released over it this frame: the click
};

struct TextEditResult {
    bool changed = false;   // the text changed this frame
    bool finished = false;  // editing ended this frame (Enter, or focus left after a change)
    bool active = false;    // the field has the keyboard
};

}  // namespace rv
