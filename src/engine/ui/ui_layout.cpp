/*
 * Turns a window size into one uniform scale, a centring offset and the visible area in reference
 * units, then places rects by anchor. The constructor derives these three values once; shift, pull
 * and to_screen only read them. An anchored point is moved by shift in reference units, then
 * scaled and offset, and in a fitted layout drawn toward the pixel point that pull returns.
 */
#include "engine/ui/ui_layout.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

UiLayout::UiLayout(float w, float h) {
    // The negated tests also catch NaN; such sizes keep the defaults of scale 1 and the plain
    // reference area, so nothing divides by zero.
    if (!(w > 0) || !(h > 0)) return;
    scale_ = std::min(h / kReferenceHeight, w / kMinReferenceWidth);
    offset_ = Vec2((w - kReferenceWidth * scale_) * 0.5f, (h - kReferenceHeight * scale_) * 0.5f);
    // A 960x720 window has scale 1 and offset.x -160, so the visible area starts at x 160 and is
    // 960 wide. There shift moves left anchors by 160 and right anchors by -160.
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
    // Half a unit of slack per edge lets rounded backdrops count as full-screen.
    return r.x <= 0.5f && r.y <= 0.5f && r.x + r.width >= kReferenceWidth - 0.5f &&
           r.y + r.height >= kReferenceHeight - 0.5f;
}

UiLayout UiLayout::fitted(float f) const {
    UiLayout l = *this;
    // The lower bound keeps to_reference from dividing by zero; a non-finite factor means no
    // shrinking.
    l.fit_ = std::clamp(std::isfinite(f) ? f : 1.0f, 0.05f, 1.0f);
    return l;
}

Vec2 UiLayout::pull(UiAnchor a) const {
    // The anchor's point of the reference screen, moved with the anchor as its elements are.
    Vec2 r{kReferenceWidth * 0.5f, kReferenceHeight * 0.5f};
    switch (a) {
        case UiAnchor::TopLeft:
        case UiAnchor::Left:
        case UiAnchor::BottomLeft:
            r.x = 0;
            break;
        case UiAnchor::TopRight:
        case UiAnchor::Right:
        case UiAnchor::BottomRight:
            r.x = kReferenceWidth;
            break;
        default:
            break;
    }
    switch (a) {
        case UiAnchor::TopLeft:
        case UiAnchor::Top:
        case UiAnchor::TopRight:
            r.y = 0;
            break;
        case UiAnchor::BottomLeft:
        case UiAnchor::Bottom:
        case UiAnchor::BottomRight:
            r.y = kReferenceHeight;
            break;
        default:
            break;
    }
    // Uses scale_ without the fit, because this point stays fixed while elements shrink toward it.
    return (r + shift(a)) * scale_ + offset_;
}

Rect UiLayout::to_screen(const Rect& r, UiAnchor a) const {
    if (a == UiAnchor::Stretch || covers_reference_screen(r)) {
        // Stretched with the window: the reference screen's edges land on the window's.
        const float kx = visible_.width / kReferenceWidth, ky = visible_.height / kReferenceHeight;
        const Rect v{visible_.x + r.x * kx, visible_.y + r.y * ky, r.width * kx, r.height * ky};
        return {v.x * scale_ + offset_.x, v.y * scale_ + offset_.y, v.width * scale_, v.height * scale_};
    }
    const Vec2 at = to_screen(Vec2(r.x, r.y), a);
    return {at.x, at.y, r.width * scale(), r.height * scale()};
}

}  // namespace rv
