#pragma once
// Maps the 1280x720 reference screen the UI is laid out in onto the real screen: one uniform scale
// taken from the height, centred horizontally (wider screens get side margins, narrower ones crop).
#include "engine/math.hpp"

namespace rv {

inline constexpr float kReferenceWidth = 1280;
inline constexpr float kReferenceHeight = 720;

class UiLayout {
  public:
    UiLayout() = default;
    UiLayout(float screen_width, float screen_height);

    float scale() const { return scale_; }
    Vec2 offset() const { return offset_; }
    Rect to_screen(const Rect& reference) const;
    Vec2 to_screen(Vec2 reference) const { return reference * scale_ + offset_; }
    Vec2 to_reference(Vec2 screen) const { return (screen - offset_) / scale_; }

  private:
    float scale_ = 1;
    Vec2 offset_{0, 0};
};

}  // namespace rv
