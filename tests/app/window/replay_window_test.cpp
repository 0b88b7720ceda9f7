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
#include "services/ads/simulated_ads.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/render/window.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/ui_layout.hpp"
#include "frontend/application_manager.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_service_set.hpp"
#include "vehicle/vehicle_controller.hpp"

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
    void start_recording(bool fixed_frames = false, int draw_every = 1) {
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
        o.fixed_frame_time = fixed_frames;
        o.draw_every = draw_every;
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
    // Where an ad has loaded (after real time; a slow build's menu takes long), it covers the game:
    // the player closes it first.
    void close_any_ad() {
        if (ad_showing()) {
            ASSERT_NO_FATAL_FAILURE(click({640, 522}));  // the ad card's Close button
        }
        ASSERT_FALSE(ad_showing());
    }
    // From the menu into level 1 by the grid, as a returning player goes, and its instructions closed.
    void start_level_one() {
        Engine& e = app_->engine();
        using Managers::ApplicationManager;
        using Managers::GameManagerMaster;
        ASSERT_NO_FATAL_FAILURE(frames_until([&] { return e.active_scene()->name() == "MainMenu"; }, "the menu"));
        frames(3);
        ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_ContinueButton.get()));
        ASSERT_NO_FATAL_FAILURE(click_button(ApplicationManager::instance->m_Content->child(0)));
        ASSERT_NO_FATAL_FAILURE(frames_until(
            [&] { return GameManagerMaster::instance && GameManagerMaster::instance->started(); }, "level 1"));
        // The instructions open once the level's set-up has run, which on a slow build is some frames later.
        ASSERT_NO_FATAL_FAILURE(frames_until(
            [&] { return GameManagerMaster::instance->m_InfoPopUp->active_in_hierarchy(); }, "the instructions"));
        ASSERT_NO_FATAL_FAILURE(close_any_ad());
        ASSERT_NO_FATAL_FAILURE(click_button(e.find("/HudCanvas/InfoPopUp/Start")));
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
    ASSERT_NO_FATAL_FAILURE(start_level_one());
    using Managers::GameManagerMaster;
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
    ASSERT_NO_FATAL_FAILURE(close_any_ad());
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

// A player who only has the keyboard: the arrow keys, R when stuck. Each frame it looks along the
// route line ahead of the truck and holds or lets go of keys, as a person watching the screen would;
// nothing else reaches the truck.
class KeyDriver {
  public:
    // The keys to hold this frame for the truck at `at` heading `fwd`, `kmh`, with the route `route`.
    void decide(Vec3 at, Vec3 fwd, float kmh, const std::vector<Vec3>& route, float dt) {
        fwd.y = 0;
        fwd = glm::normalize(fwd);
        const Vec3 right = right_of_heading(fwd);
        auto bearing = [&](float ahead) {
            const Vec3 d = point_along(at, route, ahead) - at;
            return std::atan2(glm::dot(d, right), glm::dot(d, fwd));
        };
        const float near = bearing(6.0f + kmh * 0.2f), far = bearing(22.0f + kmh * 0.3f);
        want[kRight] = near > 0.05f;
        want[kLeft] = near < -0.05f;
        const float target = std::abs(far) > 0.6f || std::abs(near) > 0.35f ? 14.0f : 32.0f;
        want[kUp] = kmh < target - 1.0f;
        want[kDown] = kmh > target + 6.0f;
        // Stuck: pushing and not moving for three seconds.
        stuck_ = want[kUp] && std::abs(kmh) < 1.0f ? stuck_ + dt : 0.0f;
        want[kReset] = stuck_ > 3.0f;
        if (want[kReset]) stuck_ = 0;
    }
    static constexpr int kUp = 0, kDown = 1, kLeft = 2, kRight = 3, kReset = 4;
    static constexpr SDL_Keycode kKeys[] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_r};
    bool want[5] = {};
    bool held[5] = {};

  private:
    // The point `ahead` metres on along the route from where the truck is nearest to it.
    static Vec3 point_along(Vec3 at, const std::vector<Vec3>& route, float ahead) {
        if (route.size() < 2) return at + Vec3(0, 0, 1);
        size_t seg = 0;
        float best = 1e9f, t_best = 0;
        for (size_t i = 1; i < route.size(); ++i) {
            const Vec3 a = route[i - 1], ab = route[i] - a;
            const float len2 = std::max(glm::dot(ab, ab), 1e-4f);
            const float t = std::clamp(glm::dot(at - a, ab) / len2, 0.0f, 1.0f);
            const float d = glm::length(a + ab * t - at);
            if (d < best) best = d, seg = i, t_best = t;
        }
        Vec3 p = route[seg - 1] + (route[seg] - route[seg - 1]) * t_best;
        for (size_t i = seg; i < route.size(); ++i) {
            const float left = glm::length(route[i] - p);
            if (left >= ahead) return p + (route[i] - p) / left * ahead;
            ahead -= left;
            p = route[i];
        }
        return route.back();
    }
    float stuck_ = 0;
};

