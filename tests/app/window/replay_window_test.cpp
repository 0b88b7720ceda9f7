// A player's run in a real window (display-less driver), recorded: mouse clicks through the menu onto
// the level grid, the level loaded behind the loading bar, the full-screen ad closed with its button,
// the instructions' START and the truck driven with the keys, the window made larger, all pushed into
// SDL's queue as a player's hands would. The game's own command line then plays the file back headless and in a window: both end
// with the truck where the recording left it, to the bit, after as many frames.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "replay/replay_file.hpp"
#include "app/replay_run.hpp"
#include "app/window_app.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/render/window.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/ui_layout.hpp"
#include "frontend/application_manager.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

constexpr int kWidth = 640, kHeight = 360;  // small: the city draws quickly in software

namespace fs = std::filesystem;

// A returning player with levels 1 and 2 open: the menu's CONTINUE leads to the level grid.
fs::path fresh_data_dir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "prefs.json")
        << R"({"format": 1, "values": {"SetUp": {"int": 1}, "CurrentLevel": {"int": 2}}})" << "\n";
    return dir;
}

// The game's whole output (stdout and stderr) and exit status. The paths are the test's own.
std::string run_game(const std::string& args, int* status) {
    const std::string cmd = std::string("'") + RV_ROADVANE_EXE + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "cannot start the game";
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int rc = ::pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string line_starting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

class WindowReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = fs::path(::testing::TempDir()) / ("window_replay_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        app_.reset();
        driver_.reset();
        fs::remove_all(dir_);
    }
    void start_recording() {
        RunDriverOptions d;
        d.record = &recorded_;
        driver_ = std::make_unique<RunDriver>(std::move(d));
        WindowAppOptions o;
        o.data_dir = fresh_data_dir(dir_ / "recorded");
        o.assets_dir = find_assets_dir();
        o.hidden = true;
        o.width = kWidth;
        o.height = kHeight;
        o.driver = driver_.get();  // real frame times, measured
        std::string why;
        app_ = WindowApp::create(o, &why);
        ASSERT_NE(app_, nullptr) << why;
        ASSERT_TRUE(app_->boot());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            float dt = app_->next_frame_time();
            ASSERT_TRUE(driver_->before_frame(app_->engine(), dt));
            app_->frame(dt);
            driver_->after_frame(app_->engine());
        }
    }
    // Runs frames until `done` holds, by the clock: loading on a busy machine takes many frames.
    template <typename F>
    void frames_until(F done, const char* what) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < give_up) ASSERT_NO_FATAL_FAILURE(frames(1));
        ASSERT_TRUE(done()) << "never: " << what;
    }
    void push_mouse(Uint32 type, Vec2 p) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = int(p.x), e.motion.y = int(p.y);
        } else {
            e.button.x = int(p.x), e.button.y = int(p.y), e.button.button = SDL_BUTTON_LEFT, e.button.clicks = 1;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        }
        SDL_PushEvent(&e);
    }
    // A click at a point of the 1280x720 reference screen, as the window shows it now.
    void click(Vec2 reference) {
        Window& w = app_->window();
        click_at(UiLayout(float(w.width()), float(w.height())).to_screen(reference));
    }
    void click_at(Vec2 p) {
        push_mouse(SDL_MOUSEMOTION, p);
        frames(1);
        push_mouse(SDL_MOUSEBUTTONDOWN, p);
        frames(1);
        push_mouse(SDL_MOUSEBUTTONUP, p);
        frames(2);
    }
    void click_button(SceneObject* obj) {
        ASSERT_NE(obj, nullptr);
        const Button* b = obj->get_component<Button>();
        ASSERT_NE(b, nullptr) << obj->path();
        Window& w = app_->window();
        const Rect r = element_screen_rect(*b, float(w.width()), float(w.height()));
        click_at({r.x + r.width / 2, r.y + r.height / 2});
    }
    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    bool ad_showing() {
        const ads::SimulatedAds* sim = game_services(app_->engine()).ads_simulation;
        return sim && sim->house_ad().showing();
    }
    // The run's last line and the file, as the command line's --record would end.
    std::string finish_recording(const fs::path& file) {
        EXPECT_EQ(driver_->finish(app_->engine(), file), 0);
        return run_end_line("replay", driver_->frames_run(), app_->engine());
    }

    fs::path dir_;
    Replay recorded_;
    std::unique_ptr<RunDriver> driver_;
    std::unique_ptr<WindowApp> app_;
};

