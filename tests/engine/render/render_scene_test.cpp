// The renderer and UI painter on a real GL context (SDL's display-less driver): a full street frame
// goes to a PNG, and the picture shows the world, the route ribbon and the UI where they belong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "demo_scene.hpp"
#include "engine/log.hpp"
#include "engine/render/image.hpp"
#include "engine/render/look.hpp"
#include "engine/render/surface_textures.hpp"
#include "engine/render/window.hpp"

namespace rv {
namespace {

class GlFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        WindowOptions wo;
        wo.hidden = true;
        window_ = Window::open(wo, &why).release();
        ASSERT_NE(window_, nullptr) << why;
        renderer_ = Renderer::create({}, &why).release();
        ASSERT_NE(renderer_, nullptr) << why;
        ui_ = UiPainter::create({}, &why).release();
        ASSERT_NE(ui_, nullptr) << why;
        ui_->set_texture_resolver([](std::uint32_t t) { return renderer_->native_texture(t); });
    }
    static void TearDownTestSuite() {
        delete ui_;
        delete renderer_;
        delete window_;
        ui_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }
    void SetUp() override {
        if (!renderer_) GTEST_SKIP() << "no GL context";
        dir_ = std::filesystem::path(::testing::TempDir()) / "render_tests";
        std::filesystem::create_directories(dir_);
    }

    static bool near(const std::uint8_t* px, Color c, int tolerance) {
        const float ch[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            if (std::abs(static_cast<int>(px[i]) - static_cast<int>(ch[i] * 255 + 0.5f)) > tolerance)
                return false;
        return true;
    }
    static int count_near(const ImageRgba& img, Color c, int tolerance, Rect area = {0, 0, 1e9f, 1e9f}) {
        int n = 0;
        const int x1 = std::min(img.width, static_cast<int>(area.x + area.width));
        const int y1 = std::min(img.height, static_cast<int>(area.y + area.height));
        for (int y = std::max(0, static_cast<int>(area.y)); y < y1; ++y)
            for (int x = std::max(0, static_cast<int>(area.x)); x < x1; ++x)
                n += near(img.at(x, y), c, tolerance);
        return n;
    }

    static Window* window_;
    static Renderer* renderer_;
    static UiPainter* ui_;
    std::filesystem::path dir_;
};
Window* GlFixture::window_ = nullptr;
Renderer* GlFixture::renderer_ = nullptr;
UiPainter* GlFixture::ui_ = nullptr;

TEST_F(GlFixture, StreetFrameScreenshotShowsWorldRibbonAndUi) {
    const demo::Scene scene = demo::build_scene(*renderer_);
    constexpr int kW = 960, kH = 540;  // not the reference size: the UI must scale
    demo::render_frame(*renderer_, *ui_, scene, kW, kH, 0.3f);
    const auto path = dir_ / "street.png";
    ASSERT_EQ(renderer_->screenshot(path), "");

    ImageRgba img;
    ASSERT_EQ(load_png(path, img), "");
    EXPECT_EQ(img.width, kW);
    EXPECT_EQ(img.height, kH);

    std::set<std::uint32_t> colours;
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 7) {
            const std::uint8_t* p = img.at(x, y);
            colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    EXPECT_GT(colours.size(), 50u) << "the frame is nearly one colour";

    // The ribbon lies on the road in the lower middle of the picture, ahead of the truck.
    EXPECT_GT(count_near(img, demo::kRibbonColor, 18), 400);

    // The start button's face colour fills its rectangle (away from the caption).
    const UiLayout layout(kW, kH);
    const Rect b = layout.to_screen(demo::kStartButtonRect);
    const Rect left_part{b.x + 4, b.y + 6, b.width * 0.22f, b.height - 12};
    const int inside = count_near(img, demo::kStartButtonColor, 6, left_part);
    EXPECT_GT(inside, static_cast<int>(left_part.width * left_part.height * 0.9f));

    // The sky is at the top, the ground lower down: the picture is not upside down.
    const std::uint8_t* sky = img.at(kW / 2, kH / 8 + 50);
    EXPECT_GT(sky[2], sky[1] / 2 + 60) << "no blue sky near the top";
}

TEST_F(GlFixture, CullingCountsWhatIsDrawnAndHonoursLayerDistances) {
    const MeshId box = renderer_->upload_mesh(make_box({2, 2, 2}));
    const MaterialId mat = renderer_->create_material({"grey"});
    CameraView cam = CameraView::looking_at({0, 1, 0}, {0, 1, 10});
    cam.far_clip = 1000;
    cam.layer_cull_distances[12] = 200;
    auto frame = [&](const CameraView& c) {
        renderer_->begin_frame(64, 36, 0);
        renderer_->set_camera(c);
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 50)), 0});    // ahead
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, -50)), 0});   // behind
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 150)), 12});  // inside 200
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 300)), 12});  // beyond 200
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 300)), 3});   // far clip only
        renderer_->draw({0, mat, Mat4(1.0f), 0});                                      // no mesh: skipped
        renderer_->render_scene();
        renderer_->end_frame();
        return renderer_->stats();
    };
    const FrameStats st = frame(cam);
    EXPECT_EQ(st.submitted, 6);
    EXPECT_EQ(st.drawn, 3);
    EXPECT_EQ(st.culled_frustum, 1);
    EXPECT_EQ(st.culled_distance, 1);
    EXPECT_EQ(st.triangles, 3 * 12);

    cam.layer_cull_distances[12] = 0;  // back to the far clip
    EXPECT_EQ(frame(cam).drawn, 4);
}

