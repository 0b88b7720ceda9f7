// The window mode end to end on the display-less driver: what a player would see and click.
#include "app/window_app.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/harness.hpp"
#include "services/ads/simulated_ads.hpp"
#include "services/game_services.hpp"
#include "engine/render/image.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/renderer.hpp"
#include "city/city_drive.hpp"
#include "test_block.hpp"
#include "engine/render/window.hpp"
#include "engine/scene_loader.hpp"
#include "services/options_store.hpp"
#include "frontend/options_screen.hpp"
#include "services/options_store.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {
namespace {

// Drives the windowed app on SDL's offscreen driver and judges it by the pictures it writes, the
// options it keeps and its frame counters. The fixture builds a hidden app over an empty data
// directory. Its tests then activate a scene or build a city, call frame() to move things on, and
// read PNG screenshots back or push SDL events into the queue. Events and scene changes are
// followed by frame() before their effect is checked. Two tests stand apart from the fixture: one
// makes its own apps to compare a shown window with a hidden one, the other runs a harness script
// without a WindowApp.
class WindowAppTest : public ::testing::Test {
  protected:
    // The driver must be set before the app is created, since SDL reads the variable when its
    // video starts. Test name and process id in the directory name keep tests run in parallel out
    // of each other's files, and clearing it first drops options left by an earlier process with
    // the same id. A failed ASSERT here makes gtest skip the test body, so the tests can use app_
    // without a null check.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("window_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        WindowAppOptions o;
        o.data_dir = dir_;
        o.assets_dir = find_assets_dir();
        o.hidden = true;
        o.fixed_frame_time = true;
        std::string why;
        app_ = WindowApp::create(o, &why);
        ASSERT_NE(app_, nullptr) << why;
    }
    // The app goes first so that nothing it writes while closing lands in a directory already
    // removed. The error_code overload keeps a failed removal from throwing out of the teardown.
    // If creation failed, app_ is null and reset() does nothing.
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Goes through the file on purpose, so the PNG writer and reader are exercised too; an empty
    // string from either means success. The checks are EXPECT because gtest's ASSERT cannot be
    // used in a function that returns a value. After a failure the test goes on with whatever
    // image was loaded, possibly an empty one.
    ImageRgba shot(const std::string& name) {
        const auto file = dir_ / name;
        EXPECT_EQ(app_->screenshot(file), "");
        ImageRgba img;
        EXPECT_EQ(load_png(file, img), "");
        return img;
    }
    // The predicate gets a pointer to the pixel's channel bytes, red first, and its bool is added
    // as 0 or 1. An empty image gives 0.
    static int count(const ImageRgba& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) n += pred(img.at(x, y));
        return n;
    }

    // Declared before app_, so the app would be destroyed first even without TearDown.
    std::filesystem::path dir_;
    std::unique_ptr<WindowApp> app_;
};

