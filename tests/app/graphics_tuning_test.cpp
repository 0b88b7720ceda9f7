// The graphics presets in the options and the automatic tuning that picks one: frames made slow on
// purpose push the pick down, and a player's own choice is never replaced on a later start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/graphics_tuning.hpp"
#include "engine/atomic_file.hpp"
#include "services/options_store.hpp"

namespace rv {
namespace {

// Frames that take `ms` milliseconds per preset, with one slow frame in fifty.
auto frames_taking(std::map<GraphicsPreset, double> ms) {
    return [ms](GraphicsPreset p) {
        std::vector<double> v(100, ms.at(p));
        v[10] = v[60] = ms.at(p) * 1.5;
        return v;
    };
}

TEST(GraphicsTuning, PicksTheHighestPresetThatHoldsSixtyFramesASecond) {
    using P = GraphicsPreset;
    struct Case {
        const char* what;
        std::map<P, double> ms;
        P expected;
        int measured;  // presets tried, from high down
    };
    const Case cases[] = {
        {"a fast machine", {{P::High, 6}, {P::Medium, 5}, {P::Low, 4}}, P::High, 1},
        {"high made slow", {{P::High, 24}, {P::Medium, 12}, {P::Low, 5}}, P::Medium, 2},
        {"high and medium made slow", {{P::High, 40}, {P::Medium, 20}, {P::Low, 9}}, P::Low, 3},
        {"everything slow", {{P::High, 60}, {P::Medium, 50}, {P::Low, 30}}, P::Low, 3},
        {"just over the budget", {{P::High, 16.9}, {P::Medium, 16.0}, {P::Low, 9}}, P::Medium, 2},
    };
    for (const Case& c : cases) {
        const TuningResult r = tune_graphics_presets(frames_taking(c.ms));
        EXPECT_EQ(r.preset, c.expected) << c.what;
        EXPECT_EQ(int(r.figures.size()), c.measured) << c.what;
        EXPECT_NE(r.message.find(std::string("Graphics set to ") + graphics_preset_name(c.expected)),
                  std::string::npos)
            << r.message;
    }
    // It says why: the preset above the pick and its time.
    const TuningResult r = tune_graphics_presets(frames_taking({{P::High, 24}, {P::Medium, 12}, {P::Low, 5}}));
    EXPECT_NE(r.message.find("high took 24.0 ms"), std::string::npos) << r.message;
    // No frames at all is no proof that a preset holds.
    EXPECT_EQ(tune_graphics_presets([](GraphicsPreset) { return std::vector<double>{}; }).preset, P::Low);
}

TEST(GraphicsTuning, TheFirstStartsPickNeverReplacesAChosenPresetButTheButtonsDoes) {
    TuningResult slow;
    slow.preset = GraphicsPreset::Low;
    GameOptions player;
    player.graphics = "high";  // the player's own choice
    EXPECT_FALSE(apply_tuning(player, slow, false));
    EXPECT_EQ(player.graphics, "high");
    EXPECT_FALSE(player.graphics_tuned);

    GameOptions fresh;
    EXPECT_TRUE(apply_tuning(fresh, slow, false));
    EXPECT_EQ(fresh.graphics, "low");
    EXPECT_TRUE(fresh.graphics_tuned);

    // Asked for from the options screen, the answer is taken.
    EXPECT_TRUE(apply_tuning(player, slow, true));
    EXPECT_EQ(player.graphics, "low");
}

TEST(GraphicsTuning, ThePresetIsSavedInTheOptionsFileAndTheCommandLineWinsForOneRun) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "graphics_options";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        OptionsStore store;
        store.load(dir);
        EXPECT_EQ(store.options().graphics, "");  // the first start: nothing chosen yet
        EXPECT_EQ(preset_for_run(store.options(), ""), GraphicsPreset::Low);
        GameOptions o = store.options();
        o.graphics = "medium";
        store.set_options(o);
    }
    const auto text = read_file(dir / OptionsStore::kFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"graphics\": \"medium\""), std::string::npos) << *text;
    EXPECT_EQ(text->find("graphics_tuned"), std::string::npos) << "a player's choice is not marked as tuned";
    OptionsStore again;
    again.load(dir);
    EXPECT_EQ(again.options().graphics, "medium");
    EXPECT_EQ(preset_for_run(again.options(), ""), GraphicsPreset::Medium);
    EXPECT_EQ(preset_for_run(again.options(), "high"), GraphicsPreset::High);

    // A value the game does not know keeps the default and is reported, not saved back as is.
    bool broken = false;
    const GameOptions bad = GameOptions::from_json(R"({"graphics": "ultra"})", "options.json", &broken);
    EXPECT_FALSE(broken);
    EXPECT_EQ(bad.graphics, "");
}

}  // namespace
}  // namespace rv
