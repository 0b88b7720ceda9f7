// A level played in a real window on the display-less driver: mouse clicks on the HUD, the horn and
// back keys through the window's input and the key mapping, and the on-screen driving controls shown
// only while play runs and their canvas is up; every way of steering right turns the truck to the right
// of the drawn picture.
#include <SDL.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/audio_bridge.hpp"
#include "app/window_app.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/audio/null_audio_device.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/render/image.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/time.hpp"
#include "vehicle/on_screen_controls.hpp"
#include "services/options_store.hpp"
#include "vehicle/on_screen_controls.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/input/synthetic_events.hpp"
#include "services/options_store.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "vehicle/vehicle_settings.hpp"
#include "engine/ui/ui_components.hpp"
#include "frontend/application_manager.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_container.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

using Managers::GameManagerMaster;
using Managers::LevelManager;

constexpr int kWidth = 640, kHeight = 360;
constexpr float kScale = kWidth / 1280.0f;  // window pixels per reference pixel

class GameplayWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The hidden window never has the focus, which would keep a controller's motion from the game.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("gameplay_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        set_trace_observer([this](std::string_view t) { traces_.emplace_back(t); });
        WindowAppOptions o;
        o.data_dir = dir_;
        o.assets_dir = find_assets_dir();
        o.hidden = true;
        o.fixed_frame_time = true;
        o.width = kWidth;  // small: the city draws quickly in software; the HUD scales with the window
        o.height = kHeight;
        std::string why;
        app_ = WindowApp::create(o, &why);
        ASSERT_NE(app_, nullptr) << why;
        ASSERT_TRUE(app_->boot());
        for (int i = 0; i < 40 && app_->engine().active_scene()->name() != "MainMenu"; ++i) app_->frame();
    }
    // Level 1, as the restart button loads it.
    void enter_level() {
        app_->engine().prefs().set_int("SelectedLevel", 1);
        GameContainer::Instance()->LoadGamePlay();
        ASSERT_NO_FATAL_FAILURE(run_until_hud_started());
    }
    // The level is prepared on a loading thread: on a busy machine that takes many frames, so wait by
    // the clock rather than by a frame count.
    void run_until_hud_started() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(GameManagerMaster::instance && GameManagerMaster::instance->started()) &&
               std::chrono::steady_clock::now() < give_up)
            app_->frame();
        ASSERT_NE(GameManagerMaster::instance.get(), nullptr);
        ASSERT_NE(LevelManager::instance.get(), nullptr);
    }
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        set_trace_observer({});
        set_time_scale(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app_->frame();
    }
    void click(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x, e.motion.y = y;
        SDL_PushEvent(&e);
        frames(1);
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event b{};
            b.type = type;
            b.button.x = x, b.button.y = y, b.button.button = SDL_BUTTON_LEFT, b.button.clicks = 1;
            b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            SDL_PushEvent(&b);
            frames(1);
        }
        frames(1);
    }
    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
        frames(1);
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (auto& t : traces_) n += t.rfind(prefix, 0) == 0;
        return n;
    }
    // Whether the GAS button of the on-screen controls is in the picture: its green face at its centre.
    bool gas_button_drawn() {
        app_->keep_next_frame();
        frames(1);
        const auto file = dir_ / "frame.png";
        EXPECT_EQ(app_->screenshot(file), "");
        ImageRgba img;
        EXPECT_EQ(load_png(file, img), "");
        const Rect g = OnScreenControls::kGas;
        const auto px = img.at(int((g.x + g.width / 2) * kScale), int((g.y + g.height * 0.25f) * kScale));
        return px[1] > px[0] + 40 && px[1] > px[2] + 40;
    }
    void mouse(int x, int y, int button_state) {  // button_state -1: only moves
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x, e.motion.y = y;
        SDL_PushEvent(&e);
        if (button_state < 0) return;
        SDL_Event b{};
        b.type = button_state ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.x = x, b.button.y = y, b.button.button = SDL_BUTTON_LEFT, b.button.clicks = 1;
        b.button.state = button_state ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&b);
    }
    ImageRgba picture(const std::string& name) {
        app_->keep_next_frame();
        frames(1);
        const auto file = dir_ / (name + ".png");
        EXPECT_EQ(app_->screenshot(file), "");
        ImageRgba img;
        EXPECT_EQ(load_png(file, img), "");
        return img;
    }
    // The mean column of the marker's magenta in the picture, -1 when none shows.
    static float marker_column(const ImageRgba& img) {
        double sum = 0;
        long n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const auto px = img.at(x, y);
                if (px[0] > px[1] + 70 && px[2] > px[1] + 70) sum += x, ++n;
            }
        return n > 20 ? float(sum / double(n)) : -1.0f;
    }
    void window_event(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&e);
        frames(1);
    }
    ads::SimulatedAds& sim() { return *game_services(app_->engine()).ads_simulation; }
    bool ad_showing() { return sim().house_ad().showing(); }
    // An ad that has loaded by now may cover the level's start; this test wants the level in play.
    void start_play() {
        if (ad_showing()) sim().close_house_ad();
        frames(1);
        hud().HideInstructions();
        frames(1);
        ASSERT_FALSE(ad_showing());
    }
    // Frames until one of the networks has an interstitial to show (they fill after real time).
    bool direct_ad_loaded() {
        for (const auto& a : sim().direct().ads())
            if (a->loaded && !a->disposed) return true;
        return false;
    }
    void wait_for_an_ad() {
        for (int i = 0; i < 600 && !(sim().mediation().interstitial_ready || direct_ad_loaded()); ++i) frames(1);
        ASSERT_TRUE(sim().mediation().interstitial_ready || direct_ad_loaded());
    }
    // Whether the sound service is told to play the truck's engine (the silent device keeps it).
    bool engine_heard() {
        auto* bridge = dynamic_cast<AudioBridge*>(app_->engine().services().audio);
        auto* device = bridge ? dynamic_cast<NullAudioDevice*>(&bridge->device()) : nullptr;
        EXPECT_NE(device, nullptr);
        return device && device->engine_running();
    }
    GameManagerMaster& hud() { return *GameManagerMaster::instance.get(); }
    LevelManager& lm() { return *LevelManager::instance.get(); }

    std::filesystem::path dir_;
    std::unique_ptr<WindowApp> app_;
    std::vector<std::string> traces_;
};

