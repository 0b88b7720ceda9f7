/*
 * Renders a SoundRecipe into mono float samples. render_recipe() sizes a double buffer, lets
 * render_layer() add each layer into it, treats the loop seam or the clip's end, and scales and
 * clamps the result. Within a layer each sample passes from oscillator through drive, filter and
 * tremolo to the envelope. Phase, noise and filter history belong to one layer's run, and noise
 * seeds come from the layer index, so the same recipe and rate give the same samples, while
 * reordering layers changes their noise.
 */
#include "engine/audio/synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace rv {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Band-limited step correction for the saw and square edges; keeps the high notes from aliasing.
double poly_blep(double phase, double dt) {
    // The correction runs from -1 at phase 0 up to 0 at dt, and from 0 at 1 - dt up to +1 just
    // before the wrap. Subtracted from a saw, it makes the jump from 1 to -1 pass through 0.
    if (phase < dt) {
        double t = phase / dt;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - dt) {
        double t = (phase - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class Noise {
  public:
    // Xorshift maps 0 to 0 for ever; the added constant keeps seed 0 out of that state.
    explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Dividing by 2^31 and subtracting 1 maps the 32-bit state to -1 up to just below 1.
        return double(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// Direct form I biquad with the usual cookbook coefficients.
class Biquad {
  public:
    // Replaces the coefficients but keeps the sample history, so the cutoff can move in mid-note
    // without restarting the filter. The cutoff is capped at 45% of the sample rate, below the
    // Nyquist limit.
    void set(FilterType type, double cutoff, double q, double rate) {
        cutoff = std::clamp(cutoff, 10.0, rate * 0.45);
        double w = kTwoPi * cutoff / rate;
        double cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
        double a0 = 1.0 + alpha;
        switch (type) {
            case FilterType::Lowpass:
                b0_ = (1.0 - cw) / 2.0, b1_ = 1.0 - cw, b2_ = (1.0 - cw) / 2.0;
                break;
            case FilterType::Highpass:
                b0_ = (1.0 + cw) / 2.0, b1_ = -(1.0 + cw), b2_ = (1.0 + cw) / 2.0;
                break;
            case FilterType::Bandpass:
                b0_ = alpha, b1_ = 0.0, b2_ = -alpha;
                break;
            case FilterType::None:
                b0_ = a0, b1_ = 0.0, b2_ = 0.0;
                break;
        }
        a1_ = -2.0 * cw;
        a2_ = 1.0 - alpha;
        b0_ /= a0, b1_ /= a0, b2_ /= a0, a1_ /= a0, a2_ /= a0;
    }
    double process(double x) {
        double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
        return y;
    }

  private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// The release fades from the level reached at note-off, not from full level: with a 0.1 s attack
// and a 0.05 s note it starts at 0.5. Zero attack, decay or release skips its stage before the
// division.
double envelope_level(const Envelope& e, double t, double note_length) {
    auto held = [&](double u) {
        if (u < e.attack) return u / e.attack;
        u -= e.attack;
        if (u < e.decay) return 1.0 - (1.0 - e.sustain) * (u / e.decay);
        return e.sustain;
    };
    if (t < 0) return 0.0;
    if (t < note_length) return held(t);
    double r = t - note_length;
    if (r >= e.release) return 0.0;
    return held(note_length) * (1.0 - r / e.release);
}

// p is the progress from 0 to 1, held at the end value beyond that. Halfway from 400 to 100 the
// exponential shape gives 200 and the linear one 250. A target of 0 or less means no sweep.
double sweep_value(double from, double to, double p, Sweep shape) {
    if (to <= 0) return from;
    p = std::clamp(p, 0.0, 1.0);
    if (shape == Sweep::Linear) return from + (to - from) * p;
    return from * std::pow(to / from, p);
}

double oscillator(Wave wave, double phase, double dt, double duty, Noise& noise) {
    switch (wave) {
        case Wave::Sine:
            return std::sin(kTwoPi * phase);
        case Wave::Saw:
            return 2.0 * phase - 1.0 - poly_blep(phase, dt);
        case Wave::Square: {
            // The square has a rising edge at phase 0 and a falling one at duty; the fmod shifts
            // the phase so the second correction is centred on duty.
            double v = phase < duty ? 1.0 : -1.0;
            v += poly_blep(phase, dt);
            v -= poly_blep(std::fmod(phase + 1.0 - duty, 1.0), dt);
            return v;
        }
        case Wave::Triangle:
            // Runs from 1 at phase 0 to -1 at 0.5 and back; with no jump it needs no step
            // correction.
            return 4.0 * std::fabs(phase - 0.5) - 1.0;
        case Wave::Noise:
            return noise.next();
    }
    return 0.0;
}

// Adds one layer into out[0, out.size()); `end` is the time the clip's own notes are held to.
void render_layer(const SoundLayer& layer, uint32_t seed, double hold_to, int rate,
                  std::vector<double>& out) {
    const Envelope& env = layer.envelope;
    // Without an explicit length the release is taken off the hold, so it finishes at hold_to:
    // with hold_to 1.0, start 0.2 and release 0.3 the note is held for 0.5 s.
    double note_length =
        layer.length >= 0 ? layer.length : std::max(0.0, hold_to - layer.start - env.release);
    double sounding = note_length + env.release;
    double sweep_span = layer.sweep_time > 0 ? layer.sweep_time : std::max(sounding, 1e-6);
    double detune = std::pow(2.0, layer.detune_cents / 1200.0);
    // Dividing by this keeps a full-scale input of 1 at 1, whatever the drive.
    double drive_norm = layer.drive > 0 ? std::tanh(1.0 + layer.drive) : 1.0;
    bool filter_sweeps = layer.filter.cutoff_end > 0 && layer.filter.cutoff_end != layer.filter.cutoff;

    Noise noise(seed);
    Biquad filter;
    if (layer.filter.type != FilterType::None)
        filter.set(layer.filter.type, layer.filter.cutoff, layer.filter.resonance, rate);

    int first = int(std::lround(layer.start * rate));
    int last = std::min<int>(int(out.size()), first + int(std::ceil(sounding * rate)) + 1);
    double phase = 0.0;
    for (int i = first; i < last; ++i) {
        double t = double(i - first) / rate;
        double f = sweep_value(layer.freq, layer.freq_end, t / sweep_span, layer.sweep) * detune;
        if (layer.vibrato.rate > 0)
            f *= std::pow(2.0, layer.vibrato.depth * std::sin(kTwoPi * layer.vibrato.rate * t) / 1200.0);
        // With the step capped at 0.5 and phase below 1, a single subtraction is enough to wrap.
        // Accumulating phase keeps the wave continuous while the frequency changes.
        double dt = std::min(f / rate, 0.5);
        double v = oscillator(layer.wave, phase, dt, layer.duty, noise);
        phase += dt;
        if (phase >= 1.0) phase -= 1.0;

        if (layer.drive > 0) v = std::tanh(v * (1.0 + layer.drive)) / drive_norm;
        if (layer.filter.type != FilterType::None) {
            // Refreshing every 16 samples spares the trigonometry on the others.
            if (filter_sweeps && (i - first) % 16 == 0)
                filter.set(layer.filter.type,
                           sweep_value(layer.filter.cutoff, layer.filter.cutoff_end, t / sounding,
                                       Sweep::Exponential),
                           layer.filter.resonance, rate);
            v = filter.process(v);
        }
        // Tremolo starts at full level and dips: a depth of 0.4 swings the gain between 1 and 0.6.
        if (layer.tremolo.rate > 0)
            v *= 1.0 - layer.tremolo.depth * (0.5 - 0.5 * std::cos(kTwoPi * layer.tremolo.rate * t));
        out[i] += v * layer.gain * envelope_level(env, t, note_length);
    }
}

}  // namespace

int clip_sample_count(double duration, int sample_rate) {
    return std::max(0, int(std::lround(duration * sample_rate)));
}

std::vector<float> render_recipe(const SoundRecipe& recipe, int sample_rate) {
    const int count = clip_sample_count(recipe.duration, sample_rate);
    if (count == 0) return {};
    // A loop is rendered a little longer; that tail is then faded into the head, so playing
    // sample count-1 then sample 0 continues the waveform exactly as rendering did.
    const int overlap = recipe.loop ? std::min(count / 4, sample_rate / 10) : 0;
    // The extra second puts note-off beyond the rendered buffer for releases up to 1 s, so a held
    // loop layer does not fade at the seam.
    const double hold_to = recipe.loop ? double(count + overlap) / sample_rate + 1.0 : recipe.duration;

    std::vector<double> mix(size_t(count + overlap), 0.0);
    for (size_t i = 0; i < recipe.layers.size(); ++i)
        render_layer(recipe.layers[i], uint32_t(i + 1), hold_to, sample_rate, mix);

    // At i = 0 the head is replaced by sample count, the direct successor of count - 1. One second
    // at 48000 Hz uses an overlap of 4800 samples.
    for (int i = 0; i < overlap; ++i) {
        double w = double(i) / overlap;
        mix[i] = mix[i] * w + mix[count + i] * (1.0 - w);
    }
    mix.resize(count);

    if (!recipe.loop) {
        // A short fade at the very end so a note still sounding at the clip's end does not click.
        int fade = std::min(count, sample_rate / 500);
        // Counts back from the last sample, which becomes 0.
        for (int i = 0; i < fade; ++i) mix[count - 1 - i] *= double(i) / fade;
    }

    double scale = recipe.gain;
    if (recipe.peak > 0) {
        double peak = 0.0;
        for (double v : mix) peak = std::max(peak, std::fabs(v));
        // A practically silent mix is left unscaled rather than divided by almost nothing.
        // Otherwise gain applies on top of peak: a mix peaking at 4 with peak 0.5 and gain 2 is
        // scaled by 0.25 and peaks at 1.
        if (peak > 1e-9) scale *= recipe.peak / peak;
    }
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) samples[i] = float(std::clamp(mix[i] * scale, -1.0, 1.0));
    return samples;
}

}  // namespace rv