TEST_F(WindowReplayTest, APlayersRunThroughTheMenuReplaysHeadlessAndInAWindowToTheBit) {
    ASSERT_NO_FATAL_FAILURE(start_recording());
    Engine& e = app_->engine();
    ASSERT_NO_FATAL_FAILURE(frames_until([&] { return e.active_scene()->name() == "MainMenu"; }, "the menu"));
    frames(3);
    using Managers::ApplicationManager;
    using Managers::GameManagerMaster;
    ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_ContinueButton.get()));
    ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_Content->child(0)));
    ASSERT_NO_FATAL_FAILURE(frames_until(
        [&] { return GameManagerMaster::instance && GameManagerMaster::instance->started(); }, "level 1"));
    // The instructions open once the level's set-up has run, which on a slow build is some frames later.
    ASSERT_NO_FATAL_FAILURE(frames_until(
        [&] { return GameManagerMaster::instance->m_InfoPopUp->active_in_hierarchy(); }, "the instructions"));
    // Where an ad had loaded by now (the menu took long, as on a slow build), it shows as the level
    // starts, over the instructions: the player closes it first.
    if (ad_showing()) ASSERT_NO_FATAL_FAILURE(click({640, 522}));  // the ad card's Close button
    ASSERT_FALSE(ad_showing());
    ASSERT_NO_FATAL_FAILURE(click_button(e.find("/HudCanvas/InfoPopUp/Start")));
    ASSERT_FALSE(GameManagerMaster::instance->m_InfoPopUp->active_in_hierarchy());
    key(SDLK_UP, true);
    frames(60);
    key(SDLK_d, true);
    frames(40);
    key(SDLK_d, false);
    // The player makes the window larger: the pop-ups that follow are clicked where the larger window
    // shows them, so a replay must lay its UI out for the same sizes at the same frames.
    app_->window().set_size(960, 540);
    frames(3);
    ASSERT_EQ(app_->window().width(), 960);
    // Pausing shows a full-screen ad once one has loaded (after real time): closed with its Close
    // button, as a player does, then play resumes.
    ads::SimulatedAds* sim = game_services(e).ads_simulation;
    ASSERT_NE(sim, nullptr);
    ASSERT_NO_FATAL_FAILURE(frames_until([&] { return sim->mediation().interstitial_ready; }, "an ad to show"));
    key(SDLK_UP, false);
    key(SDLK_ESCAPE, true);
    frames(2);
    key(SDLK_ESCAPE, false);
    frames(5);
    ASSERT_TRUE(ad_showing());
    ASSERT_NO_FATAL_FAILURE(click({640, 522}));  // the ad card's Close button
    ASSERT_FALSE(ad_showing());
    ASSERT_NO_FATAL_FAILURE(click_button(e.find("/HudCanvas/PausePopUp/Resume")));
    ASSERT_FALSE(GameManagerMaster::instance->m_PausePopUp->active_in_hierarchy());
    // Resume asks for an interstitial too: one still loaded (the other network's) covers the game,
    // which stands still under it until the player closes it.
    frames(2);
    if (ad_showing()) ASSERT_NO_FATAL_FAILURE(click({640, 522}));
    ASSERT_FALSE(ad_showing());
    key(SDLK_UP, true);
    frames(40);
    key(SDLK_UP, false);
    frames(20);
    const fs::path file = dir_ / "run.rvr";
    const std::string recorded = finish_recording(file);

    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* kept : {"\nwindow 640 360 ", "\nwindow 960 540 ", "\ninput button left 1\n", "\ninput key up 1\n",
                             "\nloaded\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << "the recording lacks \"" << kept << "\"";
    // The ad shown is the direct network's or the mediation's, whichever had loaded by then.
    std::smatch closed;
    ASSERT_TRUE(std::regex_search(text, closed, std::regex("\nad-closed (interstitial|direct)\n"))) << text;
    ASSERT_TRUE(std::regex_search(recorded, std::regex("^replay: [0-9]+ frames; the player truck ends at ")))
        << recorded;

    struct Way {
        const char* name;
        const char* flags;
    };
    for (const Way& way : {Way{"headless", "--headless"}, Way{"window", ""}}) {
        SCOPED_TRACE(way.name);
        const fs::path data = fresh_data_dir(dir_ / way.name);
        int status = -1;
        const std::string out = run_game(
            "--data-dir '" + data.string() + "' --replay '" + file.string() + "' " + way.flags, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(line_starting(out, "replay: "), recorded) << out;
        EXPECT_EQ(out.find("the run went otherwise"), std::string::npos) << out;
    }

    // An ad closes by the file's event, not by the click it came from: without them the first ad stays
    // up over the pause pop-up, play never resumes and the truck stands where it was paused.
    const std::string no_close = std::regex_replace(text, std::regex("\nad-closed [a-z]+\n"), "\n");
    const fs::path cut = dir_ / "no_close.rvr";
    std::ofstream(cut) << no_close;
    int status = -1;
    const std::string out = run_game(
        "--data-dir '" + fresh_data_dir(dir_ / "no_close").string() + "' --replay '" + cut.string() + "' --headless",
        &status);
    // The replay tells where it left the recording, and says so in its exit status.
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(line_starting(out, "replay departs from its recording at frame "), "") << out;
    const std::string ended = line_starting(out, "replay: ");
    EXPECT_NE(ended, recorded);
    EXPECT_EQ(ended.substr(0, ended.find(';')), recorded.substr(0, recorded.find(';')));  // as many frames
}

// Two levels, each restarted from its pause pop-up, and back to the menu between them: every reload
// is a fresh start, so the replay keeps to the recording's physics at every second's hash, twice.
TEST_F(WindowReplayTest, ARunWithRestartsAndTwoLevelsReplaysHashByHash) {
    ASSERT_NO_FATAL_FAILURE(start_recording());
    Engine& e = app_->engine();
    using Managers::ApplicationManager;
    using Managers::GameManagerMaster;
    auto close_any_ad = [&] {
        if (ad_showing()) ASSERT_NO_FATAL_FAILURE(click({640, 522}));  // the ad card's Close button
        ASSERT_FALSE(ad_showing());
    };
    auto to_menu = [&] {
        ASSERT_NO_FATAL_FAILURE(frames_until(
            [&] { return e.active_scene()->name() == "MainMenu" && ApplicationManager::instance; }, "the menu"));
        frames(3);
        ASSERT_NO_FATAL_FAILURE(close_any_ad());
    };
    int builds = 0, briefings = 0;  // scenes built, levels started
    Subscription built = e.scene_built.subscribe([&](Scene& s) { builds += s.name() == "MainScene"; });
    auto briefed = [&] {
        ASSERT_NO_FATAL_FAILURE(frames_until(
            [&] {
                GameManagerMaster* g = GameManagerMaster::instance.get();
                return builds > briefings && g && g->started() && g->m_InfoPopUp->active_in_hierarchy();
            },
            "a level's instructions"));
        briefings = builds;
        ASSERT_NO_FATAL_FAILURE(close_any_ad());
        ASSERT_NO_FATAL_FAILURE(click_button(e.find("/HudCanvas/InfoPopUp/Start")));
    };
    auto drive = [&](SDL_Keycode turn) {
        key(SDLK_UP, true);
        frames(70);
        key(turn, true);
        frames(25);
        key(turn, false);
        frames(20);
        key(SDLK_UP, false);
        frames(10);
    };
    auto pause_and_press = [&](const char* button) {
        key(SDLK_ESCAPE, true);
        frames(2);
        key(SDLK_ESCAPE, false);
        frames(5);
        ASSERT_NO_FATAL_FAILURE(close_any_ad());
        ASSERT_TRUE(GameManagerMaster::instance->m_PausePopUp->active_in_hierarchy());
        ASSERT_NO_FATAL_FAILURE(click_button(e.find(std::string("/HudCanvas/PausePopUp/") + button)));
    };
    ASSERT_NO_FATAL_FAILURE(to_menu());
    for (int level : {0, 1}) {
        ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_ContinueButton.get()));
        ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_Content->child(level)));
        ASSERT_NO_FATAL_FAILURE(briefed());
        ASSERT_NO_FATAL_FAILURE(drive(SDLK_d));
        ASSERT_NO_FATAL_FAILURE(pause_and_press("Restart"));
        ASSERT_NO_FATAL_FAILURE(briefed());
        ASSERT_NO_FATAL_FAILURE(drive(SDLK_a));
        if (level == 0) {
            ASSERT_NO_FATAL_FAILURE(pause_and_press("Home"));
            ASSERT_NO_FATAL_FAILURE(to_menu());
        }
    }
    const fs::path file = dir_ / "restarts.rvr";
    const std::string recorded = finish_recording(file);
    const std::optional<Replay> kept = load_replay(file, nullptr);
    ASSERT_TRUE(kept);
    // A hash every second of the run and one at its end.
    double seconds = 0;
    for (const ReplayRun& r : kept->runs) seconds += double(r.frame.dt) * double(r.count);
    EXPECT_GE(kept->hashes.size(), std::size_t(seconds));
    ASSERT_FALSE(kept->hashes.empty());
    EXPECT_EQ(kept->hashes.back().frame + 1, kept->frame_count());
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        int status = -1;
        const std::string out = run_game("--data-dir '" + fresh_data_dir(dir_ / "again").string() + "' --replay '" +
                                             file.string() + "' --headless",
                                         &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(line_starting(out, "replay departs"), "") << out;
        EXPECT_EQ(line_starting(out, "replay: "), recorded) << out;
    }
}

}  // namespace
}  // namespace rv