// Level 1 won by key events alone, pushed into SDL's queue frame by frame as the route line shows the
// way (no autopilot, no script controls), recorded, and the recording replayed by the game's command
// line to the same outcome line in the same frame.
TEST_F(WindowReplayTest, AWinOfLevelOneByKeysAloneReplaysToTheSameOutcome) {
    ASSERT_NO_FATAL_FAILURE(start_recording(/*fixed_frames=*/true, /*draw_every=*/8));
    using Managers::GameManagerMaster;
    using Managers::LevelManager;
    ASSERT_NO_FATAL_FAILURE(start_level_one());
    LevelManager& lm = *LevelManager::instance.get();
    ASSERT_EQ(lm.current_level(), 1);
    SceneObject* truck = lm.player();
    ASSERT_NE(truck, nullptr);
    NavAgent* guide = truck->find_child("Navigator") ? truck->find_child("Navigator")->get_component<NavAgent>() : nullptr;
    ASSERT_NE(guide, nullptr);
    VehicleController* vc = truck->get_component<VehicleController>();

    ::testing::internal::CaptureStdout();
    KeyDriver driver;
    const int limit = 60 * 200;
    int f = 0;
    for (; f < limit && !GameManagerMaster::instance->m_SuccessPopUp->active_in_hierarchy() &&
           !GameManagerMaster::instance->m_FailPopUp->active_in_hierarchy();
         ++f) {
        if (ad_showing()) {  // an ad over play (none is asked for while driving, but a player closes it)
            ASSERT_NO_FATAL_FAILURE(click({640, 522}));
            continue;
        }
        if (lm.counting_time()) driver.decide(truck->transform().position(), truck->transform().forward(), vc->speed(),
                                          guide->corners, 1.0f / 60);
        else
            std::fill(std::begin(driver.want), std::end(driver.want), false);
        for (int k = 0; k < 5; ++k)
            if (driver.want[k] != driver.held[k]) {
                key(KeyDriver::kKeys[k], driver.want[k]);
                driver.held[k] = driver.want[k];
            }
        ASSERT_NO_FATAL_FAILURE(frames(1));
        ASSERT_TRUE(vc->scripted == false) << "nothing but the keys drives";
    }
    frames(2);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(GameManagerMaster::instance->m_SuccessPopUp->active_in_hierarchy())
        << "level 1 not won by the keys after " << f << " frames; the truck at " << truck->transform().position().x
        << " " << truck->transform().position().z << "\n" << printed;
    const std::string outcome = line_starting(printed, "level 1: the success pop-up opened at frame ");
    ASSERT_NE(outcome, "") << printed;
    const fs::path file = dir_ / "keys.rvr";
    const std::string recorded = finish_recording(file);

    const fs::path data = fresh_data_dir(dir_ / "replayed");
    int status = -1;
    const std::string out = run_game("--data-dir '" + data.string() + "' --replay '" + file.string() + "' --headless", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(line_starting(out, "level 1: "), outcome) << out;
    EXPECT_EQ(line_starting(out, "replay: "), recorded) << out;
}

// Two levels, each restarted from its pause pop-up, and back to the menu between them: every reload
// is a fresh start, so the replay keeps to the recording's physics at every second's hash, twice.
TEST_F(WindowReplayTest, ARunWithRestartsAndTwoLevelsReplaysHashByHash) {
    ASSERT_NO_FATAL_FAILURE(start_recording());
    Engine& e = app_->engine();
    using Managers::ApplicationManager;
    using Managers::GameManagerMaster;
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
        // An ad that fills just then covers the game and takes the key, as it would a player's: close
        // it and press again, as a player would.
        for (int tries = 0; tries < 3 && !GameManagerMaster::instance->m_PausePopUp->active_in_hierarchy(); ++tries) {
            key(SDLK_ESCAPE, true);
            frames(2);
            key(SDLK_ESCAPE, false);
            frames(5);
            ASSERT_NO_FATAL_FAILURE(close_any_ad());
        }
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
