// What a player hears: level 1 played in a window with the keys while SDL's disk driver captures the
// mixed output. The engine's note climbs with the revs and the horn stands out over it.
#include <SDL.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/window_app.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/time.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_container.hpp"
#include "vehicle/engine_revs.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

using Managers::GameManagerMaster;
using Managers::LevelManager;

constexpr int kRate = 48000;
constexpr size_t kWindow = 4096;  // about 85 ms

std::vector<float> read_left_channel(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> stereo;
    float pair[2];
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) stereo.push_back(pair[0]);
    return stereo;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (size_t k = 0; k < len / 2; ++k, t *= w) {
                auto u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Spectrum {
    double centroid_hz = 0;  // of 20 Hz .. 1.5 kHz: scales with the pitch of the engine's loop
    double band_1k_3k = 0;   // energy where the horn's harmonics are and the engine has next to none
    double rms = 0;
};

Spectrum spectrum(const std::vector<float>& s, size_t start) {
    Spectrum out;
    if (start + kWindow > s.size()) return out;
    std::vector<std::complex<double>> a(kWindow);
    double sum2 = 0;
    for (size_t i = 0; i < kWindow; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kWindow - 1));
        a[i] = s[start + i] * hann;
        sum2 += double(s[start + i]) * s[start + i];
    }
    out.rms = std::sqrt(sum2 / kWindow);
    fft(a);
    double weighted = 0, total = 0;
    for (size_t k = 1; k < kWindow / 2; ++k) {
        const double hz = double(k) * kRate / double(kWindow), p = std::norm(a[k]);
        if (hz >= 20 && hz <= 1500) weighted += hz * p, total += p;
        if (hz >= 1000 && hz <= 3000) out.band_1k_3k += p;
    }
    out.centroid_hz = total > 0 ? weighted / total : 0;
    return out;
}

class SoundWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("sound_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        capture_ = dir_ / "out.raw";
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        WindowAppOptions o;
        o.data_dir = dir_;
        o.assets_dir = find_assets_dir();
        o.hidden = true;
        o.fixed_frame_time = true;
        o.width = 480;
        o.height = 270;
        std::string why;
        app_ = WindowApp::create(o, &why);
        ASSERT_NE(app_, nullptr) << why;
        ASSERT_TRUE(app_->boot());
        for (int i = 0; i < 40 && app_->engine().active_scene()->name() != "MainMenu"; ++i) frame();
    }
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        set_time_scale(1);
    }
    // Frames at the pace of the sound card, so the capture and the game's clock stay side by side. A
    // full-screen ad that comes up is closed at once: this test is about the level's sound.
    void frame() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
        if (ads::SimulatedAds* sim = game_services(app_->engine()).ads_simulation; sim && sim->house_ad().showing())
            sim->close_house_ad();
        app_->frame();
        std::this_thread::sleep_until(until);
    }
    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    // Stereo frames the disk driver has written so far.
    size_t captured() const {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(capture_, ec);
        return ec ? 0 : size_t(bytes / (2 * sizeof(float)));
    }

    std::filesystem::path dir_, capture_;
    std::unique_ptr<WindowApp> app_;
};

TEST_F(SoundWindowTest, TheEngineNoteClimbsWithTheRevsAndTheHornIsHeardOverIt) {
    app_->engine().prefs().set_int("SelectedLevel", 1);
    GameContainer::Instance()->LoadGamePlay();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(GameManagerMaster::instance && GameManagerMaster::instance->started()) &&
           std::chrono::steady_clock::now() < give_up)
        frame();
    ASSERT_NE(GameManagerMaster::instance.get(), nullptr);
    GameManagerMaster::instance->HideInstructions();
    auto* truck = LevelManager::instance->player()->get_component<VehicleController>();
    ASSERT_NE(truck, nullptr);

    struct Moment {
        size_t at;  // stereo frames captured when the frame ran
        float revs;
    };
    std::vector<Moment> moments;
    auto sample = [&] {
        moments.push_back({captured(), engine_note(truck->speed(), truck->throttle, truck->top_speed).revs});
    };
    for (int i = 0; i < 60; ++i) frame(), sample();  // idling
    key(SDLK_UP, true);
    for (int i = 0; i < 360; ++i) frame(), sample();
    key(SDLK_UP, false);
    for (int i = 0; i < 30; ++i) frame();
    const size_t before_horn = captured();
    key(SDLK_h, true);
    frame();
    key(SDLK_h, false);
    const size_t horn_at = captured();
    for (int i = 0; i < 50; ++i) frame();
    app_.reset();  // closes the capture

    const std::vector<float> s = read_left_channel(capture_);
    ASSERT_GT(s.size(), size_t(5 * kRate)) << "the disk driver captured too little";
    // What a frame asked for is heard from the next buffer on, after the mixer's short glide.
    constexpr size_t kLatency = 1536;
    double low_sum = 0, high_sum = 0;
    int low_n = 0, high_n = 0;
    std::vector<double> xs, ys;
    for (const Moment& m : moments) {
        const Spectrum sp = spectrum(s, m.at + kLatency);
        if (sp.rms == 0) continue;
        EXPECT_GT(sp.rms, 0.005) << "the engine is silent at capture frame " << m.at;
        xs.push_back(m.revs), ys.push_back(sp.centroid_hz);
        if (m.revs < 0.3f) low_sum += sp.centroid_hz, ++low_n;
        if (m.revs > 0.7f) high_sum += sp.centroid_hz, ++high_n;
    }
    ASSERT_GT(low_n, 10);
    ASSERT_GT(high_n, 10) << "the truck never reached the top of a gear";
    EXPECT_GT(high_sum / high_n, 1.4 * (low_sum / low_n)) << "high revs " << high_sum / high_n << " Hz, low "
                                                           << low_sum / low_n << " Hz";
    // Over the whole drive, through the gear changes, the note goes up and down with the revs.
    const double mx = std::accumulate(xs.begin(), xs.end(), 0.0) / double(xs.size());
    const double my = std::accumulate(ys.begin(), ys.end(), 0.0) / double(ys.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx), syy += (ys[i] - my) * (ys[i] - my);
    EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.7);

    const Spectrum engine_only = spectrum(s, before_horn - kWindow);
    Spectrum horn = spectrum(s, horn_at + kLatency);
    EXPECT_GT(horn.band_1k_3k, 20 * engine_only.band_1k_3k);
    EXPECT_GT(horn.rms, 1.5 * engine_only.rms) << "horn " << horn.rms << ", engine " << engine_only.rms;
}

}  // namespace
}  // namespace rv