TEST_F(GlFixture, WhatLiesWhollyBeyondTheFogIsSkippedOnlyWhereTheSkyShowsTheSameColour) {
    const MeshId box = renderer_->upload_mesh(make_box({2, 2, 2}));
    const MaterialId mat = renderer_->create_material({"grey"});
    const Environment saved = renderer_->environment();
    CameraView cam = CameraView::looking_at({0, 1, 0}, {0, 1, 10});
    cam.far_clip = 1000;
    auto drawn = [&] {
        renderer_->begin_frame(64, 36, 0);
        renderer_->set_camera(cam);
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 300)), 0});    // inside the fog
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 449.5f)), 0});  // its near side inside
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(0, 1, 600)), 0});    // wholly past it
        // Farther than the fog's end, but to the side: not as deep, so still partly seen.
        renderer_->draw({box, mat, glm::translate(Mat4(1.0f), Vec3(300, 1, 350)), 0});
        renderer_->render_scene();
        renderer_->end_frame();
        return renderer_->stats();
    };
    Environment& env = renderer_->environment();
    env.fog_end = 450;
    env.fog_color = env.sky_horizon;
    FrameStats st = drawn();
    EXPECT_EQ(st.drawn, 3);
    EXPECT_EQ(st.culled_fog, 1);

    env.fog_color = {0.8f, 0.2f, 0.2f, 1};  // a fog unlike the sky: everything is drawn
    EXPECT_EQ(drawn().drawn, 4);
    env.fog_color = env.sky_horizon;
    env.sky = false;  // the clear colour behind, not the sky
    EXPECT_EQ(drawn().drawn, 4);
    env.sky = true;
    env.fog_end = 2000;  // fog reaching past the far clip hides nothing
    EXPECT_EQ(drawn().drawn, 4);
    renderer_->environment() = saved;
    renderer_->release_mesh(box);
}

