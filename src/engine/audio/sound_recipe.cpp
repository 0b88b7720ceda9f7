/*
 * Turns the JSON text of one sound into a SoundRecipe, or into a single message naming the file
 * and the place of the first problem. parse_sound_recipe() reads the top level and hands each
 * layer to read_layer(), and both pull their fields through one shared RecipeReader. An absent
 * optional field leaves the struct's default alone, while an unknown, mistyped or out-of-range one
 * fails the whole recipe. Order matters in a few places, because later checks use the duration and
 * loop flag read before them.
 */
#include "engine/audio/sound_recipe.hpp"

#include <fmt/format.h>

#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "engine/json_text.hpp"

namespace rv {
namespace {

using nlohmann::json;

// In seconds. Bounds the clip itself as well as each layer's start, length, sweep and envelope
// times.
constexpr double kMaxDuration = 30.0;
// In Hz, for numeric frequencies and filter cutoffs. Note names skip this check but cannot exceed
// it: the highest accepted, B#9, is about 16744 Hz.
constexpr double kMaxFrequency = 20000.0;
// Every layer is rendered over the clip's whole length at the start; the game's richest sound has
// seven, and without a bound a file under the read limit could hold a hundred thousand.
constexpr size_t kMaxLayers = 32;

// Walks one recipe and keeps the first problem as "path: what is wrong"; every check after a
// failure is a no-op, so the caller reads straight through and looks at ok() once.
class RecipeReader {
  public:
    // An empty message means no failure. That works because fail() always stores at least the path
    // and a colon.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Returns false so that a check can report and leave in one statement. Later failures are
    // dropped, since they may only follow from the first. The root has an empty path and is shown
    // as "/".
    bool fail(const std::string& path, std::string what) {
        if (ok()) error_ = fmt::format("{}: {}", path.empty() ? "/" : path, what);
        return false;
    }

    // Checks that j is an object holding only the given keys; unknown keys are usually typos.
    bool object(const json& j, const std::string& path, std::initializer_list<std::string_view> keys) {
        if (!ok()) return false;
        if (!j.is_object()) return fail(path, fmt::format("expected an object, got {}", j.type_name()));
        for (const auto& [k, v] : j.items()) {
            bool known = false;
            for (auto key : keys) known = known || key == k;
            if (!known) return fail(path + "/" + k, "unknown field");
        }
        return true;
    }

    // Both bounds are inclusive. out is written only after every check has passed, so a missing
    // optional key keeps the default the caller put there.
    void number(const json& obj, const std::string& path, const char* key, double& out, double lo, double hi,
                bool required = false) {
        if (!ok()) return;
        auto it = obj.find(key);
        std::string p = path + "/" + key;
        if (it == obj.end()) {
            if (required) fail(p, "missing (a number is required)");
            return;
        }
        if (!it->is_number()) {
            fail(p, fmt::format("expected a number, got {}", it->type_name()));
            return;
        }
        double v = it->get<double>();
        if (!std::isfinite(v) || v < lo || v > hi) {
            fail(p, fmt::format("{} is out of range {}..{}", v, lo, hi));
            return;
        }
        out = v;
    }

    // A frequency is a number in Hz or a note name ("A4", "C#5").
    void frequency(const json& obj, const std::string& path, const char* key, double& out) {
        if (!ok()) return;
        auto it = obj.find(key);
        if (it == obj.end()) return;
        std::string p = path + "/" + key;
        // A string must be a note name. Anything else goes on to number(), which looks the key up
        // again and also reports wrong types such as true.
        if (it->is_string()) {
            auto f = note_frequency(it->get<std::string>());
            if (!f) {
                fail(p, fmt::format("\"{}\" is not a note name (like A4, C#5, Eb3)", it->get<std::string>()));
                return;
            }
            out = *f;
            return;
        }
        number(obj, path, key, out, 1.0, kMaxFrequency);
    }

    void boolean(const json& obj, const std::string& path, const char* key, bool& out) {
        if (!ok()) return;
        auto it = obj.find(key);
        if (it == obj.end()) return;
        if (!it->is_boolean()) {
            fail(path + "/" + key, fmt::format("expected true or false, got {}", it->type_name()));
            return;
        }
        out = it->get<bool>();
    }

    // Maps a string to an enum value by exact, case-sensitive match. A missing key is accepted
    // silently, so a caller that requires the field has to test for it separately.
    template <typename E>
    void choice(const json& obj, const std::string& path, const char* key, E& out,
                std::initializer_list<std::pair<std::string_view, E>> options) {
        if (!ok()) return;
        auto it = obj.find(key);
        if (it == obj.end()) return;
        std::string names;
        // Built before the checks because both error messages list the accepted names.
        for (const auto& [name, value] : options) names += (names.empty() ? "" : ", ") + std::string(name);
        if (!it->is_string()) {
            fail(path + "/" + key, fmt::format("expected one of {}, got {}", names, it->type_name()));
            return;
        }
        auto text = it->get<std::string>();
        for (const auto& [name, value] : options) {
            if (name == text) {
                out = value;
                return;
            }
        }
        fail(path + "/" + key, fmt::format("unknown value \"{}\" (expected one of {})", text, names));
    }