TEST_F(GameplayWindowTest, MouseStartsTheLevelAndKeysHonkAndPause) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    ASSERT_TRUE(hud().m_InfoPopUp->active_in_hierarchy());
    EXPECT_FALSE(gas_button_drawn());             // nothing to drive while the instructions are up
    click(int(640 * kScale), int(490 * kScale));  // START, centred on the instructions pop-up
    EXPECT_FALSE(hud().m_InfoPopUp->active_in_hierarchy());
    EXPECT_TRUE(lm().counting_time());
    EXPECT_EQ(time_scale(), 1);
    EXPECT_TRUE(gas_button_drawn());

    frames(10);  // the click (0.12 s) has finished
    traces_.clear();
    key(SDLK_h, true);
    key(SDLK_h, false);
    EXPECT_EQ(count("audio.play horn 2"), 1);

    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy());
    EXPECT_EQ(time_scale(), 0);
    EXPECT_FALSE(gas_button_drawn());
}

// The picture decides which way is right: a marker placed on the truck's right is drawn on the right
// half of the screen, and holding right through each of a player's ways of steering turns the nose
// towards it, so the marker comes round towards the middle of the picture.
TEST_F(GameplayWindowTest, SteeringRightTurnsTheTruckToTheRightOfThePicture) {
    SyntheticEvents pad;
    struct Way {
        const char* name;
        int scheme;                  // the on-screen controls shown
        std::function<void(bool)> hold;  // true: start holding right; false: let go
    } ways[] = {
        {"right arrow key", 0, [&](bool on) { key(SDLK_RIGHT, on); }},
        {"controller stick", 0,
         [&](bool on) {
             pad.controller_axis(SDL_CONTROLLER_AXIS_LEFTX, on ? 1.0f : 0.0f);
             frames(1);
         }},
        {"on-screen arrow", 0,
         [&](bool on) {
             const Rect r = OnScreenControls::kRight;
             mouse(int((r.x + r.width / 2) * kScale), int((r.y + r.height / 2) * kScale), on);
             frames(1);
         }},
        {"on-screen wheel", 2,
         [&](bool on) {
             const Vec2 c = OnScreenControls::kWheelCentre * kScale;
             const float reach = OnScreenControls::kWheelRadius * 0.9f * kScale;
             if (on) {
                 mouse(int(c.x), int(c.y), 1);
                 frames(1);
                 mouse(int(c.x + reach), int(c.y), -1);  // dragged clockwise
             } else {
                 mouse(int(c.x + reach), int(c.y), 0);
             }
             frames(1);
         }},
    };
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (!first) {  // each way in a game of its own, from the menu
            pad.unplug_controller();
            TearDown();
            SetUp();
        }
        first = false;
        if (std::string(way.name) == "controller stick") {
            ASSERT_TRUE(pad.plug_controller()) << "SDL makes no virtual controller here";
            frames(2);  // the game opens it as the hot-plug event comes in
        }
        ASSERT_NO_FATAL_FAILURE(enter_level());
        // A full-screen ad that had loaded by now shows as the level starts: closed as a player would.
        if (ads::SimulatedAds* sim = game_services(app_->engine()).ads_simulation; sim && sim->house_ad().showing())
            sim->close_house_ad();
        hud().HideInstructions();
        ASSERT_TRUE(VehicleSettings::instance);
        VehicleSettings::instance->mobile_controller = way.scheme;
        SceneObject* truck_obj = lm().player();
        ASSERT_NE(truck_obj, nullptr);
        // Roll forward a little so the camera sits square behind the truck.
        key(SDLK_UP, true);
        frames(40);
        key(SDLK_UP, false);
        frames(40);
        const Vec3 at = truck_obj->transform().position(), fwd = truck_obj->transform().forward();
        const Vec3 right = right_of_heading(fwd);
        SceneObject& marker = app_->engine().create_object("Marker");
        marker.transform().set_position(at + fwd * 16.0f + right * 7.0f + Vec3(0, 2.5f, 0));
        auto* mr = marker.add_component<MeshRenderer>();
        mr->size = {2, 5, 2};
        mr->color = {1, 0, 1, 1};
        const float before = marker_column(picture(std::string(way.name) + "_before"));
        ASSERT_GT(before, kWidth * 0.5f) << "the truck's right is drawn on the right of the picture";

        key(SDLK_UP, true);
        way.hold(true);
        frames(50);
        way.hold(false);
        key(SDLK_UP, false);
        const Vec3 fwd_after = truck_obj->transform().forward();
        EXPECT_GT(glm::dot(fwd_after, right), 0.05f) << "the nose turned towards the marker";
        const float after = marker_column(picture(std::string(way.name) + "_after"));
        if (after >= 0) EXPECT_LT(after, before) << "the marker came round towards the middle";
    }
    pad.unplug_controller();
}

