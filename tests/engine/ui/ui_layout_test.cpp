// The reference screen maps onto any window by its height, centred.
#include "engine/ui/ui_layout.hpp"

#include <gtest/gtest.h>

namespace rv {
namespace {

struct LayoutCase {
    float w, h;
    float scale, offset_x;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ScalesByHeightAndCentres) {
    const LayoutCase& c = GetParam();
    const UiLayout l(c.w, c.h);
    EXPECT_FLOAT_EQ(l.scale(), c.scale);
    EXPECT_FLOAT_EQ(l.offset().x, c.offset_x);
    // The reference screen's centre lands on the window's centre; to_reference undoes to_screen.
    const Vec2 centre = l.to_screen(Vec2(640, 360));
    EXPECT_FLOAT_EQ(centre.x, c.w / 2);
    EXPECT_FLOAT_EQ(centre.y, c.h / 2);
    const Vec2 back = l.to_reference(l.to_screen(Vec2(100, 50)));
    EXPECT_NEAR(back.x, 100, 1e-3f);
    EXPECT_NEAR(back.y, 50, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Windows, Layout,
                         ::testing::Values(LayoutCase{1280, 720, 1, 0}, LayoutCase{1920, 1080, 1.5f, 0},
                                           LayoutCase{640, 360, 0.5f, 0}, LayoutCase{2560, 1080, 1.5f, 320},
                                           LayoutCase{1024, 768, 768.0f / 720,
                                                      (1024 - 1280 * 768.0f / 720) / 2}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.w)) + "x" +
                                    std::to_string(static_cast<int>(info.param.h));
                         });

TEST(Layout, RectScalesWhole) {
    const UiLayout l(1920, 1080);
    EXPECT_EQ(l.to_screen(Rect{10, 20, 100, 40}), (Rect{15, 30, 150, 60}));
}

TEST(Layout, DegenerateScreenKeepsIdentity) {
    const UiLayout l(0, 0);
    EXPECT_FLOAT_EQ(l.scale(), 1);
}

}  // namespace
}  // namespace rv