TEST_F(WindowAppTest, MenuRendersToAFullSizedPictureWithContent) {
    ASSERT_TRUE(app_->boot());
    // Stops as soon as the menu is active, and after 40 frames at the latest, so a boot that hangs
    // ends in the failed name check below instead of an endless loop.
    for (int i = 0; i < 40 && app_->engine().active_scene()->name() != "MainMenu"; ++i) app_->frame();
    for (int i = 0; i < 5; ++i) app_->frame();
    EXPECT_EQ(app_->engine().active_scene()->name(), "MainMenu");
    const ImageRgba img = shot("menu.png");
    ASSERT_EQ(img.width, 1280);
    ASSERT_EQ(img.height, 720);
    // Not blank and not one flat colour: a menu has text, buttons and a backdrop.
    std::set<uint32_t> colours;
    // Every third pixel both ways is enough: at 1280 by 720 that is 427 by 240, or 102,480
    // samples.
    for (int y = 0; y < img.height; y += 3)
        for (int x = 0; x < img.width; x += 3) {
            const uint8_t* p = img.at(x, y);
            // Packs the three channels into one number, so (255, 128, 0) becomes 0xFF8000. Alpha
            // is left out and cannot make two equal colours count as different.
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GT(app_->engine().find_all<Canvas>().size(), 0u);
}

TEST_F(WindowAppTest, CityShowsTheMovingTruckAndItsRouteRibbon) {
    TestCity city = TestCity::build(app_->engine(), {.blocks = 4});
    city.update(0);
    for (int i = 0; i < 3; ++i) app_->frame();
    const ImageRgba first = shot("city0.png");
    // Taken before the second update, so the distance below measures that update alone.
    const Vec3 p0 = city.truck_position();
    city.update(2.0f);
    app_->frame();
    const ImageRgba later = shot("city1.png");
    EXPECT_GT(glm::length(city.truck_position() - p0), 15.0f);

    // The chase view keeps the truck near the bottom middle: its red cab and white box are there.
    auto reddish = [](const uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; };
    // Blue must be strong, red weak, and blue must lead green by more than 30. (60, 140, 230)
    // counts as ribbon; (60, 210, 230) does not, because 230 is not above 240, which keeps cyan
    // tones out.
    auto ribbon_blue = [](const uint8_t* p) { return p[2] > 170 && p[0] < 120 && p[2] > p[1] + 30; };
    EXPECT_GT(count(later, reddish), 300) << "no truck cab in view";
    EXPECT_GT(count(later, ribbon_blue), 400) << "no route ribbon in view";
    EXPECT_GT(app_->stats().triangles, 1000);
    // The world moved under the camera between the two pictures.
    int changed = 0;
    // Steps 28 bytes, which is seven RGBA pixels, and so compares the red channel of every seventh
    // pixel. At 1280 by 720 that is about 131,700 samples, of which more than 1000 must differ.
    // Both pictures must have the same size, since the index runs over the first one.
    for (size_t i = 0; i < first.pixels.size(); i += 4 * 7) changed += first.pixels[i] != later.pixels[i];
    EXPECT_GT(changed, 1000);
}

TEST_F(WindowAppTest, TheGamesCityShowsATruckDrivingItsRouteLine) {
    CityDrive city = CityDrive::build(app_->engine(), {.level = 8});
    // Fatal, because the route and the truck's position mean nothing if the city was not built.
    ASSERT_TRUE(city.ok());
    // A real route over the road surfaces, not the straight fallback.
    EXPECT_GT(city.route().size(), 5u);
    EXPECT_GT(city.route_length(), 1000.0f);
    for (int i = 0; i < 3; ++i) app_->frame();
    const ImageRgba first = shot("game_city0.png");
    const Vec3 p0 = city.truck_position();
    city.update(3.0f);
    app_->frame();
    const ImageRgba later = shot("game_city1.png");
    EXPECT_GT(glm::length(city.truck_position() - p0), 25.0f);
    auto ribbon_blue = [](const uint8_t* p) { return p[2] > 170 && p[0] < 120 && p[2] > p[1] + 30; };
    EXPECT_GT(count(later, ribbon_blue), 400) << "no route line in view";
    // Buildings rise above the street: the upper third of the picture is not all sky.
    int not_sky = 0;
    // Samples every fourth pixel both ways. At 1280 by 720 the upper third gives 60 rows of 320,
    // or 19,200 samples, so the limit of 2000 asks for a little over a tenth.
    for (int y = 0; y < later.height / 3; y += 4)
        for (int x = 0; x < later.width; x += 4) {
            const uint8_t* p = later.at(x, y);
            // Sky is taken to be bright blue that leads red by more than 30: (120, 170, 220) is
            // sky, while a pale grey wall of (200, 200, 200) is not, as its blue has no lead.
            not_sky += !(p[2] > 180 && p[2] > p[0] + 30);
        }
    EXPECT_GT(not_sky, 2000) << "no buildings in view";
    int changed = 0;
    for (size_t i = 0; i < first.pixels.size(); i += 4 * 7) changed += first.pixels[i] != later.pixels[i];
    EXPECT_GT(changed, 1000);
}

TEST_F(WindowAppTest, StandingCityIsMergedIntoFewDrawsWithoutChangingThePicture) {
    TestCity city = TestCity::build(app_->engine(), {.blocks = 4});
    city.update(1.0f);
    app_->frame();
    const ImageRgba single = shot("single.png");
    // Copied now because the frames below replace the stats; this is the count from before the
    // merge.
    const int single_calls = app_->stats().draw_calls;
    // The merge is not expected at once, so the city is left standing for a dozen frames. No
    // city.update() comes in between, which keeps the truck and the view where the first picture
    // had them.
    for (int i = 0; i < 12; ++i) app_->frame();
    const ImageRgba merged = shot("merged.png");
    // Asks for less than half the calls: from 300 single draws, 149 merged ones pass and 150 do
    // not.
    EXPECT_LT(app_->stats().draw_calls * 2, single_calls) << "the standing city was not merged";
    int differing = 0;
    // Compares each channel byte, alpha included, and forgives a difference of up to 6. At 1280 by
    // 720 there are 3,686,400 bytes, so fewer than 18,432 may be further off.
    for (size_t i = 0; i < merged.pixels.size(); ++i)
        differing += std::abs(int(merged.pixels[i]) - int(single.pixels[i])) > 6;
    EXPECT_LT(differing, int(merged.pixels.size() / 200));

    // A building switched off leaves its batch at once: the next frame shows what was behind it.
    SceneObject* building = nullptr;
    // The test on building keeps the first match; the loop runs on without replacing it.
    for (MeshRenderer* m : app_->engine().find_all<MeshRenderer>())
        if (m->mesh == "building" && !building) building = &m->object();
    ASSERT_NE(building, nullptr);
    // Look at it from close by so it fills the middle of the picture.
    const Vec3 p = building->transform().position();
    // Stands 40 behind the building along z and 8 above its origin, looking towards +z and
    // slightly down, which puts the building straight ahead.
    city.camera()->transform().set_position(p + Vec3(0, 8, -40));
    city.camera()->transform().set_rotation(
        glm::quatLookAtLH(glm::normalize(Vec3(0, -0.1f, 1)), Vec3(0, 1, 0)));
    // Gives the city time to stand merged again, so that switching the building off has to take it
    // out of a batch.
    for (int i = 0; i < 12; ++i) app_->frame();
    const ImageRgba with = shot("with.png");
    building->set_active(false);
    // Exactly one frame: more would let a late removal pass.
    app_->frame();
    const ImageRgba without = shot("without.png");
    int changed = 0;
    // The middle 400 by 320 pixels, 128,000 in all, so the building must account for over 20,000
    // changed ones, about 16 percent.
    for (int y = 200; y < 520; ++y)
        for (int x = 440; x < 840; ++x) changed += with.at(x, y)[0] != without.at(x, y)[0];
    EXPECT_GT(changed, 20000) << "the switched-off building is still drawn";
}

TEST_F(WindowAppTest, RealMouseClickRunsTheButtonsOperation) {
    // The button covers x 500 to 700 and y 300 to 380, so (600, 340) is its centre and (100, 100)
    // lies well outside. Its on_click names the options object by path, which is why that object
    // stands at the root of the scene.
    const char* scene = R"({"objects": [
      {"name": "Options", "components": [{"type": "OptionsScreen"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Louder", "components": [
          {"type": "Button", "rect": [500, 300, 200, 80],
           "on_click": [{"target": "/Options", "op": "OptionsScreen.VolumeUp"}]},
          {"type": "TextLabel", "rect": [500, 300, 200, 80], "text": "Louder"}]}]}]})";
    ASSERT_TRUE(app_->engine().activate_scene(parse_scene_text(scene, "click test", "Click", 2)));
    const float before = app_->options().options().master_volume;
    // SDL_Event is a union, so the motion or the button fields are filled to suit the type, after
    // the whole event is zeroed. SDL copies the event into its queue, so the local one may go out
    // of scope at once.
    auto push_mouse = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = y;
        } else {
            e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
        }
        SDL_PushEvent(&e);
    };
    // A press outside the button and a release on it is not a click.
    app_->frame();
    push_mouse(SDL_MOUSEMOTION, 100, 100);
    app_->frame();
    push_mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    app_->frame();
    push_mouse(SDL_MOUSEMOTION, 600, 340);
    app_->frame();
    push_mouse(SDL_MOUSEBUTTONUP, 600, 340);
    app_->frame();
    app_->frame();
    EXPECT_FLOAT_EQ(app_->options().options().master_volume, before);

    // No motion is needed first: the pointer was left over the button by the steps above.
    push_mouse(SDL_MOUSEBUTTONDOWN, 600, 340);
    app_->frame();
    push_mouse(SDL_MOUSEBUTTONUP, 600, 340);
    app_->frame();
    app_->frame();
    EXPECT_NEAR(app_->options().options().master_volume, before + 0.1f, 1e-4);
    // The change is kept in the data directory.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "options.json"));
}