TEST_F(GameplayWindowTest, AnInterstitialOnResumeHoldsTheClockAndTheTruckUntilItIsClosed) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    ASSERT_NO_FATAL_FAILURE(start_play());
    ASSERT_NO_FATAL_FAILURE(wait_for_an_ad());
    key(SDLK_ESCAPE, true);
    key(SDLK_ESCAPE, false);
    ASSERT_TRUE(hud().m_PausePopUp->active_in_hierarchy());
    if (ad_showing()) click(int(640 * kScale), int(522 * kScale));  // the ad card's Close button
    ASSERT_FALSE(ad_showing());
    ASSERT_NO_FATAL_FAILURE(wait_for_an_ad());

    traces_.clear();
    key(SDLK_UP, true);  // held through the ad: the truck must not take it
    hud().Resume();
    EXPECT_TRUE(ad_showing());
    EXPECT_EQ(time_scale(), 1);  // the game's own pause switch is the game's: the cover is the phone's
    frames(2);
    EXPECT_TRUE(app_->engine().suspended());
    EXPECT_EQ(count("ads.mediation.pause true"), 1);
    EXPECT_FALSE(engine_heard()) << "the engine hums on under the ad";
    const float clock = lm().remaining_time();
    const Vec3 truck = lm().player()->transform().position();
    frames(90);
    EXPECT_EQ(lm().remaining_time(), clock);
    EXPECT_EQ(lm().player()->transform().position(), truck);
    EXPECT_TRUE(ad_showing());

    click(int(640 * kScale), int(522 * kScale));
    EXPECT_FALSE(ad_showing());
    EXPECT_EQ(count("ads.mediation.pause false"), 1);
    frames(30);
    EXPECT_FALSE(app_->engine().suspended());
    EXPECT_LT(lm().remaining_time(), clock - 0.4f);
    EXPECT_NE(lm().player()->transform().position(), truck);
    EXPECT_TRUE(engine_heard());
    key(SDLK_UP, false);
}

