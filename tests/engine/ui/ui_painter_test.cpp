// UI behaviour that does not need a GPU: clicks, hover order, blocking panels, text layout and the
// font fallback. The painter runs headless here exactly as in a script run.
#include "engine/ui/ui_painter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/log.hpp"

namespace rv {
namespace {

class Painter : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        UiPainterOptions o;
        o.gpu = false;
        ui = UiPainter::create(o, &why);
        ASSERT_NE(ui, nullptr) << why;
    }
    // Runs one frame at 1280x720 with the mouse at `at` (reference = screen here), `down` held.
    void frame(Vec2 at, bool down, const std::function<void(UiPainter&)>& draw) {
        UiInput in;
        in.mouse = at;
        in.mouse_down[0] = down;
        ui->begin_frame(1280, 720, in, 1.0f / 60);
        draw(*ui);
        ui->end_frame();
    }
    // Frames for: hover, press, release; returns the button state of each frame. Hovering needs the
    // previous frame's layout, so a first frame only lays the button out.
    std::vector<ButtonState> click(Vec2 down_at, Vec2 up_at, const Rect& r) {
        std::vector<ButtonState> out;
        auto draw = [&](UiPainter& p) { out.push_back(p.button(r, "Go", {})); };
        frame(down_at, false, draw);
        out.clear();
        frame(down_at, false, draw);
        frame(down_at, true, draw);
        frame(up_at, false, draw);
        return out;
    }
    std::unique_ptr<UiPainter> ui;
};

TEST_F(Painter, ClickIsAReleaseOverTheButtonThatWasPressed) {
    const Rect r{100, 100, 200, 60};
    const auto inside = click({150, 120}, {160, 125}, r);
    EXPECT_TRUE(inside[0].hovered);
    EXPECT_FALSE(inside[0].pressed);
    EXPECT_TRUE(inside[1].held);
    EXPECT_FALSE(inside[1].pressed);
    EXPECT_TRUE(inside[2].pressed);

    // Dragged off before release: no click. Pressed elsewhere and released over it: no click.
    EXPECT_FALSE(click({150, 120}, {500, 500}, r)[2].pressed);
    EXPECT_FALSE(click({500, 500}, {150, 120}, r)[2].pressed);
}

TEST_F(Painter, OnlyTheTopmostOfOverlappingButtonsIsHoveredAndClicked) {
    const Rect under{100, 100, 200, 100}, over{150, 120, 200, 100};
    std::vector<std::pair<ButtonState, ButtonState>> states;
    auto draw = [&](UiPainter& p) {
        const ButtonState a = p.button(under, "Under", {});
        const ButtonState b = p.button(over, "Over", {});
        states.emplace_back(a, b);
    };
    const Vec2 both(200, 150);
    frame(both, false, draw);
    frame(both, false, draw);
    frame(both, true, draw);
    frame(both, false, draw);
    EXPECT_FALSE(states[1].first.hovered);
    EXPECT_TRUE(states[1].second.hovered);
    EXPECT_FALSE(states[3].first.pressed);
    EXPECT_TRUE(states[3].second.pressed);
}

TEST_F(Painter, BlockingPanelAndDisabledButtonsSwallowTheClick) {
    const Rect r{100, 100, 200, 60};
    std::vector<ButtonState> blocked, disabled;
    auto draw = [&](UiPainter& p) {
        blocked.push_back(p.button(r, "Behind", {}));
        p.block_input({0, 0, 1280, 720});  // a modal pop-up over everything
        disabled.push_back(p.button({500, 100, 100, 50}, "Off", {}, false));
    };
    for (bool down : {false, true, false}) frame({150, 120}, down, draw);
    for (bool down : {false, true, false}) frame({550, 120}, down, draw);
    for (const ButtonState& s : blocked) EXPECT_FALSE(s.hovered || s.pressed);
    for (const ButtonState& s : disabled) EXPECT_FALSE(s.hovered || s.pressed);
    EXPECT_TRUE(ui->mouse_over_ui());
}

TEST_F(Painter, ReferenceSpaceHitTestingFollowsTheWindowScale) {
    // At 1920x1080 the reference rect (100,100,200,60) covers screen (150,150)-(450,240).
    const Rect r{100, 100, 200, 60};
    std::vector<ButtonState> s;
    auto run = [&](Vec2 at, bool down) {
        UiInput in;
        in.mouse = at;
        in.mouse_down[0] = down;
        ui->begin_frame(1920, 1080, in, 1.0f / 60);
        s.push_back(ui->button(r, "Go", {}));
        ui->end_frame();
    };
    run({160, 160}, false);
    run({160, 160}, false);
    EXPECT_TRUE(s.back().hovered);
    run({120, 120}, false);  // inside in reference pixels, outside on screen
    run({120, 120}, false);
    EXPECT_FALSE(s.back().hovered);
}

TEST_F(Painter, ClipRectLimitsWhereAButtonCanBeHit) {
    std::vector<ButtonState> s;
    auto draw = [&](UiPainter& p) {
        p.set_space(UiSpace::Screen);
        p.push_clip({0, 0, 200, 200});
        s.push_back(p.button({150, 150, 200, 200}, "Half", {}));
        p.pop_clip();
    };
    frame({250, 250}, false, draw);
    frame({250, 250}, false, draw);
    EXPECT_FALSE(s.back().hovered);
    frame({180, 180}, false, draw);
    frame({180, 180}, false, draw);
    EXPECT_TRUE(s.back().hovered);
}

