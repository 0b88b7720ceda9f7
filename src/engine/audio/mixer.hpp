#pragma once
// Sums the playing one-shots and the engine loop into interleaved stereo frames. Safe to drive from
// the game thread while the audio thread pulls frames: every call takes one short lock.
// The output never leaves -1..1: a soft limiter rounds off peaks instead of clipping them.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/clip_bank.hpp"

namespace rv {

class Mixer {
  public:
    static constexpr int kMaxVoices = 32;

    explicit Mixer(int sample_rate);

    // Starts a one-shot at this gain (before the master volume). When every voice is busy the one
    // closest to its end makes room.
    void play(std::shared_ptr<const std::vector<float>> samples, float gain);

    // The loop the engine sound plays; nullptr (or a clip without samples) silences it.
    void set_engine_clip(const ClipData* clip);
    void set_engine_running(bool on);
    void set_engine_rpm(float rpm);  // 0..1; pitch and volume glide to it over a few milliseconds
    // 0..1: how hard the engine pulls (the throttle). A coasting engine at the same revs is quieter.
    void set_engine_load(float load);

    void set_master_volume(float volume);  // 0..1
    float master_volume() const;

    // Writes frames * 2 floats (left, right).
    void mix(float* stereo, int frames);

    int active_voices() const;
    int sample_rate() const { return sample_rate_; }

    // Identity below 0.8, then bends towards 1 without reaching past it.
    static float soft_limit(float x);

    // The engine loop sits under the one-shots: at full revs and full load it stays well below a horn
    // or a click, so every one-shot is heard over it.
    static constexpr double kEngineBed = 0.3;
    // The engine's level while a one-shot plays over it.
    static constexpr double kEngineDuck = 0.5;
    // Share of the engine's level that does not depend on the load (a coasting engine still hums).
    static constexpr double kCoastLevel = 0.6;

  private:
    struct Voice {
        std::shared_ptr<const std::vector<float>> samples;
        size_t position = 0;
        float gain = 0;
    };
    struct EngineLoop {
        std::shared_ptr<const std::vector<float>> samples;
        double pitch[2] = {1, 1};
        double volume[2] = {1, 1};
        double position = 0;  // in samples, fractional
        bool running = false;
        float rpm = 0;
        float load = 1;
        double rate = 1;  // smoothed playback rate
        double gain = 0;  // smoothed gain (0 while stopped)
    };

    const int sample_rate_;
    const double glide_;  // one-pole smoothing coefficient per sample
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    EngineLoop engine_;
    float master_ = 1.0f;
};

}  // namespace rv