TEST_F(GameplayWindowTest, WithAdsSwitchedOffNothingCoversTheGame) {
    GameOptions o = app_->options().options();
    o.ads = false;
    app_->options().set_options(o);
    ASSERT_NO_FATAL_FAILURE(enter_level());
    ASSERT_NO_FATAL_FAILURE(start_play());
    traces_.clear();
    for (int round = 0; round < 3; ++round) {
        frames(120);  // more than a load takes
        key(SDLK_ESCAPE, true);
        key(SDLK_ESCAPE, false);
        EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy());
        EXPECT_FALSE(ad_showing());
        hud().Resume();
        frames(1);
        EXPECT_FALSE(ad_showing());
    }
    EXPECT_EQ(count("ads.mediation.show_interstitial"), 3 * 2) << "the game still asks, as it always does";
    EXPECT_EQ(count("ads.mediation.ready? true"), 0);
    EXPECT_FALSE(direct_ad_loaded());
}

TEST_F(GameplayWindowTest, LosingFocusOrBeingMinimisedInPlayOpensThePausePopUp) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    // Before play starts, under the instructions, the game is already paused: nothing more opens.
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(hud().m_PausePopUp->active_in_hierarchy());
    ASSERT_NO_FATAL_FAILURE(start_play());
    traces_.clear();
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy());
    EXPECT_EQ(time_scale(), 0);
    EXPECT_EQ(count("audio.play click 2"), 1);  // as the pause button does
    EXPECT_EQ(count("ads.mediation.pause true"), 1);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy()) << "the player resumes by choice";
    if (ad_showing()) sim().close_house_ad();
    frames(1);
    hud().Resume();
    frames(1);
    if (ad_showing()) sim().close_house_ad();
    frames(2);
    ASSERT_EQ(time_scale(), 1);

    window_event(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy());
    EXPECT_EQ(time_scale(), 0);
}

// Down and up both waiting in SDL's queue when a frame starts: the frame still sees the press.
TEST_F(GameplayWindowTest, PressesShorterThanAFrameAreNotLost) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    if (ad_showing()) sim().close_house_ad();
    const int x = int(640 * kScale), y = int(490 * kScale);  // START
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = x, m.motion.y = y;
    SDL_PushEvent(&m);
    frames(1);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.type = type;
        b.button.x = x, b.button.y = y, b.button.button = SDL_BUTTON_LEFT, b.button.clicks = 1;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&b);
    }
    frames(2);
    EXPECT_FALSE(hud().m_InfoPopUp->active_in_hierarchy()) << "the click on START was lost";
    ASSERT_EQ(time_scale(), 1);

    traces_.clear();
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    frames(2);
    EXPECT_TRUE(hud().m_PausePopUp->active_in_hierarchy()) << "the back key's tap was lost";
    EXPECT_EQ(count("audio.play click 2"), 1) << "one tap, one pause";
}

TEST_F(GameplayWindowTest, EndOfLevelHidesTheDrivingControls) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    hud().HideInstructions();
    EXPECT_TRUE(gas_button_drawn());
    lm().LevelFailed();
    EXPECT_FALSE(gas_button_drawn());
}

// Driving with the keys or a controller, the on-screen controls step aside; the mouse (or a touch,
// which SDL also reports as the mouse) reaching for them brings them back, and a press on them works.
TEST_F(GameplayWindowTest, TheDrivingControlsStepAsideForKeysAndAControllerAndComeBackForTheMouse) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    if (ads::SimulatedAds* sim = game_services(app_->engine()).ads_simulation; sim && sim->house_ad().showing())
        sim->close_house_ad();
    hud().HideInstructions();
    EXPECT_TRUE(gas_button_drawn());
    key(SDLK_UP, true);
    EXPECT_FALSE(gas_button_drawn()) << "a driving key puts them aside";
    key(SDLK_UP, false);
    frames(5);
    EXPECT_FALSE(gas_button_drawn()) << "they stay aside while the keys drive";
    key(SDLK_h, true);  // the horn is not driving: nothing changes
    key(SDLK_h, false);
    EXPECT_FALSE(gas_button_drawn());
    const Rect g = OnScreenControls::kGas;
    const int gx = int((g.x + g.width / 2) * kScale), gy = int((g.y + g.height / 2) * kScale);
    mouse(gx, gy, -1);
    frames(1);
    EXPECT_TRUE(gas_button_drawn()) << "the mouse brings them back";
    key(SDLK_LEFT, true);
    key(SDLK_LEFT, false);
    EXPECT_FALSE(gas_button_drawn());
    mouse(gx, gy, 1);  // a touch: there and down at once, on a control that was aside
    frames(30);
    EXPECT_TRUE(gas_button_drawn());
    EXPECT_GT(lm().player()->get_component<VehicleController>()->throttle, 0.5f) << "and the GAS button drives";
    mouse(gx, gy, 0);
    frames(2);

    SyntheticEvents pad;
    ASSERT_TRUE(pad.plug_controller());
    frames(2);
    pad.controller_axis(SDL_CONTROLLER_AXIS_LEFTX, -1.0f);
    frames(2);
    EXPECT_FALSE(gas_button_drawn()) << "a controller's stick puts them aside";
    pad.controller_axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0f);
    frames(1);
    pad.unplug_controller();
}