// Translucent draws come after the opaque ones whatever order they are handed in, blend over what lies
// behind them far to near, and stay hidden behind what is in front.
TEST_F(GlFixture, TranslucentDrawsBlendOverWhatIsBehindAndNotOverWhatIsInFront) {
    const MeshId wall = renderer_->upload_mesh(make_box({40, 40, 0.5f}));
    const MeshId pane = renderer_->upload_mesh(make_box({4, 4, 0.1f}));
    const MeshId post = renderer_->upload_mesh(make_box({1, 1, 1}));
    auto unlit = [&](const char* name, Color c) {
        return renderer_->create_material({.name = name, .base_color = c, .unlit = true, .transparent = c.a < 1});
    };
    const MaterialId red = unlit("red", {1, 0, 0, 1});
    const MaterialId blue = unlit("blue glass", {0, 0, 1, 0.5f});
    const MaterialId green = unlit("green glass", {0, 1, 0, 0.5f});
    const MaterialId white = unlit("white", {1, 1, 1, 1});
    CameraView cam = CameraView::looking_at({0, 0, 0}, {0, 0, 10});
    cam.far_clip = 100;
    auto at = [](float x, float y, float z) { return glm::translate(Mat4(1.0f), Vec3(x, y, z)); };
    constexpr int kW = 64, kH = 36;
    renderer_->begin_frame(kW, kH, 0);
    renderer_->set_camera(cam);
    // The near pane first, then the far one, then the opaque wall behind both and a post in front.
    renderer_->draw({pane, green, at(0, 0, 5), 0});
    renderer_->draw({pane, blue, at(0, 0, 6), 0});
    renderer_->draw({wall, red, at(0, 0, 10), 0});
    renderer_->draw({post, white, at(0, 0, 3), 0});
    renderer_->render_scene();
    const ImageRgba img = renderer_->read_frame();
    renderer_->end_frame();
    ASSERT_EQ(img.width, kW);
    auto px = [&](float fx) { return img.at(int(fx * kW), kH / 2); };
    auto says = [&](float fx) {
        const std::uint8_t* p = px(fx);
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    };
    // Far to near over the wall, on both sides of the post: green over (blue over red).
    for (float fx : {0.35f, 0.65f}) EXPECT_TRUE(near(px(fx), {0.25f, 0.5f, 0.25f, 1}, 8)) << fx << ": " << says(fx);
    // The wall beside the panes, and the post in front of them, as they are.
    EXPECT_TRUE(near(px(0.05f), {1, 0, 0, 1}, 4)) << says(0.05f);
    EXPECT_TRUE(near(px(0.5f), {1, 1, 1, 1}, 4)) << says(0.5f);
    for (MeshId m : {wall, pane, post}) renderer_->release_mesh(m);
}

// A wall of surface detail shows its texture with detail on; off, and on its plain layer, it draws
// exactly as the same wall without any texture (the flat look the low setting keeps).
TEST_F(GlFixture, LayeredSurfaceDetailShowsWhenOnAndTheFlatLookWhenOff) {
    renderer_->set_surface_detail(true);
    const SurfaceTextures stack = make_surface_textures(64);
    const TextureId layers = renderer_->upload_texture_layers(stack.size, stack.layers, stack.rgba.data());
    ASSERT_NE(layers, 0u);
    auto wall = [](SurfaceLayer layer) {
        MeshData m = make_box({8, 8, 0.5f}, {0.8f, 0.6f, 0.4f, 1});
        m.layers.assign(m.positions.size(), float(layer));
        for (Vec2& uv : m.uvs) uv *= 3.0f;
        return m;
    };
    const MeshId brick = renderer_->upload_mesh(wall(SurfaceLayer::BrickHouse));
    const MeshId plain = renderer_->upload_mesh(wall(SurfaceLayer::Plain));
    const MaterialId detailed = renderer_->create_material({.name = "detailed", .texture = layers});
    const MaterialId flat = renderer_->create_material({.name = "flat"});
    CameraView cam = CameraView::looking_at({0, 0, 0}, {0, 0, 10});
    cam.far_clip = 100;
    auto frame = [&](MeshId mesh, MaterialId mat) {
        renderer_->begin_frame(48, 48, 0);
        renderer_->set_camera(cam);
        renderer_->draw({mesh, mat, glm::translate(Mat4(1.0f), Vec3(0, 0, 6)), 0});
        renderer_->render_scene();
        ImageRgba img = renderer_->read_frame();
        renderer_->end_frame();
        return img;
    };
    auto spread = [](const ImageRgba& img) {
        int lo = 255, hi = 0;
        for (int y = 16; y < 32; ++y)
            for (int x = 16; x < 32; ++x) lo = std::min<int>(lo, img.at(x, y)[0]), hi = std::max<int>(hi, img.at(x, y)[0]);
        return hi - lo;
    };
    auto max_difference = [](const ImageRgba& a, const ImageRgba& b) {
        int d = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) d = std::max(d, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
        return d;
    };
    const ImageRgba reference = frame(brick, flat);
    EXPECT_LE(spread(reference), 1);
    EXPECT_GE(spread(frame(brick, detailed)), 8) << "bricks and mortar";
    EXPECT_LE(max_difference(frame(plain, detailed), reference), 2);
    renderer_->set_surface_detail(false);
    EXPECT_EQ(max_difference(frame(brick, detailed), reference), 0);
    // The low preset is that flat look; the others draw the detail.
    const LookSettings saved = renderer_->look();
    renderer_->set_look(look_for(GraphicsPreset::Medium));
    EXPECT_GE(spread(frame(brick, detailed)), 8);
    renderer_->set_look(look_for(GraphicsPreset::Low));
    EXPECT_EQ(max_difference(frame(brick, detailed), reference), 0);
    renderer_->set_look(saved);
    renderer_->set_surface_detail(true);
    for (MeshId m : {brick, plain}) renderer_->release_mesh(m);
    renderer_->release_texture(layers);
}

