#pragma once
// A sound clip described as data: layers of oscillators shaped by envelopes, sweeps and filters.
// Recipes are the only source of the game's sounds (assets/audio/*.json); the synthesizer renders them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

enum class Wave { Sine, Square, Saw, Triangle, Noise };
enum class Sweep { Exponential, Linear };
enum class FilterType { None, Lowpass, Highpass, Bandpass };

struct Envelope {
    double attack = 0.005;  // seconds from 0 to full level
    double decay = 0.0;     // seconds from full level to sustain
    double sustain = 1.0;   // level 0..1 held until the note's release
    double release = 0.02;  // seconds from the level at note-off to 0
};

struct FilterSpec {
    FilterType type = FilterType::None;
    double cutoff = 1000;      // Hz at the layer's start
    double cutoff_end = 0;     // Hz at the end of the sweep; 0 keeps cutoff
    double resonance = 0.707;  // Q
};

// A slow periodic change: vibrato in cents, tremolo (amplitude) as a 0..1 depth.
struct Modulation {
    double rate = 0;   // Hz
    double depth = 0;  // cents for vibrato, 0..1 for tremolo
};

struct SoundLayer {
    Wave wave = Wave::Sine;
    double freq = 440;      // Hz at the layer's start (ignored for noise)
    double freq_end = 0;    // Hz at the end of the sweep; 0 keeps freq
    double sweep_time = 0;  // seconds the sweep takes; 0 spans the whole note
    Sweep sweep = Sweep::Exponential;
    double detune_cents = 0;
    double duty = 0.5;   // square waves only: fraction of the period spent high
    double start = 0;    // seconds after the clip's start
    double length = -1;  // seconds the note is held before its release; < 0 holds to the clip's end
    double gain = 1;     // linear
    double drive = 0;    // soft saturation amount; 0 is clean
    Envelope envelope;
    FilterSpec filter;
    Modulation vibrato;
    Modulation tremolo;
};

struct SoundRecipe {
    std::string name;               // the file stem: "horn"
    double duration = 0;            // seconds; the clip's length
    double gain = 1;                // applied after mixing the layers
    double peak = 0;                // > 0: the mix is first scaled so its largest sample is this
    bool loop = false;              // loops are rendered so their end runs into their start without a click
    double rpm_pitch[2] = {1, 1};   // loops: playback rate at rpm 0 and rpm 1
    double rpm_volume[2] = {1, 1};  // loops: gain at rpm 0 and rpm 1
    std::vector<SoundLayer> layers;
};

// Parses one recipe. On a bad field returns nullopt and sets *error to one line naming
// file_label, the JSON path and what is wrong.
std::optional<SoundRecipe> parse_sound_recipe(std::string_view json_text, std::string_view name,
                                              std::string_view file_label, std::string* error);

// "A4" -> 440, "C#5", "Eb3"; nullopt for anything else.
std::optional<double> note_frequency(std::string_view note);

}  // namespace rv