    // A [low, high] pair of numbers.
    void range(const json& obj, const std::string& path, const char* key, double (&out)[2], double lo,
               double hi) {
        if (!ok()) return;
        auto it = obj.find(key);
        if (it == obj.end()) return;
        std::string p = path + "/" + key;
        if (!it->is_array() || it->size() != 2) {
            fail(p, "expected an array of two numbers [at rpm 0, at rpm 1]");
            return;
        }
        for (int i = 0; i < 2; ++i) {
            const json& e = (*it)[i];
            // NAN stands in for a non-number, so one test covers wrong type and wrong range. For a
            // pitch of [0.5, 20] the first element passes and the error points at /rpm/pitch/1.
            double v = e.is_number() ? e.get<double>() : NAN;
            if (!std::isfinite(v) || v < lo || v > hi) {
                fail(fmt::format("{}/{}", p, i), fmt::format("expected a number in {}..{}", lo, hi));
                return;
            }
            out[i] = v;
        }
    }

  private:
    std::string error_;
};

// The block is optional, but once present it needs both rate and depth. max_depth comes from the
// caller because the two uses differ in scale: up to 1200 for vibrato, up to 1 for tremolo.
void read_modulation(RecipeReader& r, const json& layer, const std::string& path, const char* key,
                     Modulation& out, double max_depth) {
    auto it = layer.find(key);
    if (it == layer.end() || !r.ok()) return;
    std::string p = path + "/" + key;
    if (!r.object(*it, p, {"rate", "depth"})) return;
    r.number(*it, p, "rate", out.rate, 0, 200, true);
    r.number(*it, p, "depth", out.depth, 0, max_depth, true);
}

// Fills one layer in place. Nothing is returned: the caller learns of a problem from r.ok(), and
// the reads after a failure do nothing.
void read_layer(RecipeReader& r, const json& j, const std::string& path, SoundLayer& layer) {
    if (!r.object(j, path,
                  {"wave", "freq", "freq_end", "sweep_time", "sweep", "detune_cents", "duty", "start",
                   "length", "gain", "drive", "envelope", "filter", "vibrato", "tremolo"}))
        return;
    // choice() lets a missing key pass, so the one field every layer must have is checked here
    // first.
    if (j.find("wave") == j.end()) r.fail(path + "/wave", "missing (sine, square, saw, triangle or noise)");
    r.choice(j, path, "wave", layer.wave,
             {{"sine", Wave::Sine},
              {"square", Wave::Square},
              {"saw", Wave::Saw},
              {"triangle", Wave::Triangle},
              {"noise", Wave::Noise}});
    r.frequency(j, path, "freq", layer.freq);
    r.frequency(j, path, "freq_end", layer.freq_end);
    r.number(j, path, "sweep_time", layer.sweep_time, 0, kMaxDuration);
    r.choice(j, path, "sweep", layer.sweep, {{"exponential", Sweep::Exponential}, {"linear", Sweep::Linear}});
    // 1200 cents make an octave, so a layer can be shifted by up to two octaves either way.
    r.number(j, path, "detune_cents", layer.detune_cents, -2400, 2400);
    r.number(j, path, "duty", layer.duty, 0.01, 0.99);
    r.number(j, path, "start", layer.start, 0, kMaxDuration);
    r.number(j, path, "length", layer.length, 0, kMaxDuration);
    r.number(j, path, "gain", layer.gain, 0, 8);
    r.number(j, path, "drive", layer.drive, 0, 20);
    if (auto it = j.find("envelope"); it != j.end() && r.ok()) {
        std::string p = path + "/envelope";
        if (r.object(*it, p, {"attack", "decay", "sustain", "release"})) {
            r.number(*it, p, "attack", layer.envelope.attack, 0, kMaxDuration);
            r.number(*it, p, "decay", layer.envelope.decay, 0, kMaxDuration);
            r.number(*it, p, "sustain", layer.envelope.sustain, 0, 1);
            r.number(*it, p, "release", layer.envelope.release, 0, kMaxDuration);
        }
    }
    if (auto it = j.find("filter"); it != j.end() && r.ok()) {
        std::string p = path + "/filter";
        if (r.object(*it, p, {"type", "cutoff", "cutoff_end", "resonance"})) {
            // Same as for the wave: a filter without a type would otherwise quietly take the
            // default. The cutoff is required through number() instead.
            if (it->find("type") == it->end()) r.fail(p + "/type", "missing (lowpass, highpass or bandpass)");
            r.choice(*it, p, "type", layer.filter.type,
                     {{"lowpass", FilterType::Lowpass},
                      {"highpass", FilterType::Highpass},
                      {"bandpass", FilterType::Bandpass}});
            r.number(*it, p, "cutoff", layer.filter.cutoff, 10, kMaxFrequency, true);
            r.number(*it, p, "cutoff_end", layer.filter.cutoff_end, 10, kMaxFrequency);
            r.number(*it, p, "resonance", layer.filter.resonance, 0.1, 20);
        }
    }
    read_modulation(r, j, path, "vibrato", layer.vibrato, 1200);
    read_modulation(r, j, path, "tremolo", layer.tremolo, 1);
}

}  // namespace

// Accepts a capital letter A to G, an optional # or b, an optional minus and exactly one octave
// digit. Anything else gives nullopt. The pitch is equal-tempered with A4 at 440 Hz.
std::optional<double> note_frequency(std::string_view note) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    // The longest form has four characters, as in "C#-1".
    if (note.size() < 2 || note.size() > 4) return std::nullopt;
    char letter = note[0];
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int semitone = kSemitone[letter - 'A'];
    size_t i = 1;
    if (note[i] == '#') {
        ++semitone;
        ++i;
    } else if (note[i] == 'b') {
        --semitone;
        ++i;
    }
    // "C#" passes the length test but has nothing left after the accidental, so this must come
    // before note[i] is read again.
    if (i >= note.size()) return std::nullopt;
    int octave = 0;
    bool negative = note[i] == '-';
    if (negative) ++i;
    // The length comparison comes first, so "C-" is refused before an index past its end is read.
    // It also refuses a second digit, as in "A10".
    if (i + 1 != note.size() || note[i] < '0' || note[i] > '9') return std::nullopt;
    octave = (note[i] - '0') * (negative ? -1 : 1);
    // Octaves start at C and octave -1 starts at number 0. A4 gives 5 * 12 + 9 = 69, hence 440 Hz;
    // C#5 gives 6 * 12 + 1 = 73, about 554 Hz. Accidentals may cross the octave: Cb4 and B3 both
    // give 59.
    int midi = (octave + 1) * 12 + semitone;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

std::optional<SoundRecipe> parse_sound_recipe(std::string_view json_text, std::string_view name,
                                              std::string_view file_label, std::string* error) {
    // Puts the file label before the message and yields nullopt, so each failure path is a single
    // return. error may be null.
    auto report = [&](const std::string& what) {
        if (error) *error = fmt::format("{}: {}", file_label, what);
        return std::nullopt;
    };
    json j;
    try {
        j = parse_json(json_text);
    } catch (const json::parse_error& e) {
        return report(fmt::format("not valid JSON (at byte {})", e.byte));
    }

    SoundRecipe recipe;
    recipe.name = std::string(name);
    RecipeReader r;
    if (r.object(j, "", {"duration", "gain", "peak", "loop", "rpm", "layers"})) {
        // Required and above zero. It is read before the layers because their start times are
        // compared with it.
        r.number(j, "", "duration", recipe.duration, 0.001, kMaxDuration, true);
        r.number(j, "", "gain", recipe.gain, 0, 8);
        r.number(j, "", "peak", recipe.peak, 0, 1);
        // Has to be read before the rpm block, which is refused unless this is true.
        r.boolean(j, "", "loop", recipe.loop);
        if (auto it = j.find("rpm"); it != j.end() && r.ok()) {
            if (!recipe.loop) r.fail("/rpm", "only a loop (\"loop\": true) follows the rpm");
            if (r.object(*it, "/rpm", {"pitch", "volume"})) {
                r.range(*it, "/rpm", "pitch", recipe.rpm_pitch, 0.1, 8);
                r.range(*it, "/rpm", "volume", recipe.rpm_volume, 0, 4);
            }
        }
        auto layers = j.find("layers");
        if (r.ok() && (layers == j.end() || !layers->is_array() || layers->empty()))
            r.fail("/layers", "expected a non-empty array of layers");
        else if (r.ok() && layers->size() > kMaxLayers)
            r.fail("/layers", fmt::format("{} layers, more than the {} a sound may have", layers->size(), kMaxLayers));
        // layers is dereferenced only while r.ok() holds. A missing, non-array, empty or oversized
        // value has already failed above, so the condition also protects the iterator.
        for (size_t i = 0; r.ok() && i < layers->size(); ++i) {
            SoundLayer layer;
            std::string path = fmt::format("/layers/{}", i);
            read_layer(r, (*layers)[i], path, layer);
            // A start equal to the duration is refused as well, since the layer would have no time
            // to sound: in a 2 s clip, 1.9 passes and 2 does not.
            if (r.ok() && layer.start >= recipe.duration)
                r.fail(path + "/start",
                       fmt::format("{} starts after the clip ends ({} s)", layer.start, recipe.duration));
            recipe.layers.push_back(layer);
        }
    }
    // A failed read may leave the recipe half filled, even with the faulty layer appended, so it
    // is returned only when no error was recorded.
    if (!r.ok()) return report(r.error());
    return recipe;
}

}  // namespace rv