TEST_F(Painter, GroupsOffsetAndClipTheirContents) {
    // A 200x100 group centred on the screen; its button at (10,60) in group coordinates pokes out
    // of the group on the right, where it cannot be hit.
    std::vector<ButtonState> s;
    auto draw = [&](UiPainter& p) {
        p.set_space(UiSpace::Screen);
        p.begin_group({540, 310, 200, 100});
        EXPECT_EQ(p.to_screen(Rect{10, 60, 80, 30}), (Rect{550, 370, 80, 30}));
        s.push_back(p.button({150, 60, 100, 30}, "Edge", {}));
        p.end_group();
        EXPECT_EQ(p.to_screen(Rect{10, 60, 80, 30}), (Rect{10, 60, 80, 30}));
    };
    for (Vec2 at : {Vec2(700, 380), Vec2(700, 380), Vec2(760, 380), Vec2(760, 380)}) frame(at, false, draw);
    EXPECT_TRUE(s[1].hovered);
    EXPECT_FALSE(s[3].hovered);
}

TEST_F(Painter, TextWrapsWithinTheWidthAndScalesWithTheWindow) {
    frame({-1, -1}, false, [](UiPainter& p) {
        const TextStyle style{22};
        const std::string sentence = "Deliver the cargo to the warehouse before the time runs out.";
        const Vec2 one_line = p.measure_text(sentence, {22, {}, HAlign::Left, VAlign::Top, false});
        const Vec2 wrapped = p.measure_text(sentence, style, 200);
        EXPECT_NEAR(one_line.y, 22, 0.5f);
        EXPECT_GT(one_line.x, 400);
        EXPECT_LE(wrapped.x, 200);
        EXPECT_GE(wrapped.y, 22 * 3 - 0.5f);
        EXPECT_NEAR(p.measure_text("a\nb\n\nc", style).y, 22 * 4, 0.5f);
        EXPECT_NEAR(p.measure_text("Bold", {22, {}, HAlign::Left, VAlign::Top, true, true}).y, 22, 0.5f);
    });
}

TEST_F(Painter, TextFieldAndDropdownRunHeadless) {
    std::string text = "13";
    int selected = 1;
    frame({-1, -1}, false, [&](UiPainter& p) {
        const TextEditResult r = p.text_input("age", {100, 100, 200, 40}, text, {});
        EXPECT_FALSE(r.changed);
        selected = p.dropdown("gender", {100, 160, 200, 40}, {"-", "Female", "Male"}, selected, {});
    });
    EXPECT_EQ(text, "13");
    EXPECT_EQ(selected, 1);
}

// The options screen's Traffic list opens over the key bindings drawn after it: picking "Male" here
// must not also press the button under it, which would start waiting for a key.
TEST_F(Painter, AClickOnAnOpenListPicksTheEntryAndPressesNothingUnderIt) {
    int selected = 0;
    const Rect under{100, 240, 200, 60};  // covers the list's second and third entries
    std::vector<ButtonState> presses;
    auto draw = [&](UiPainter& p) {
        selected = p.dropdown("gender", {100, 160, 200, 40}, {"-", "Female", "Male"}, selected, {});
        presses.push_back(p.button(under, "Under", {}));
    };
    frame({200, 180}, false, draw);
    frame({200, 180}, true, draw);  // open the list
    frame({200, 180}, false, draw);
    for (int i = 0; i < 3; ++i) frame({200, 270}, false, draw);  // the list appears and sizes itself
    presses.clear();
    frame({200, 270}, true, draw);
    frame({200, 270}, false, draw);
    frame({200, 270}, false, draw);
    EXPECT_EQ(selected, 2);
    for (const ButtonState& b : presses) {
        EXPECT_FALSE(b.pressed);
        EXPECT_FALSE(b.held);
    }
}

// A window smaller than the smallest font (a player dragging it small, a size a replay gives) draws
// the interface shrunk to the pixel rather than stopping the game.
TEST_F(Painter, AWindowSmallerThanTheSmallestFontStillDraws) {
    for (auto [w, h] : {std::pair{1, 1}, {8, 2}, {2, 30}, {1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        UiInput in;
        ui->begin_frame(w, h, in, 1.0f / 60);
        ui->text({10, 10, 300, 40}, "Level 1", {22});
        EXPECT_GE(ui->measure_text("Level 1", {22}).x, 0);
        ui->end_frame();
    }
}

TEST(PainterFonts, MissingFontFallsBackWithAWarning) {
    std::vector<std::string> lines;
    set_log_sink([&](LogLevel level, std::string_view m) {
        if (level == LogLevel::Warning) lines.emplace_back(m);
    });
    UiPainterOptions o;
    o.gpu = false;
    o.regular_font = "/nonexistent/Font.ttf";
    std::string why;
    auto ui = UiPainter::create(o, &why);
    set_log_sink({});
    ASSERT_NE(ui, nullptr) << why;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/nonexistent/Font.ttf"), std::string::npos);
    UiInput in;
    ui->begin_frame(1280, 720, in, 1.0f / 60);
    EXPECT_GT(ui->measure_text("Hello", {22}).x, 0);
    ui->end_frame();
}

}  // namespace
}  // namespace rv
