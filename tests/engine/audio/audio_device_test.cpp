/*
 * Checks the audio devices from the silent one up to a real SDL output. The null device is tried
 * directly for its bookkeeping of clips, gains and engine state, then through open_audio_device,
 * both when silence is asked for and when SDL offers no usable output. The last test lets SDL
 * write the mixed sound to a file and reads it back. SDL picks its driver from environment
 * variables, so they are set before the device is opened and cleared afterwards.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio/null_audio_device.hpp"
#include "engine/audio/sdl_audio_device.hpp"
#include "log_capture.hpp"

namespace rv {
namespace {

ClipBank shipped_lengths() {
    ClipBank bank;
    // A rate of 0 loads the clips' lengths without rendering samples, which is all a silent device
    // needs.
    bank.load_directory(RV_AUDIO_ASSETS, 0);
    return bank;
}

TEST(NullAudioDevice, KnowsClipLengthsAndPlaysSilently) {
    NullAudioDevice audio(shipped_lengths());
    EXPECT_NEAR(audio.clip_length("horn"), 0.8, 0.1);
    EXPECT_GT(audio.clip_length("win"), 0.5);
    // An unknown clip has length 0 and is no error to ask about.
    EXPECT_EQ(audio.clip_length("nothing"), 0.0);
    EXPECT_TRUE(audio.has_clip("click"));
    EXPECT_EQ(audio.backend_name(), "null");

    test::LogCapture log;
    audio.play_one_shot("horn", 2.0f);
    audio.play_one_shot("win", 7.0f);
    EXPECT_TRUE(log.traces.empty());  // the engine's SoundSource writes the trace, not the device
    EXPECT_EQ(audio.one_shots_played(), 2);
    EXPECT_EQ(audio.last_clip(), "win");
    // The gain of the last one-shot: a scale of 7 is full volume, while the horn's 2 before it
    // would be 2/7.
    EXPECT_FLOAT_EQ(audio.last_gain(), 1.0f);
    EXPECT_TRUE(log.warnings.empty());
}

TEST(NullAudioDevice, UnknownClipIsWarnedOncePerName) {
    NullAudioDevice audio(shipped_lengths());
    test::LogCapture log;
    audio.play_one_shot("trumpet", 2.0f);
    audio.play_one_shot("trumpet", 2.0f);
    audio.play_one_shot("tuba", 0.5f);
    // Three requests but two names, so the second "trumpet" adds no warning.
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_NE(log.warnings[0].find("\"trumpet\""), std::string::npos);
    // Requests for unknown clips do not count as played.
    EXPECT_EQ(audio.one_shots_played(), 0);
}

TEST(NullAudioDevice, KeepsVolumeAndEngineState) {
    NullAudioDevice audio;
    audio.set_master_volume(0.25f);
    EXPECT_FLOAT_EQ(audio.master_volume(), 0.25f);
    // Volumes above 1 are held at 1.
    audio.set_master_volume(3.0f);
    EXPECT_FLOAT_EQ(audio.master_volume(), 1.0f);
    // NaN passes through ordinary comparisons unnoticed, so it needs handling of its own; the
    // volume must still be 1 afterwards.
    audio.set_master_volume(NAN);
    EXPECT_FLOAT_EQ(audio.master_volume(), 1.0f);
    audio.set_engine_running(true);
    // The engine speed is a fraction from 0 to 1, so 1.5 is held at 1.
    audio.set_engine_rpm(1.5f);
    EXPECT_TRUE(audio.engine_running());
    EXPECT_FLOAT_EQ(audio.engine_rpm(), 1.0f);
    audio.set_paused(true);
    EXPECT_TRUE(audio.paused());
}

TEST(OpenAudioDevice, SilentModeNeedsNoSoundOutput) {
    test::LogCapture log;
    auto audio = open_audio_device(RV_AUDIO_ASSETS, true);
    EXPECT_EQ(audio->backend_name(), "null");
    EXPECT_NEAR(audio->clip_length("horn"), 0.8, 0.1);
    EXPECT_TRUE(log.warnings.empty());
}

TEST(OpenAudioDevice, DummyDriverFallsBackToSilenceWithOneWarning) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::LogCapture log;
    auto audio = open_audio_device(RV_AUDIO_ASSETS, false);
    // Cleared as soon as the device is open, so that later tests do not inherit the dummy driver.
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(audio->backend_name(), "null");
    ASSERT_EQ(log.warnings.size(), 1u);
    // rfind with position 0 matches at the start of the text alone, which makes this a prefix
    // test.
    EXPECT_EQ(log.warnings[0].rfind("audio: no sound output", 0), 0u) << log.warnings[0];
    EXPECT_NEAR(audio->clip_length("horn"), 0.8, 0.1);
    audio->play_one_shot("horn", 2.0f);
    // Playing a known clip on the fallback device must not warn again.
    EXPECT_EQ(log.warnings.size(), 1u);
}

// SDL's disk driver is a real output device that writes the mixed stream to a file, so the whole
// path from play_one_shot through the audio thread can be heard back.
TEST(SdlAudioDevice, MixesOnTheAudioThreadIntoTheDevice) {
    // Builds running their suites side by side each write a file of their own.
    auto out = std::filesystem::path(testing::TempDir()) / ("sdl_disk_audio_" + std::to_string(::getpid()) + ".raw");
    // Samples left by an earlier run must not be taken for this one's output.
    std::filesystem::remove(out);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    {
        // The log and the device live in this block so that the device is gone before the file is
        // read. The log is declared first and therefore outlives the device.
        test::LogCapture log;
        auto audio = open_audio_device(RV_AUDIO_ASSETS, false);
        ASSERT_EQ(audio->backend_name(), "disk") << (log.warnings.empty() ? "" : log.warnings[0]);
        audio->play_one_shot("horn", 7.0f);
        audio->set_engine_running(true);
        audio->set_engine_rpm(0.5f);
        // The audio thread writes as it is scheduled: a loaded machine gets there later.
        std::error_code ec;
        // At most 100 waits of 50 ms, 5 seconds in all.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::filesystem::file_size(out, ec) >= 4000 * sizeof(float)) break;
        }
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");

    std::ifstream file(out, std::ios::binary);
    std::vector<float> samples;
    // Read one float at a time; an incomplete one at the end of the file fails the read and is
    // left out.
    float v;
    while (file.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    ASSERT_GT(samples.size(), 2000u);
    float peak = 0;
    for (float s : samples) {
        // NaN fails this comparison too, and ASSERT stops at the first bad sample instead of
        // reporting thousands.
        ASSERT_LE(std::fabs(s), 1.0f);
        peak = std::max(peak, std::fabs(s));
    }
    // A file full of silence would pass all the checks above.
    EXPECT_GT(peak, 0.1f);
}

}  // namespace
}  // namespace rv
