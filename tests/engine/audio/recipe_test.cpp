/*
 * Follows sound recipes from JSON text to rendered samples. The shipped folder is loaded through
 * ClipBank and its clips are measured, then broken recipes are written to a temporary folder to
 * check the warning each one gives. The synth tests skip the bank: parse_ok turns a recipe text
 * into a SoundRecipe, render_recipe turns that into samples, and small helpers measure level, peak
 * and zero crossings over a range of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/audio/clip_bank.hpp"
#include "engine/audio/sound_recipe.hpp"
#include "engine/audio/synth.hpp"
#include "log_capture.hpp"

namespace rv {
namespace {

constexpr int kRate = 48000;

// Covers the samples from "from" up to but not including "to", which is cut to the clip's end. An
// empty range gives 0 instead of dividing by zero.
double rms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

// Each sample is compared with the one before it, starting inside the range, so a crossing on the
// border at "from" is not counted.
int zero_crossings(const std::vector<float>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < std::min(to, s.size()); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// A recipe that does not parse fails the test with the parser's message, and an empty recipe is
// returned so that the caller can carry on.
SoundRecipe parse_ok(const std::string& json) {
    std::string error;
    auto recipe = parse_sound_recipe(json, "test", "test.json", &error);
    EXPECT_TRUE(recipe) << error;
    return recipe.value_or(SoundRecipe{});
}

TEST(ShippedRecipes, EveryClipParsesAndRendersAudibleAtItsLength) {
    test::LogCapture log;
    ClipBank bank;
    EXPECT_EQ(bank.load_directory(RV_AUDIO_ASSETS, kRate), 6);
    EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
    // Names come back in alphabetical order, and a clip added to the folder changes both this list
    // and the count above.
    EXPECT_EQ(bank.names(), (std::vector<std::string>{"click", "cue", "engine", "fail", "horn", "win"}));

    for (const auto& name : bank.names()) {
        SCOPED_TRACE(name);
        const ClipData* clip = bank.find(name);
        // A clip can be known by its length without having samples, so both are checked before
        // they are used.
        ASSERT_TRUE(clip && clip->samples);
        const auto& s = *clip->samples;
        EXPECT_EQ(int(s.size()), clip_sample_count(clip->length, kRate));
        EXPECT_GT(rms(s), 0.02);
        EXPECT_LE(peak(s), 1.0f);
    }
    EXPECT_LT(bank.length("click"), 0.15);
    EXPECT_NEAR(bank.length("horn"), 0.8, 0.1);
    EXPECT_TRUE(bank.find("engine")->loop);
    EXPECT_FALSE(bank.find("horn")->loop);
    // The engine's pitch must rise with its rpm.
    EXPECT_LT(bank.find("engine")->rpm_pitch[0], bank.find("engine")->rpm_pitch[1]);
}

TEST(ShippedRecipes, OneShotsEndInSilenceAndTheLoopWrapsWithoutAStep) {
    ClipBank bank;
    bank.load_directory(RV_AUDIO_ASSETS, kRate);
    // The engine is left out because it loops: it has to join its own start, not fade to silence.
    for (const char* name : {"click", "horn", "win", "fail", "cue"}) {
        const auto& s = *bank.find(name)->samples;
        EXPECT_LT(std::fabs(s.back()), 1e-3) << name;
    }
    const auto& loop = *bank.find("engine")->samples;
    float largest_step = 0;
    for (size_t i = 1; i < loop.size(); ++i)
        largest_step = std::max(largest_step, std::fabs(loop[i] - loop[i - 1]));
    // The jump from the last sample back to the first may be no larger than the largest step
    // within the loop, so the limit follows the sound itself and needs no fixed number.
    EXPECT_LE(std::fabs(loop.front() - loop.back()), largest_step);
}

TEST(NoteFrequency, ReadsNoteNames) {
    // Equal temperament tuned to A4 = 440 Hz. C#5 lies four semitones higher: 440 * 2^(4/12) =
    // 554.365. Octave numbers change at C, which is why C#5 lies above A4 and not below A5 by name
    // alone.
    struct Case {
        const char* note;
        double hz;
    } cases[] = {{"A4", 440.0},    {"C4", 261.626}, {"C#5", 554.365},
                 {"Eb3", 155.563}, {"A0", 27.5},    {"Bb3", 233.082}};
    for (const auto& c : cases) {
        auto f = note_frequency(c.note);
        ASSERT_TRUE(f) << c.note;
        EXPECT_NEAR(*f, c.hz, 0.01) << c.note;
    }
    // Rejected are an unknown letter, a missing octave, a lower-case letter, an octave of two
    // digits, an empty name and a double sharp.
    for (const char* bad : {"H4", "A", "a4", "A#", "A10", "", "C##4"})
        EXPECT_FALSE(note_frequency(bad)) << bad;
}

// Each bad recipe is reported on one line naming the file, the JSON path and the problem.
TEST(BadRecipe, GivesOneLineAndTheClipIsLeftOut) {
    // Each layer is rendered over the whole clip: a file of many 30-second layers took minutes.
    std::string many_layers = R"({"duration": 30, "layers": [{"wave": "sine"})";
    // 32 more layers after the first make 33, one over the limit.
    for (int i = 1; i < 33; ++i) many_layers += R"(, {"wave": "sine"})";
    many_layers += "]}";
    // The place is the JSON path expected right after the file name, and the problem is a piece of
    // text expected anywhere in the line. The last case points into many_layers, so that string
    // must be finished before this table and left unchanged while it is in use.
    struct Case {
        const char* json;
        const char* place;
        const char* problem;
    } cases[] = {
        {R"({"duration": 0.5, "layers": [{"wave": "sawtooth"}]})", "/layers/0/wave",
         "unknown value \"sawtooth\""},
        {R"({"duration": -1, "layers": [{"wave": "sine"}]})", "/duration", "out of range"},
        {R"({"layers": [{"wave": "sine"}]})", "/duration", "missing"},
        {R"({"duration": 0.5, "layers": []})", "/layers", "non-empty array"},
        {R"({"duration": 0.5, "layers": [{"freq": 440}]})", "/layers/0/wave", "missing"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine", "freq": "Q9"}]})", "/layers/0/freq",
         "not a note name"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine", "envelope": {"atack": 0.1}}]})",
         "/layers/0/envelope/atack", "unknown field"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine"}, {"wave": "sine", "gain": "loud"}]})",
         "/layers/1/gain", "expected a number, got string"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine", "filter": {"type": "lowpass"}}]})",
         "/layers/0/filter/cutoff", "missing"},
        {R"({"duration": 0.5, "rpm": {"pitch": [1, 2]}, "layers": [{"wave": "sine"}]})", "/rpm",
         "only a loop"},
        {R"({"duration": 0.5, "loop": true, "rpm": {"pitch": [1]}, "layers": [{"wave": "sine"}]})",
         "/rpm/pitch", "two numbers"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine", "start": 0.7}]})", "/layers/0/start",
         "after the clip"},
        {R"({"duration": 0.5, "layers": [{"wave": "sine"}])", "", "not valid JSON"},
        {R"([1, 2])", "/", "expected an object, got array"},
        {many_layers.c_str(), "/layers", "33 layers, more than the 32"},
    };
    auto dir = std::filesystem::path(testing::TempDir()) / "bad_recipes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Each case starts from an empty folder, so that what an earlier case wrote cannot add
        // clips or warnings.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the bank reads it.
        std::ofstream(dir / "broken.json") << c.json;
        // A sound recipe beside the broken one shows that one bad file does not stop the rest of
        // the folder from loading.
        std::ofstream(dir / "good.json") << R"({"duration": 0.1, "layers": [{"wave": "sine"}]})";

        test::LogCapture log;
        ClipBank bank;
        EXPECT_EQ(bank.load_directory(dir, kRate), 1);
        ASSERT_EQ(log.warnings.size(), 1u);
        const std::string& line = log.warnings[0];
        // The line must begin with the file's path, a colon and the place. For text that is not
        // valid JSON the place is empty, so just the path and colon are checked.
        EXPECT_EQ(line.rfind((dir / "broken.json").string() + ": " + c.place, 0), 0u) << line;
        EXPECT_NE(line.find(c.problem), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_FALSE(bank.find("broken"));
        EXPECT_EQ(bank.length("broken"), 0.0);
        EXPECT_TRUE(bank.find("good"));
    }
}

TEST(SoundFolder, MissingFolderIsOneWarning) {
    test::LogCapture log;
    ClipBank bank;
    // A missing folder yields no clips and a warning, not an exception.
    EXPECT_EQ(bank.load_directory("/nonexistent/sounds", kRate), 0);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("/nonexistent/sounds"), std::string::npos);
}

TEST(ClipBankWithoutRate, KeepsLengthsButRendersNothing) {
    ClipBank bank;
    bank.load_directory(RV_AUDIO_ASSETS, 0);
    ASSERT_TRUE(bank.find("horn"));
    // With a rate of 0 the clip is still found and has its length, but its samples pointer is
    // null.
    EXPECT_FALSE(bank.find("horn")->samples);
    EXPECT_NEAR(bank.length("horn"), 0.8, 0.1);
}

TEST(Synth, SineHasItsPitchAndSweepsRise) {
    auto steady =
        render_recipe(parse_ok(R"({"duration": 1, "layers": [{"wave": "sine", "freq": 1000}]})"), kRate);
    // 1000 cycles in one second with two sign changes each make 2000 crossings; the margin allows
    // for the ends.
    EXPECT_NEAR(zero_crossings(steady, 0, steady.size()), 2000, 4);

    auto sweep = render_recipe(
        parse_ok(
            R"({"duration": 1, "layers": [{"wave": "saw", "freq": 200, "freq_end": 800, "sweep": "linear"}]})"),
        kRate);
    // The sweep averages 275 Hz over the first quarter and 725 Hz over the last, about 2.6 times
    // as much, so a factor of 2 leaves some room.
    int early = zero_crossings(sweep, 0, kRate / 4), late = zero_crossings(sweep, 3 * kRate / 4, kRate);
    EXPECT_GT(late, 2 * early);
}

TEST(Synth, LayerSoundsOnlyBetweenItsStartAndItsRelease) {
    auto s = render_recipe(parse_ok(R"({"duration": 1, "layers": [{"wave": "square", "freq": 300,
        "start": 0.25, "length": 0.25, "envelope": {"attack": 0.01, "release": 0.1}}]})"),
                           kRate);
    // The layer starts at 0.25 s, holds until 0.5 s and is released over 0.1 s until 0.6 s. Before
    // the start and from 0.61 s on the samples must be exactly zero, while the range from 0.3 to
    // 0.45 s lies inside the held part.
    EXPECT_EQ(rms(s, 0, kRate / 4), 0.0);
    EXPECT_GT(rms(s, kRate * 3 / 10, kRate * 45 / 100), 0.3);
    EXPECT_EQ(rms(s, kRate * 61 / 100, kRate), 0.0);
}

TEST(Synth, LowpassTakesOutTheHighs) {
    // Adds up the steps between neighbouring samples and divides by the level, so loudness cancels
    // out and fast movement remains. The sum grows with length, so it suits clips of equal
    // duration, as here.
    auto roughness = [](const std::vector<float>& s) {
        double d = 0;
        for (size_t i = 1; i < s.size(); ++i) d += std::fabs(s[i] - s[i - 1]);
        return d / rms(s);
    };
    auto raw =
        render_recipe(parse_ok(R"({"duration": 0.5, "peak": 0.5, "layers": [{"wave": "noise"}]})"), kRate);
    auto low = render_recipe(parse_ok(R"({"duration": 0.5, "peak": 0.5, "layers": [{"wave": "noise",
        "filter": {"type": "lowpass", "cutoff": 500}}]})"),
                             kRate);
    EXPECT_LT(roughness(low), roughness(raw) / 5);
}

TEST(Synth, RendersTheSameEveryTimeAndHonoursPeak) {
    auto recipe = parse_ok(R"({"duration": 0.3, "peak": 0.5, "layers": [{"wave": "noise", "gain": 3},
        {"wave": "saw", "freq": "A2", "drive": 4}]})");
    auto a = render_recipe(recipe, kRate), b = render_recipe(recipe, kRate);
    // Compared sample for sample, so the noise has to come out identical on each render.
    EXPECT_EQ(a, b);
    // The gain of 3 and the drive of 4 must not show in the peak, which is set by the recipe's own
    // 0.5.
    EXPECT_NEAR(peak(a), 0.5f, 1e-6);
}

}  // namespace
}  // namespace rv