// A soak that draws one frame in three still reads the input and lays the GUI out on the others: a
// click pressed and released between two drawn frames works the button.
TEST_F(WindowAppTest, FramesThatAreNotDrawnStillTakeClicks) {
    // The fixture's app is closed before the new one is made. Assigning over it would have both
    // alive for a moment, on the same data directory.
    app_.reset();
    WindowAppOptions o;
    o.data_dir = dir_;
    o.assets_dir = find_assets_dir();
    o.hidden = true;
    o.fixed_frame_time = true;
    o.draw_every = 3;
    std::string why;
    app_ = WindowApp::create(o, &why);
    ASSERT_NE(app_, nullptr) << why;
    const char* scene = R"({"objects": [
      {"name": "Options", "components": [{"type": "OptionsScreen"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Louder", "components": [
          {"type": "Button", "rect": [500, 300, 200, 80],
           "on_click": [{"target": "/Options", "op": "OptionsScreen.VolumeUp"}]}]}]}]})";
    ASSERT_TRUE(app_->engine().activate_scene(parse_scene_text(scene, "click test", "Click", 2)));
    const float before = app_->options().options().master_volume;
    auto push_button = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        SDL_PushEvent(&e);
    };
    // With draw_every at 3, the first frame is drawn and the next two are not. Press and release
    // fall on those two, so the count must still be 1 when the volume has already changed.
    app_->frame();  // drawn
    EXPECT_EQ(app_->frames_drawn(), 1u);
    push_button(SDL_MOUSEBUTTONDOWN, 600, 340);
    app_->frame();
    push_button(SDL_MOUSEBUTTONUP, 600, 340);
    app_->frame();
    EXPECT_EQ(app_->frames_drawn(), 1u);
    EXPECT_NEAR(app_->options().options().master_volume, before + 0.1f, 1e-4);
    // These are frames 4 to 9, of which 4 and 7 are drawn, bringing the count from 1 to 3.
    for (int i = 0; i < 6; ++i) app_->frame();
    EXPECT_EQ(app_->frames_drawn(), 3u);
}

