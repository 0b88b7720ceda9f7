// A level played in a real window on the display-less driver: mouse clicks on the HUD, the horn and
// back keys through the window's input and the key mapping, and the on-screen driving controls shown
// only while play runs and their canvas is up.
#include <SDL.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window_app.hpp"
#include "engine/log.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"
#include "engine/time.hpp"
#include "vehicle/on_screen_controls.hpp"
#include "services/options_store.hpp"
#include "frontend/application_manager.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_container.hpp"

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
    EXPECT_TRUE(lm().countingTime);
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

TEST_F(GameplayWindowTest, EndOfLevelHidesTheDrivingControls) {
    ASSERT_NO_FATAL_FAILURE(enter_level());
    hud().HideInstructions();
    EXPECT_TRUE(gas_button_drawn());
    lm().LevelFailed();
    EXPECT_FALSE(gas_button_drawn());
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
    EXPECT_EQ(lm().currentLevel, 1);
    frames(5);
    EXPECT_FALSE(e.prefetching(gameplay));  // nothing is read ahead during play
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

}  // namespace
}  // namespace rv
