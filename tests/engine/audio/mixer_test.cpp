/*
 * Drives the mixer directly, without a device or a thread, and measures what comes out. Time
 * passes for the mixer only as frames are pulled, so a pull whose result is dropped serves as a
 * wait for a glide or fade. One-shots are tested with constant clips, whose sums can be worked out
 * by hand. The engine loop is tested with a sine, its pitch read from zero crossings and its
 * loudness from the mean square.
 */
#include "engine/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/audio_device.hpp"

namespace rv {
namespace {

constexpr int kRate = 48000;

std::shared_ptr<const std::vector<float>> constant(float value, size_t count) {
    return std::make_shared<const std::vector<float>>(count, value);
}

// The mixer writes interleaved left and right samples, hence two floats per frame.
std::vector<float> pull(Mixer& mixer, int frames) {
    std::vector<float> out(size_t(frames) * 2);
    mixer.mix(out.data(), frames);
    return out;
}

// One second of sound, so a whole number of hertz fits whole cycles and the loop joins without a
// step. From rpm 0 to 1 the playback rate goes from 1 to 2 and the gain from 0.25 to 0.5.
ClipData sine_loop(double hz) {
    ClipData clip;
    clip.name = "engine";
    clip.loop = true;
    clip.rpm_pitch[0] = 1, clip.rpm_pitch[1] = 2;
    clip.rpm_volume[0] = 0.25, clip.rpm_volume[1] = 0.5;
    std::vector<float> s(kRate);
    for (int i = 0; i < kRate; ++i) s[i] = float(std::sin(2 * M_PI * hz * i / kRate));
    clip.samples = std::make_shared<const std::vector<float>>(std::move(s));
    clip.sample_rate = kRate;
    return clip;
}

int crossings(const std::vector<float>& stereo) {
    int n = 0;
    // Compares left samples alone, two floats apart. A sine changes sign twice per cycle, so the
    // count is twice the frequency times the seconds.
    for (size_t i = 2; i < stereo.size(); i += 2) n += (stereo[i - 2] < 0) != (stereo[i] < 0);
    return n;
}

// The mean square, not its root: a gain of g changes the result by g * g, which is why the tests
// below compare with squared gains.
double energy(const std::vector<float>& stereo) {
    double e = 0;
    for (float v : stereo) e += double(v) * v;
    return e / double(stereo.size());
}

TEST(Mixer, SumsVoicesIntoBothChannels) {
    Mixer mixer(kRate);
    mixer.play(constant(0.1f, 1000), 1.0f);
    mixer.play(constant(0.4f, 1000), 0.5f);
    auto out = pull(mixer, 64);
    // 0.1 * 1 + 0.4 * 0.5 = 0.3, low enough for the limiter to leave the sum alone.
    for (float v : out) EXPECT_NEAR(v, 0.3f, 1e-6);
}

TEST(Mixer, NoSampleLeavesTheUnitRangeHoweverManyLoudVoices) {
    Mixer mixer(kRate);
    for (int i = 0; i < 40; ++i) mixer.play(constant(i % 2 ? 1.0f : -0.9f, 4000), 1.0f);
    for (int i = 0; i < 40; ++i) mixer.play(constant(1.0f, 4000), 1.0f);
    // 80 clips were requested, and the mixer stops at its voice limit.
    EXPECT_EQ(mixer.active_voices(), Mixer::kMaxVoices);
    for (float v : pull(mixer, 512)) {
        EXPECT_LE(v, 1.0f);
        EXPECT_GE(v, -1.0f);
    }
}

TEST(Mixer, SoftLimiterIsIdentityBelowTheKneeAndBoundedAbove) {
    for (float x : {0.0f, 0.25f, -0.5f, 0.79f}) EXPECT_EQ(Mixer::soft_limit(x), x);
    float previous = 0.8f;
    // Steps up from just over the knee at 0.8 to nearly 50. The output may flatten out but must
    // not fall, and negative input must mirror positive.
    for (float x = 0.81f; x < 50.0f; x *= 1.3f) {
        float y = Mixer::soft_limit(x);
        EXPECT_GT(y, 0.8f);
        EXPECT_LE(y, 1.0f);
        EXPECT_GE(y, previous);
        EXPECT_EQ(Mixer::soft_limit(-x), -y);
        previous = y;
    }
    EXPECT_EQ(Mixer::soft_limit(NAN), 0.0f);
}

TEST(Mixer, MasterVolumeScalesTheOutput) {
    struct Case {
        // Master volumes outside 0 to 1 are clamped: 2 acts like 1, and -1 like 0.
        float master, expected;
    } cases[] = {{1.0f, 0.4f}, {0.5f, 0.2f}, {0.0f, 0.0f}, {2.0f, 0.4f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        Mixer mixer(kRate);
        mixer.set_master_volume(c.master);
        mixer.play(constant(0.4f, 100), 1.0f);
        EXPECT_NEAR(pull(mixer, 1)[0], c.expected, 1e-6) << c.master;
    }
}

TEST(Mixer, VoiceEndsWithItsClip) {
    Mixer mixer(kRate);
    mixer.play(constant(0.5f, 100), 1.0f);
    auto out = pull(mixer, 150);
    // Frame 99 is the last of the 100-sample clip and frame 100 the first after it; the factor 2
    // picks the left channel.
    EXPECT_NEAR(out[2 * 99], 0.5f, 1e-6);
    EXPECT_EQ(out[2 * 100], 0.0f);
    EXPECT_EQ(mixer.active_voices(), 0);
}

TEST(Mixer, SilentOrEmptyRequestsAddNoVoice) {
    Mixer mixer(kRate);
    // No samples, an empty clip, a gain of zero and a NaN gain must each be turned away without
    // taking up a voice.
    mixer.play(nullptr, 1.0f);
    mixer.play(constant(0.5f, 0), 1.0f);
    mixer.play(constant(0.5f, 10), 0.0f);
    mixer.play(constant(0.5f, 10), NAN);
    EXPECT_EQ(mixer.active_voices(), 0);
}

TEST(Mixer, EngineLoopFollowsRpmAndFadesWhenStopped) {
    // The mixer is given the clip's address. Declared before the mixer, the clip is destroyed
    // after it.
    ClipData clip = sine_loop(100);
    Mixer mixer(kRate);
    mixer.set_engine_clip(&clip);
    EXPECT_EQ(energy(pull(mixer, kRate / 10)), 0.0) << "silent until started";

    mixer.set_engine_running(true);
    mixer.set_engine_rpm(0.0f);
    pull(mixer, kRate / 5);  // let the glide settle
    auto idle = pull(mixer, kRate / 2);
    mixer.set_engine_rpm(1.0f);
    pull(mixer, kRate / 5);
    auto revving = pull(mixer, kRate / 2);

    EXPECT_NEAR(crossings(idle), 100, 3);  // 100 Hz for half a second, rate 1
    EXPECT_NEAR(crossings(revving), 200, 3);
    // Doubling the gain multiplies the energy by (0.5 / 0.25)² = 4.
    EXPECT_NEAR(energy(revving) / energy(idle), 4.0, 0.2);  // gain 0.25 -> 0.5

    mixer.set_engine_running(false);
    // Stopping fades the loop out instead of cutting it, so half a second passes before silence is
    // expected.
    pull(mixer, kRate / 2);
    EXPECT_LT(energy(pull(mixer, kRate / 10)), 1e-9);
}

TEST(Mixer, ACoastingEngineIsQuieterThanOneUnderFullThrottle) {
    ClipData clip = sine_loop(100);
    Mixer mixer(kRate);
    mixer.set_engine_clip(&clip);
    mixer.set_engine_running(true);
    mixer.set_engine_rpm(0.5f);
    // The rpm stays at 0.5 throughout, so the load is all that differs between the two
    // measurements.
    mixer.set_engine_load(1.0f);
    pull(mixer, kRate / 5);
    auto pulling = pull(mixer, kRate / 2);
    mixer.set_engine_load(0.0f);
    pull(mixer, kRate / 5);
    auto coasting = pull(mixer, kRate / 2);
    EXPECT_NEAR(crossings(coasting), crossings(pulling), 3) << "the load leaves the pitch alone";
    const double level = Mixer::kCoastLevel;
    EXPECT_NEAR(energy(coasting) / energy(pulling), level * level, 0.03);
}

TEST(Mixer, TheEngineStepsBackWhileAOneShotPlays) {
    ClipData clip = sine_loop(100);
    Mixer mixer(kRate);
    mixer.set_engine_clip(&clip);
    mixer.set_engine_running(true);
    mixer.set_engine_rpm(1.0f);
    pull(mixer, kRate / 5);
    const double alone = energy(pull(mixer, kRate / 10));
    mixer.play(constant(1e-6f, kRate), 1.0f);  // a second-long one-shot, too quiet to count itself
    // The duck glides in for 0.2 s and is then measured for 0.1 s, well within the one-shot's
    // single second.
    pull(mixer, kRate / 5);
    const double ducked = energy(pull(mixer, kRate / 10));
    EXPECT_NEAR(ducked / alone, Mixer::kEngineDuck * Mixer::kEngineDuck, 0.02);
    pull(mixer, kRate);  // the one-shot has ended
    // The engine glides back to its full level before the last measurement.
    pull(mixer, kRate / 5);
    EXPECT_NEAR(energy(pull(mixer, kRate / 10)) / alone, 1.0, 0.02);
}

TEST(Mixer, TheMasterVolumeScalesTheEngineToo) {
    ClipData clip = sine_loop(100);
    Mixer mixer(kRate);
    mixer.set_engine_clip(&clip);
    mixer.set_engine_running(true);
    pull(mixer, kRate / 5);
    const double full = energy(pull(mixer, kRate / 10));
    mixer.set_master_volume(0.5f);
    // Half the volume is a quarter of the energy. There is no settling pull after the change, so
    // the master volume has to act at once.
    EXPECT_NEAR(energy(pull(mixer, kRate / 10)) / full, 0.25, 0.01);
    mixer.set_master_volume(0.0f);
    EXPECT_EQ(energy(pull(mixer, kRate / 10)), 0.0);
}

TEST(Mixer, EngineWithoutAClipIsSilent) {
    Mixer mixer(kRate);
    // A clip whose samples were not rendered, as opposed to no clip at all.
    ClipData no_samples;
    mixer.set_engine_clip(&no_samples);
    mixer.set_engine_running(true);
    mixer.set_engine_rpm(1.0f);
    EXPECT_EQ(energy(pull(mixer, 256)), 0.0);
}

TEST(OneShotGain, SevenIsFullAndNothingIsLouder) {
    struct Case {
        // The gain is the scale divided by 7 and held between 0 and 1: 2 gives 2/7, 14 would give
        // 2 and is cut to 1, and negative or NaN scales give 0.
        float scale, gain;
    } cases[] = {{2.0f, 2.0f / 7.0f}, {7.0f, 1.0f}, {14.0f, 1.0f}, {0.0f, 0.0f}, {-3.0f, 0.0f}, {NAN, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(one_shot_gain(c.scale), c.gain) << c.scale;
}

}  // namespace
}  // namespace rv