TEST_F(WindowAppTest, OptionsScreenOpensAndItsControlsChangeTheSavedSettings) {
    const char* scene = R"({"include": ["templates/options.json"],
      "objects": [{"name": "Options", "template": "OptionsScreen"}]})";
    // The assets directory is passed so that the include and its template can be found.
    ASSERT_TRUE(app_->engine().activate_scene(
        parse_scene_text(scene, "options test", "OptionsTest", 2, nullptr, find_assets_dir())));
    SceneObject* panel = app_->engine().find("/Options/Panel");
    ASSERT_NE(panel, nullptr);
    // Moves the pointer first, then presses and releases with a frame after each event, and ends
    // with one spare frame. A click therefore takes four frames, and what it did can be checked
    // right after the call.
    auto click = [&](float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(x), e.motion.y = int(y);
        SDL_PushEvent(&e);
        app_->frame();
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event b{};
            b.type = type;
            b.button.x = int(x), b.button.y = int(y), b.button.button = SDL_BUTTON_LEFT;
            SDL_PushEvent(&b);
            app_->frame();
        }
        app_->frame();
    };
    app_->frame();
    EXPECT_FALSE(panel->active_in_hierarchy());
    click(1180, 676);  // OPTIONS, bottom right
    ASSERT_TRUE(panel->active_in_hierarchy());
    click(859, 106);  // "+"
    // An absolute value, unlike the before + 0.1 of the tests above, so it depends on the starting
    // volume of an empty data directory as well as on the step.
    EXPECT_NEAR(app_->options().options().master_volume, 0.9f, 1e-4);
    auto* value = app_->engine().find("/Options/Panel/VolumeValue")->get_component<TextLabel>();
    EXPECT_EQ(value->text, "90%");
    click(640, 156);  // fullscreen on/off (offscreen, nothing to see but the setting)
    EXPECT_TRUE(app_->options().options().fullscreen);
    EXPECT_EQ(app_->engine().find("/Options/Panel/Fullscreen")->get_component<TextLabel>()->text, "On");
    shot("options.png");
    click(840, 675);  // Back
    EXPECT_FALSE(panel->active_in_hierarchy());
    // Saved with the atomic writes, read back by the next run.
    OptionsStore again;
    // A separate store reads the directory afresh, so these values come from the file and not from
    // the running app's memory.
    again.load(dir_);
    EXPECT_NEAR(again.options().master_volume, 0.9f, 1e-4);
    EXPECT_TRUE(again.options().fullscreen);
}