TEST_F(GameplayWindowTest, MenuReadsTheGameplaySceneAheadAndTheLevelGridTakesIt) {
    Engine& e = app_->engine();
    const int gameplay = e.build_index_of("MainScene");
    frames(2);
    EXPECT_TRUE(e.prefetching(gameplay));
    Managers::ApplicationManager::instance->LevelSelected(1);
    EXPECT_FALSE(e.prefetching(gameplay));  // the level's load took it
    ASSERT_NO_FATAL_FAILURE(run_until_hud_started());
    EXPECT_EQ(e.active_scene()->name(), "MainScene");
    EXPECT_EQ(lm().current_level(), 1);
    frames(5);
    EXPECT_FALSE(e.prefetching(gameplay));  // nothing is read ahead during play
}

// Level 3's HUD (with its fragile-cargo bar) in a 4:3 and a tall window: the pause button, the minimap
// and the cargo bar are whole inside the picture and drawn where their anchors put them, and the map
// leaves the cargo bar uncovered.
TEST_F(GameplayWindowTest, HudStaysWholeInNarrowAndTallWindows) {
    app_->engine().prefs().set_int("SelectedLevel", 3);
    GameContainer::Instance()->LoadGamePlay();
    ASSERT_NO_FATAL_FAILURE(run_until_hud_started());
    hud().HideInstructions();
    hud().RateLater();
    SceneObject* pause = app_->engine().find("/HudCanvas/PauseButton");
    SceneObject* map = app_->engine().find("/HudExtras/Minimap");
    SceneObject* fill = app_->engine().find("/Levels/L3/CargoBar/Fill");
    ASSERT_TRUE(pause && map && fill);
    for (const auto size : {std::pair{800, 600}, std::pair{480, 800}}) {
        const int w = size.first, h = size.second;  // plain names: the lambda below captures them
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        app_->window().set_size(w, h);
        frames(4);
        app_->keep_next_frame();
        frames(1);
        const auto file = dir_ / "hud.png";
        ASSERT_EQ(app_->screenshot(file), "");
        ImageRgba img;
        ASSERT_EQ(load_png(file, img), "");
        ASSERT_EQ(img.width, w);
        auto screen = [&](SceneObject* o) {
            return element_screen_rect(*o->get_component<UiElement>(), float(w), float(h));
        };
        const Rect p = screen(pause), m = screen(map), f = screen(fill);
        for (const Rect& r : {p, m, f}) {
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, float(w));
            EXPECT_LE(r.y + r.height, float(h));
        }
        EXPECT_GT(p.x, w * 0.75f) << "the pause button is not in the top-right corner";
        EXPECT_GE(f.y, m.y + m.height) << "the minimap covers the cargo bar";
        auto at = [&](const Rect& r) { return img.at(int(r.x + r.width / 2), int(r.y + r.height / 2)); };
        const auto* orange = at(p);
        EXPECT_TRUE(orange[0] > 200 && orange[1] > 90 && orange[1] < 190 && orange[2] < 90)
            << int(orange[0]) << "," << int(orange[1]) << "," << int(orange[2]);
        const auto* green = at(f);
        EXPECT_TRUE(green[1] > 170 && green[0] < 130 && green[2] < 140)
            << int(green[0]) << "," << int(green[1]) << "," << int(green[2]);
    }
}

