#pragma once
// Maps the 1280x720 reference screen the UI is laid out in onto the real screen: one uniform scale,
// taken from the height unless the window is narrower than kMinReferenceWidth reference pixels would
// allow, with the reference screen centred. Elements keep to the window's edges by their anchor: a
// top-left element keeps its distance from the window's top-left corner whatever the window's shape,
// so nothing anchored to a side falls off a narrow or tall window, and centred content (pop-ups,
// menus up to kMinReferenceWidth wide) always fits.
#include "engine/math.hpp"

namespace rv {

inline constexpr float kReferenceWidth = 1280;
inline constexpr float kReferenceHeight = 720;
// The narrowest the visible reference area gets (a 4:3 window is exactly this wide); narrower windows
// scale the UI down instead of cropping it.
inline constexpr float kMinReferenceWidth = 960;

// Which part of the window an element keeps to. Inherit: its parent's (the centre at the top).
// Stretch: the element's rect is stretched with the window, so a full-screen backdrop covers any
// window; a rect covering the whole reference screen is always stretched.
enum class UiAnchor { Inherit, Center, TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight, Stretch };

class UiLayout {
  public:
    UiLayout() = default;
    UiLayout(float screen_width, float screen_height);

    // Screen pixels per reference pixel (a fitted layout's smaller scale).
    float scale() const { return scale_ * fit_; }
    Vec2 offset() const { return offset_; }
    // The whole window in reference coordinates (wider or taller than 1280x720 as the window is).
    Rect visible() const { return visible_; }
    // How far an element with this anchor moves from its reference place, in reference pixels.
    Vec2 shift(UiAnchor anchor) const;
    Rect to_screen(const Rect& reference, UiAnchor anchor = UiAnchor::Center) const;
    Vec2 to_screen(Vec2 reference, UiAnchor anchor = UiAnchor::Center) const {
        const Vec2 p = (reference + shift(anchor)) * scale_ + offset_;
        return fit_ == 1 || anchor == UiAnchor::Stretch ? p : pull(anchor) + (p - pull(anchor)) * fit_;
    }
    Vec2 to_reference(Vec2 screen, UiAnchor anchor = UiAnchor::Center) const {
        if (fit_ != 1 && anchor != UiAnchor::Stretch) screen = pull(anchor) + (screen - pull(anchor)) / fit_;
        return (screen - offset_) / scale_ - shift(anchor);
    }

    // The same layout with every element `f` (0..1] times its size and drawn toward the window's
    // point of its anchor (a top-right element toward the top-right corner, a right one toward the
    // middle of the right edge): a canvas made to fit into less width than it was laid out for.
    UiLayout fitted(float f) const;
    float fit() const { return fit_; }

  private:
    // The window point an element of this anchor is drawn toward in a fitted layout, in pixels.
    Vec2 pull(UiAnchor anchor) const;
    float scale_ = 1;
    float fit_ = 1;
    Vec2 offset_{0, 0};
    Rect visible_{0, 0, kReferenceWidth, kReferenceHeight};
};

// A rect that covers the whole reference screen: a backdrop, always stretched over the window.
bool covers_reference_screen(const Rect& r);

}  // namespace rv