// The volume bar follows the mouse: a click sets the volume where it lands, a drag carries it along,
// and the value is saved as the buttons' changes are.
TEST_F(WindowAppTest, VolumeBarTakesClicksAndDrags) {
    const char* scene = R"({"include": ["templates/options.json"],
      "objects": [{"name": "Options", "template": "OptionsScreen"}]})";
    ASSERT_TRUE(app_->engine().activate_scene(
        parse_scene_text(scene, "volume test", "VolumeTest", 2, nullptr, find_assets_dir())));
    app_->frame();
    // Opened by a direct call, so this test does not depend on where the OPTIONS button is placed.
    app_->engine().find("/Options")->get_component<OptionsScreen>()->Open();
    const Slider* bar = app_->engine().find("/Options/Panel/VolumeBar")->get_component<Slider>();
    ASSERT_NE(bar, nullptr);
    // The bar's inner track, where 0 and 1 lie (the window is the reference screen's size).
    const float x0 = bar->rect.x + 3, span = bar->rect.width - 6, y = bar->rect.y + bar->rect.height / 2;
    auto mouse = [&](Uint32 type, float fraction) {
        SDL_Event e{};
        e.type = type;
        // Rounding to a whole pixel shifts the fraction by up to half a pixel, one reason the
        // volume checks allow 0.011 instead of asking for the exact value.
        const int x = int(std::lround(x0 + fraction * span));
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = int(y);
        } else {
            e.button.x = x, e.button.y = int(y), e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        }
        SDL_PushEvent(&e);
        app_->frame();
    };
    mouse(SDL_MOUSEMOTION, 0.25f);
    mouse(SDL_MOUSEBUTTONDOWN, 0.25f);
    app_->frame();
    EXPECT_NEAR(app_->options().options().master_volume, 0.25f, 0.011f);
    // The button is still held from the press above, which makes these motions a drag; the last
    // one decides the volume.
    for (float f : {0.4f, 0.55f, 0.7f}) mouse(SDL_MOUSEMOTION, f);
    app_->frame();
    EXPECT_NEAR(app_->options().options().master_volume, 0.7f, 0.011f);
    mouse(SDL_MOUSEBUTTONUP, 0.7f);
    // Moving on after the release changes nothing.
    mouse(SDL_MOUSEMOTION, 0.1f);
    app_->frame();
    EXPECT_NEAR(app_->options().options().master_volume, 0.7f, 0.011f);
    EXPECT_EQ(app_->engine().find("/Options/Panel/VolumeValue")->get_component<TextLabel>()->text, "70%");
    OptionsStore again;
    again.load(dir_);
    EXPECT_NEAR(again.options().master_volume, 0.7f, 0.011f);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The harness's picture is what a player would see: the house ad sits over the game, as in the window.
TEST_F(WindowAppTest, HarnessPictureShowsTheHouseAdOverTheGame) {
    ASSERT_TRUE(app_->boot());
    for (int i = 0; i < 40 && app_->engine().active_scene()->name() != "MainMenu"; ++i) app_->frame();
    // The narrow green band, 161 to 199, separates amber from yellow and red: (250, 180, 30)
    // counts, (250, 230, 30) does not.
    auto amber = [](const uint8_t* p) { return p[0] > 230 && p[1] > 160 && p[1] < 200 && p[2] < 70; };
    const auto plain = dir_ / "plain.png", with_ad = dir_ / "ad.png";
    // Rendered before the ad is shown, as the baseline for amber that the menu itself contains.
    ASSERT_EQ(render_offscreen_screenshot(app_->engine(), find_assets_dir(), plain), "");
    app_->runtime().game_services().ads.show_house_ad({ads::HouseAdKind::Direct, 1, "placement"});
    ASSERT_EQ(render_offscreen_screenshot(app_->engine(), find_assets_dir(), with_ad), "");
    app_->runtime().game_services().ads.clear_house_ad_if(ads::HouseAdKind::Direct);
    ImageRgba a, b;
    ASSERT_EQ(load_png(plain, a), "");
    ASSERT_EQ(load_png(with_ad, b), "");
    // The card's amber frame alone is some 30,000 pixels.
    EXPECT_GT(count(b, amber), count(a, amber) + 20000);
}

