/*
 * Derives scale and offset from the screen size; a zero, negative or NaN size keeps the identity
 * mapping.
 */
#include "engine/ui/ui_layout.hpp"

namespace rv {

UiLayout::UiLayout(float w, float h) {
    if (!(w > 0) || !(h > 0)) return;
    scale_ = h / kReferenceHeight;
    offset_ = Vec2((w - kReferenceWidth * scale_) * 0.5f, 0);
}

Rect UiLayout::to_screen(const Rect& r) const {
    return {r.x * scale_ + offset_.x, r.y * scale_ + offset_.y, r.width * scale_, r.height * scale_};
}

}  // namespace rv
