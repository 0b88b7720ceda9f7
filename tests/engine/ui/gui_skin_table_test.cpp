// The GUI's skins by name: what a skin file sets, the default for what it leaves out, and one line
// per bad entry naming the file and the place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.hpp"
#include "engine/ui/gui_skin_table.hpp"

namespace rv {
namespace {

struct SkinTableTest : ::testing::Test {
    void SetUp() override {
        set_log_sink([this](LogLevel, std::string_view m) { lines.emplace_back(m); });
    }
    void TearDown() override { set_log_sink({}); }
    std::vector<std::string> lines;
    GuiSkinTable table;
};

TEST_F(SkinTableTest, ASkinChangesOnlyWhatItNamesAndUnknownNamesDrawWithTheDefault) {
    ASSERT_TRUE(table.parse(R"({"skins": {"prompt": {"box_background": [0.1, 0.2, 0.3], "button_text_size": 30}}})",
                            "skins.json"));
    const GuiSkin defaults;
    const GuiSkin& s = table.get("prompt");
    EXPECT_EQ(s.box_background, (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(s.button.text.size, 30);
    EXPECT_EQ(s.label_text.size, defaults.label_text.size);
    EXPECT_EQ(&table.get(""), &table.get("nothing"));
    table.get("nothing");
    EXPECT_EQ(lines, std::vector<std::string>{"GUI: no skin named \"nothing\"; drawing with the default"});
}

TEST_F(SkinTableTest, EachBadEntryIsOneLineWithTheFileAndThePlace) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {R"({"skins": {"a": {"box_border": [2, 0, 0]}}})",
         "skins.json: skins.a.box_border: expected a colour [r, g, b] or [r, g, b, a] of numbers from 0 to 1, got [2,0,0]"},
        {R"({"skins": {"a": {"label_text_size": -4}}})",
         "skins.json: skins.a.label_text_size: expected a text size above 0 and at most 200, got -4"},
        {R"({"skins": {"a": {"shine": 1}}})", "skins.json: skins.a.shine: not a skin setting"},
        {R"({"skins": {"a": 3}})", "skins.json: skins.a: expected an object of skin settings"},
        {R"({"skin": {}})", "skins.json: expected an object with \"skins\": {NAME: {...}}"},
        {R"({"skins": )", "skins.json: not valid JSON; the GUI draws with its default skin"},
    };
    for (const Case& c : cases) {
        lines.clear();
        GuiSkinTable t;
        EXPECT_FALSE(t.parse(c.text, "skins.json"));
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.text;
    }
}

TEST_F(SkinTableTest, TheGamesSkinFileReadsCleanly) {
    ASSERT_TRUE(table.load(ROADVANE_SOURCE_ASSETS "/gui_skins.json"));
    EXPECT_TRUE(table.has("prompt"));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace rv

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace rv {
namespace {

// Every file the game reads goes through the one safe reader: a FIFO in the skins' place (which an
// ordinary open would wait on for ever) is refused with its line and the default look serves.
TEST_F(SkinTableTest, AFifoInTheSkinsPlaceIsRefusedWithoutWaiting) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("skins-fifo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "gui_skins.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(table.load(fifo));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("is not a regular file"), std::string::npos) << lines[0];
    EXPECT_TRUE(table.load(dir / "missing.json")) << "no file at all is the default look, silently";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rv