TEST_F(GlFixture, BadResourcesAreRefusedWithALoggedLine) {
    std::vector<std::string> lines;
    set_log_sink([&](LogLevel, std::string_view m) { lines.emplace_back(m); });
    MeshData broken = make_box({1, 1, 1});
    broken.indices.push_back(999);
    broken.indices.push_back(0);
    broken.indices.push_back(1);
    EXPECT_EQ(renderer_->upload_mesh(broken), 0u);
    EXPECT_EQ(renderer_->load_texture(dir_ / "missing.png"), 0u);
    EXPECT_EQ(renderer_->upload_texture(0, 4, nullptr), 0u);
    set_log_sink({});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("index 999"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("missing.png"), std::string::npos) << lines[1];
}

TEST_F(GlFixture, ScreenshotThatCannotBeWrittenReportsTheReason) {
    renderer_->begin_frame(32, 32, 0);
    renderer_->render_scene();
    renderer_->end_frame();
    // A plain file where the folder should be: the write cannot succeed.
    const auto blocker = dir_ / "not_a_folder";
    ASSERT_EQ(write_png(blocker, ImageRgba{1, 1, {0, 0, 0, 255}}), "");
    const std::string err = renderer_->screenshot(blocker / "shot.png");
    EXPECT_NE(err, "");
    EXPECT_EQ(err.find('\n'), std::string::npos);
}

TEST_F(GlFixture, TexturedImageDrawsThroughTheUiWithItsFillAmount) {
    // A 2x1 texture, left red and right green, stretched over the whole screen at fill 0.5: only
    // the red half shows, the rest is the clear colour.
    const std::uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 255};
    const TextureId tex =
        renderer_->upload_texture(2, 1, px, {.repeat = false, .mipmaps = false, .nearest = true});
    ASSERT_NE(tex, 0u);
    renderer_->environment().sky = false;
    renderer_->environment().clear_color = {0, 0, 1, 1};
    renderer_->begin_frame(128, 72, 0);
    renderer_->render_scene();
    ui_->begin_frame(128, 72, {}, 1.0f / 60);
    ui_->image({0, 0, 1280, 720}, tex, {1, 1, 1, 1}, 0.5f);
    ui_->end_frame();
    ui_->render();
    renderer_->end_frame();
    renderer_->environment() = Environment{};
    const ImageRgba img = renderer_->read_frame();
    EXPECT_TRUE(near(img.at(10, 36), {1, 0, 0, 1}, 2));
    EXPECT_TRUE(near(img.at(100, 36), {0, 0, 1, 1}, 2));
}

TEST(Window, RefusesWithAReasonWhenThereIsNoDisplay) {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string why;
    auto w = Window::open({}, &why);
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(why.find("display"), std::string::npos) << why;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

}  // namespace
}  // namespace rv
