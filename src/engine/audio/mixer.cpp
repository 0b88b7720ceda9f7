/*
 * Mono clips are summed into a stereo buffer here, with playback state shared between callers
 * under one mutex. play() queues one-shots, while the engine setters only store targets. mix()
 * then adds and advances the one-shots, glides the engine loop towards its targets sample by
 * sample, and finally applies the master volume and the limiter to the sum. Voices and the loop
 * share ownership of their samples, so a clip dropped elsewhere can finish playing.
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

// The glide has a 30 ms time constant: at 48000 Hz that is 1440 samples, a coefficient of about
// 0.00069, closing some 63% of a gap in 30 ms.
Mixer::Mixer(int sample_rate)
    : sample_rate_(std::max(1, sample_rate)),
      glide_(1.0 - std::exp(-1.0 / (0.03 * std::max(1, sample_rate)))) {
    voices_.reserve(kMaxVoices);
}

void Mixer::play(std::shared_ptr<const std::vector<float>> samples, float gain) {
    // Written as a negation so that a NaN gain is refused too. Refusing empty clips keeps position
    // below size for every stored voice.
    if (!samples || samples->empty() || !(gain > 0.0f)) return;
    std::lock_guard lock(mutex_);
    if (int(voices_.size()) >= kMaxVoices) {
        auto nearest_end =
            std::min_element(voices_.begin(), voices_.end(), [](const Voice& a, const Voice& b) {
                // Compares samples left, not age: 1000 left goes before 2000 left.
                return a.samples->size() - a.position < b.samples->size() - b.position;
            });
        voices_.erase(nearest_end);
    }
    voices_.push_back(Voice{std::move(samples), 0, gain});
}

void Mixer::set_engine_clip(const ClipData* clip) {
    std::lock_guard lock(mutex_);
    engine_.samples = clip && clip->samples && !clip->samples->empty() ? clip->samples : nullptr;
    if (clip) {
        std::copy(std::begin(clip->rpm_pitch), std::end(clip->rpm_pitch), engine_.pitch);
        std::copy(std::begin(clip->rpm_volume), std::end(clip->rpm_volume), engine_.volume);
    }
    engine_.position = 0;
}

void Mixer::set_engine_running(bool on) {
    std::lock_guard lock(mutex_);
    engine_.running = on;
}

void Mixer::set_engine_rpm(float rpm) {
    // clamp passes NaN through, and the smoothed rate and gain feed on themselves, so one NaN
    // would stick.
    if (!std::isfinite(rpm)) return;
    std::lock_guard lock(mutex_);
    engine_.rpm = std::clamp(rpm, 0.0f, 1.0f);
}

void Mixer::set_engine_load(float load) {
    if (!std::isfinite(load)) return;
    std::lock_guard lock(mutex_);
    engine_.load = std::clamp(load, 0.0f, 1.0f);
}

void Mixer::set_master_volume(float volume) {
    if (!std::isfinite(volume)) return;
    std::lock_guard lock(mutex_);
    master_ = std::clamp(volume, 0.0f, 1.0f);
}

float Mixer::master_volume() const {
    std::lock_guard lock(mutex_);
    return master_;
}

int Mixer::active_voices() const {
    std::lock_guard lock(mutex_);
    return int(voices_.size());
}

float Mixer::soft_limit(float x) {
    constexpr float knee = 0.8f, room = 1.0f - knee;
    float a = std::fabs(x);
    // NaN fails the comparison and becomes silence. Above the knee the curve starts at slope 1, so
    // there is no kink: 1.0 gives 0.8 + 0.2 * tanh(1), about 0.95.
    if (!(a > knee)) return std::isfinite(x) ? x : 0.0f;
    return std::copysign(std::min(1.0f, knee + room * std::tanh((a - knee) / room)), x);
}

void Mixer::mix(float* stereo, int frames) {
    std::lock_guard lock(mutex_);
    std::fill(stereo, stereo + size_t(std::max(frames, 0)) * 2, 0.0f);

    // The engine steps back while a one-shot plays (gliding, so it never clicks).
    const double duck = voices_.empty() ? 1.0 : kEngineDuck;
    for (Voice& v : voices_) {
        const std::vector<float>& s = *v.samples;
        int n = int(std::min<size_t>(size_t(frames), s.size() - v.position));
        for (int i = 0; i < n; ++i) stereo[2 * i] += s[v.position + i] * v.gain;
        v.position += size_t(n);
    }
    std::erase_if(voices_, [](const Voice& v) { return v.position >= v.samples->size(); });

    EngineLoop& e = engine_;
    if (e.samples) {
        const std::vector<float>& s = *e.samples;
        const double len = double(s.size());
        double target_rate = e.pitch[0] + (e.pitch[1] - e.pitch[0]) * e.rpm;
        // With volume 1, full load gives 0.3, coasting 0.18, and coasting under a one-shot 0.09.
        double target_gain =
            e.running ? (e.volume[0] + (e.volume[1] - e.volume[0]) * e.rpm) * kEngineBed *
                            (kCoastLevel + (1.0 - kCoastLevel) * e.load) * duck
                      : 0.0;
        for (int i = 0; i < frames; ++i) {
            e.rate += (target_rate - e.rate) * glide_;
            e.gain += (target_gain - e.gain) * glide_;
            if (e.gain < 1e-5 && target_gain == 0.0) {
                e.gain = 0.0;
                continue;
            }
            size_t i0 = size_t(e.position);
            // The last sample blends into the first, so the loop has no gap at its seam.
            size_t i1 = i0 + 1 < s.size() ? i0 + 1 : 0;
            double frac = e.position - double(i0);
            stereo[2 * i] += float((s[i0] + (s[i1] - s[i0]) * frac) * e.gain);
            e.position += e.rate;
            while (e.position >= len) e.position -= len;
        }
    }

    for (int i = 0; i < frames; ++i) {
        float v = soft_limit(stereo[2 * i] * master_);
        stereo[2 * i] = v;
        stereo[2 * i + 1] = v;
    }
}

}  // namespace rv
