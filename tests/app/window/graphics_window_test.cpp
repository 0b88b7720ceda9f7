// The graphics presets in the window: the first start tunes and saves its pick, a player's saved
// choice is kept, --graphics holds for one run without being saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/runtime.hpp"
#include "app/window_app.hpp"
#include "engine/atomic_file.hpp"
#include "services/options_store.hpp"

namespace rv {
namespace {

class GraphicsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("graphics_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::unique_ptr<WindowApp> open(const std::string& graphics = {}) {
        WindowAppOptions o;
        o.data_dir = dir_;
        o.assets_dir = find_assets_dir();
        o.hidden = true;
        o.fixed_frame_time = true;
        o.tune_on_first_start = true;
        o.tuning_seconds = 0.2;
        o.graphics = graphics;
        std::string why;
        auto app = WindowApp::create(o, &why);
        EXPECT_NE(app, nullptr) << why;
        return app;
    }
    void save(const std::string& options_json) {
        ASSERT_EQ(write_file_atomic(dir_ / OptionsStore::kFileName, options_json), "");
    }
    std::filesystem::path dir_;
};

TEST_F(GraphicsWindow, TheFirstStartTunesSavesThePickAndSaysWhy) {
    auto app = open();
    ASSERT_TRUE(app);
    const GameOptions& o = app->options().options();
    ASSERT_TRUE(parse_graphics_preset(o.graphics)) << "nothing saved: \"" << o.graphics << "\"";
    EXPECT_TRUE(o.graphics_tuned);
    EXPECT_EQ(graphics_preset_name(app->graphics_preset()), o.graphics);
    EXPECT_NE(app->options().tuning_message.find("Graphics set to " + o.graphics), std::string::npos)
        << app->options().tuning_message;
    // The game itself still boots and draws after the tuning's own engine has come and gone.
    ASSERT_TRUE(app->boot());
    for (int i = 0; i < 10; ++i) app->frame();
    EXPECT_FALSE(app->quit());
}

TEST_F(GraphicsWindow, APlayersSavedChoiceIsNeverTunedAgain) {
    save(R"({"graphics": "medium"})");
    auto app = open();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->options().options().graphics, "medium");
    EXPECT_FALSE(app->options().options().graphics_tuned);
    EXPECT_EQ(app->graphics_preset(), GraphicsPreset::Medium);
    EXPECT_EQ(app->options().tuning_message, "");
}

TEST_F(GraphicsWindow, TheCommandLinesPresetHoldsForOneRunWithoutBeingSaved) {
    save(R"({"graphics": "low"})");
    auto app = open("high");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->graphics_preset(), GraphicsPreset::High);
    EXPECT_EQ(app->options().options().graphics, "low");
    // Another option changed on the options screen does not bring the saved preset back mid-run.
    GameOptions o = app->options().options();
    o.master_volume = 0.5f;
    app->options().set_options(o);
    EXPECT_EQ(app->graphics_preset(), GraphicsPreset::High);
}

}  // namespace
}  // namespace rv