// A render scale below 1 draws the 3D view smaller and scales it up, but the UI is drawn at the window's
// own size: the picture is the window's size and the pause button's edge is one pixel sharp.
TEST_F(GameplayWindowTest, RenderScaleLeavesTheHudSharp) {
    GameOptions o = app_->options().options();
    o.render_scale = 0.5f;
    app_->options().set_options(o);
    ASSERT_NO_FATAL_FAILURE(enter_level());
    hud().HideInstructions();
    frames(3);
    app_->keep_next_frame();
    frames(1);
    const auto file = dir_ / "scaled.png";
    ASSERT_EQ(app_->screenshot(file), "");
    ImageRgba img;
    ASSERT_EQ(load_png(file, img), "");
    ASSERT_EQ(img.width, kWidth);
    ASSERT_EQ(img.height, kHeight);
    EXPECT_LT(app_->renderer().frame_width(), kWidth);  // the 3D view itself was drawn smaller
    const Rect p = element_screen_rect(*app_->engine().find("/HudCanvas/PauseButton")->get_component<UiElement>(),
                                       float(kWidth), float(kHeight));
    const int y = int(p.y + p.height / 2), x = int(std::ceil(p.x));
    auto orange = [](const uint8_t* px) { return px[0] > 200 && px[1] > 100 && px[1] < 180 && px[2] < 80; };
    EXPECT_TRUE(orange(img.at(x + 1, y))) << "the button's edge is smeared";
    EXPECT_TRUE(orange(img.at(x + 4, y)));
    EXPECT_FALSE(orange(img.at(x - 2, y)));
}

// The city's meshes are built once per run: later visits to a level, with the menu between, hold as
// many components, meshes and materials as the first (a load that uploaded the city again, or left the
// last level's objects behind, would show here long before a soak's memory curve does).
TEST_F(GameplayWindowTest, LaterLevelVisitsHoldNoMoreThanTheFirst) {
    struct Held {
        size_t level_components, menu_components;
        Renderer::Resources level_gl, menu_gl;
    };
    auto visit = [&](Held* h) {
        ASSERT_NO_FATAL_FAILURE(enter_level());
        frames(30);
        h->level_components = app_->engine().live_component_count();
        h->level_gl = app_->renderer().resources();
        GameContainer::Instance()->LoadMenu();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app_->engine().active_scene()->name() != "MainMenu" && std::chrono::steady_clock::now() < give_up)
            frames(1);
        ASSERT_EQ(app_->engine().active_scene()->name(), "MainMenu");
        frames(30);
        h->menu_components = app_->engine().live_component_count();
        h->menu_gl = app_->renderer().resources();
    };
    Held first{}, later{};
    ASSERT_NO_FATAL_FAILURE(visit(&first));
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(visit(&later));
    EXPECT_GT(first.level_gl.meshes, 100u);  // the city is drawn
    EXPECT_EQ(later.level_components, first.level_components);
    EXPECT_EQ(later.menu_components, first.menu_components);
    EXPECT_EQ(later.level_gl.meshes, first.level_gl.meshes);
    EXPECT_EQ(later.menu_gl.meshes, first.menu_gl.meshes);
    EXPECT_EQ(later.level_gl.textures, first.level_gl.textures);
    EXPECT_EQ(later.level_gl.materials, first.level_gl.materials);
}

// The window lets the city's drawn vertices go once they are uploaded: a second window in the same
// process (a test, a replay) must still draw the city, not stand-in boxes.
TEST_F(GameplayWindowTest, ASecondWindowInTheProcessDrawsTheCityAgain) {
    std::vector<std::string> missing;
    set_log_sink([&](LogLevel, std::string_view m) {
        if (m.find("no mesh named") != std::string_view::npos) missing.emplace_back(m);
    });
    ASSERT_NO_FATAL_FAILURE(enter_level());
    frames(5);
    WindowAppOptions o;
    o.data_dir = dir_;
    o.assets_dir = find_assets_dir();
    o.hidden = true;
    o.fixed_frame_time = true;
    o.width = kWidth;
    o.height = kHeight;
    app_.reset();
    std::string why;
    app_ = WindowApp::create(o, &why);
    ASSERT_NE(app_, nullptr) << why;
    ASSERT_TRUE(app_->boot());
    for (int i = 0; i < 40 && app_->engine().active_scene()->name() != "MainMenu"; ++i) app_->frame();
    ASSERT_NO_FATAL_FAILURE(enter_level());
    frames(5);
    set_log_sink({});
    EXPECT_TRUE(missing.empty()) << missing.front();
    EXPECT_GT(app_->renderer().resources().meshes, 100u);
}

}  // namespace
}  // namespace rv
