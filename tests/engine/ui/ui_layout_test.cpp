// The reference screen maps onto any window by its height (by its width when it is narrower than 4:3),
// centred; anchored elements keep to the window's edges.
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

// A HUD laid out in the reference screen, in windows of every shape: each corner element keeps its
// margin to its own corner of the window, the centred pop-up stays whole and centred, and a backdrop
// covers the window. Nothing falls off a narrow, tall or wide window.
TEST(Layout, AnchoredElementsKeepToTheirCornersInAnyWindow) {
    const struct {
        float w, h;
    } windows[] = {{800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}, {600, 1000}, {2560, 720}, {400, 300}};
    const Rect speedometer{16, 14, 250, 74}, pause{1192, 16, 72, 72}, gas{1130, 540, 110, 140},
        steer{40, 560, 120, 120}, popup{360, 170, 560, 380};
    for (const auto& win : windows) {
        SCOPED_TRACE(testing::Message() << win.w << "x" << win.h);
        const UiLayout l(win.w, win.h);
        auto inside = [&](const Rect& r) {
            EXPECT_GE(r.x, -0.01f);
            EXPECT_GE(r.y, -0.01f);
            EXPECT_LE(r.x + r.width, win.w + 0.01f);
            EXPECT_LE(r.y + r.height, win.h + 0.01f);
        };
        const float k = l.scale();
        const Rect tl = l.to_screen(speedometer, UiAnchor::TopLeft);
        inside(tl);
        EXPECT_NEAR(tl.x, 16 * k, 0.01f);
        EXPECT_NEAR(tl.y, 14 * k, 0.01f);
        const Rect tr = l.to_screen(pause, UiAnchor::TopRight);
        inside(tr);
        EXPECT_NEAR(win.w - (tr.x + tr.width), 16 * k, 0.01f);
        EXPECT_NEAR(tr.y, 16 * k, 0.01f);
        const Rect br = l.to_screen(gas, UiAnchor::BottomRight);
        inside(br);
        EXPECT_NEAR(win.w - (br.x + br.width), 40 * k, 0.01f);
        EXPECT_NEAR(win.h - (br.y + br.height), 40 * k, 0.01f);
        const Rect bl = l.to_screen(steer, UiAnchor::BottomLeft);
        inside(bl);
        EXPECT_NEAR(bl.x, 40 * k, 0.01f);
        const Rect pop = l.to_screen(popup, UiAnchor::Center);
        inside(pop);
        EXPECT_NEAR(pop.x + pop.width / 2, win.w / 2, 0.01f);
        EXPECT_NEAR(pop.y + pop.height / 2, win.h / 2, 0.01f);
        const Rect back = l.to_screen(Rect{0, 0, 1280, 720});
        EXPECT_NEAR(back.x, 0, 0.01f);
        EXPECT_NEAR(back.y, 0, 0.01f);
        EXPECT_NEAR(back.width, win.w, 0.01f);
        EXPECT_NEAR(back.height, win.h, 0.01f);
        // A click lands on the element it is drawn on.
        const Vec2 mid = l.to_reference({tr.x + tr.width / 2, tr.y + tr.height / 2}, UiAnchor::TopRight);
        EXPECT_TRUE(pause.contains(mid));
    }
}

TEST(Layout, DegenerateScreenKeepsIdentity) {
    const UiLayout l(0, 0);
    EXPECT_FLOAT_EQ(l.scale(), 1);
}

// A fitted layout draws each element smaller toward its anchor's point of the window: a top-right
// element keeps its corner, a right one the middle of the right edge; a click maps back to the same
// reference point, and a backdrop still covers the window.
TEST(Layout, AFittedLayoutShrinksTowardEachAnchorsPointAndMapsClicksBack) {
    const UiLayout plain(1024, 768);
    const UiLayout half = plain.fitted(0.5f);
    EXPECT_FLOAT_EQ(half.scale(), plain.scale() * 0.5f);
    const Rect bar{500, 20, 760, 70};
    const Rect p = plain.to_screen(bar, UiAnchor::TopRight), f = half.to_screen(bar, UiAnchor::TopRight);
    EXPECT_NEAR(f.x + f.width, 1024 - (1024 - (p.x + p.width)) * 0.5f, 1e-3f);
    EXPECT_NEAR(f.y, p.y * 0.5f, 1e-3f);
    EXPECT_NEAR(f.width, p.width * 0.5f, 1e-3f);
    const Rect arrow = half.to_screen(Rect{1170, 320, 80, 80}, UiAnchor::Right);
    EXPECT_NEAR(arrow.y + arrow.height * 0.5f, 384, 1e-3f) << "the middle of the right edge stays";
    for (UiAnchor a : {UiAnchor::TopLeft, UiAnchor::Center, UiAnchor::Right, UiAnchor::BottomRight}) {
        const Vec2 back = half.to_reference(half.to_screen(Vec2(700, 400), a), a);
        EXPECT_NEAR(back.x, 700, 1e-3f);
        EXPECT_NEAR(back.y, 400, 1e-3f);
    }
    EXPECT_EQ(half.to_screen(Rect{0, 0, 1280, 720}), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(plain.fitted(1).to_screen(bar, UiAnchor::TopRight), p);
}

}  // namespace
}  // namespace rv