// A shown window of the frame's size is drawn into directly (no copy to show it); what the player sees
// there is the same picture the off-screen target of a hidden window gets.
TEST(WindowDirectDrawing, ShownWindowGetsTheSamePictureAsTheOffScreenTarget) {
    // Set here too, since this test does not use the fixture and may be run alone.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const auto dir = std::filesystem::path(::testing::TempDir()) / "window_direct";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Builds the same small city in a new app for each call, so that only the window options
    // differ between pictures. Whether drawing went to the window and the screenshot's message
    // come back through the pointers. If the app cannot be made, it records a failure, leaves both
    // untouched and returns an empty image.
    auto picture = [&](bool hidden, bool keep, bool* direct, std::string* error) {
        WindowAppOptions o;
        o.data_dir = dir / (hidden ? "hidden" : "shown");
        o.assets_dir = find_assets_dir();
        o.hidden = hidden;
        o.keep_last_frame = keep;
        o.fixed_frame_time = true;
        std::string why;
        auto app = WindowApp::create(o, &why);
        ImageRgba img;
        if (!app) {
            ADD_FAILURE() << why;
            return img;
        }
        TestCity city = TestCity::build(app->engine(), {.blocks = 3});
        city.update(1.0f);
        for (int i = 0; i < 3; ++i) app->frame();
        *direct = app->renderer().drawing_to_window();
        const auto file = o.data_dir / "shot.png";
        *error = app->screenshot(file);
        // A refused screenshot is not a failure here: the message goes to the caller, because the
        // last call below expects one.
        if (error->empty()) {
            EXPECT_EQ(load_png(file, img), "");
        }
        app.reset();
        return img;
    };
    // Starts as true so that the first check can pass only if the call really wrote false.
    bool direct = true;
    std::string error;
    const ImageRgba off_screen = picture(true, false, &direct, &error);
    EXPECT_FALSE(direct);
    EXPECT_EQ(error, "");
    const ImageRgba in_window = picture(false, true, &direct, &error);
    EXPECT_TRUE(direct);
    EXPECT_EQ(error, "");
    ASSERT_EQ(in_window.width, off_screen.width);
    ASSERT_EQ(in_window.height, off_screen.height);
    // Two empty pictures would agree in size as well, so the sizes alone prove nothing.
    ASSERT_FALSE(in_window.empty());
    int different = 0;
    for (int y = 0; y < in_window.height; ++y)
        for (int x = 0; x < in_window.width; ++x)
            for (int c = 0; c < 3; ++c)
                different += std::abs(in_window.at(x, y)[c] - off_screen.at(x, y)[c]) > 8;
    // Differences are counted per channel but the limit is taken from the pixels: at 1280 by 720,
    // fewer than 4,608 of 2,764,800 values may be off by more than 8.
    EXPECT_LT(different, in_window.width * in_window.height / 200);

    // Without a kept copy, a frame already shown in the window cannot be written: it says so.
    picture(false, false, &direct, &error);
    EXPECT_NE(error.find("no copy was kept"), std::string::npos) << error;
}

// Writes a small script that waits for the menu, lets three frames pass, takes the picture and
// then checks that the menu is still the active scene, so that taking a picture must not disturb
// the run.
TEST(HarnessScreenshot, WritesThePictureOfTheCurrentFrameWhileTheRunStaysWindowless) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "harness_screenshot";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto png = dir / "menu.png";
    const auto script = dir / "shot.rvs";
    {
        // The enclosing block closes the stream, and so flushes the script to disk, before
        // run_script opens it.
        std::ofstream out(script);
        out << "until scene = MainMenu max 200\nframes 3\nscreenshot \"" << png.string() << "\"\n"
            << "expect scene = MainMenu\n";
    }
    ScriptOptions so;
    so.script = script;
    so.data_dir = dir;
    so.assets_dir = find_assets_dir();
    ASSERT_EQ(run_script(so), 0);
    ImageRgba img;
    ASSERT_EQ(load_png(png, img), "");
    EXPECT_EQ(img.width, 1280);
    EXPECT_EQ(img.height, 720);
}

}  // namespace
}  // namespace rv
