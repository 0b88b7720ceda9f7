#include "engine/ui/ui_layout.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

UiLayout::UiLayout(float w, float h) {
    if (!(w > 0) || !(h > 0)) return;
    scale_ = std::min(h / kReferenceHeight, w / kMinReferenceWidth);
    offset_ = Vec2((w - kReferenceWidth * scale_) * 0.5f, (h - kReferenceHeight * scale_) * 0.5f);
    visible_ = {-offset_.x / scale_, -offset_.y / scale_, w / scale_, h / scale_};
}

Vec2 UiLayout::shift(UiAnchor a) const {
    const float left = visible_.x, right = visible_.x + visible_.width - kReferenceWidth;
    const float top = visible_.y, bottom = visible_.y + visible_.height - kReferenceHeight;
    switch (a) {
        case UiAnchor::TopLeft:
            return {left, top};
        case UiAnchor::Top:
            return {0, top};
        case UiAnchor::TopRight:
            return {right, top};
        case UiAnchor::Left:
            return {left, 0};
        case UiAnchor::Right:
            return {right, 0};
        case UiAnchor::BottomLeft:
            return {left, bottom};
        case UiAnchor::Bottom:
            return {0, bottom};
        case UiAnchor::BottomRight:
            return {right, bottom};
        default:
            return {0, 0};
    }
}

bool covers_reference_screen(const Rect& r) {
    return r.x <= 0.5f && r.y <= 0.5f && r.x + r.width >= kReferenceWidth - 0.5f &&
           r.y + r.height >= kReferenceHeight - 0.5f;
}

Rect UiLayout::to_screen(const Rect& r, UiAnchor a) const {
    if (a == UiAnchor::Stretch || covers_reference_screen(r)) {
        // Stretched with the window: the reference screen's edges land on the window's.
        const float kx = visible_.width / kReferenceWidth, ky = visible_.height / kReferenceHeight;
        const Rect v{visible_.x + r.x * kx, visible_.y + r.y * ky, r.width * kx, r.height * ky};
        return {v.x * scale_ + offset_.x, v.y * scale_ + offset_.y, v.width * scale_, v.height * scale_};
    }
    const Vec2 s = shift(a);
    return {(r.x + s.x) * scale_ + offset_.x, (r.y + s.y) * scale_ + offset_.y, r.width * scale_,
            r.height * scale_};
}

}  // namespace rv
