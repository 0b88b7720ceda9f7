#pragma once
// The silent audio service for headless runs, tests and machines without sound output. It keeps
// what a real device would be told (volume, engine state) and knows every clip's length.
#include <string>

#include "engine/audio/audio_device.hpp"
#include "engine/audio/clip_bank.hpp"

namespace rv {

class NullAudioDevice : public AudioDevice {
  public:
    explicit NullAudioDevice(ClipBank clips = {});

    void set_engine_running(bool on) override { engine_running_ = on; }
    void set_engine_rpm(float rpm) override;
    void set_engine_load(float load) override { engine_load_ = load; }
    void set_master_volume(float volume) override;
    float master_volume() const override { return master_; }
    void set_paused(bool paused) override { paused_ = paused; }

    bool has_clip(std::string_view clip) const override { return clips_.find(clip) != nullptr; }
    double clip_length(std::string_view clip) const override { return clips_.length(clip); }
    std::string_view backend_name() const override { return "null"; }

    bool engine_running() const { return engine_running_; }
    float engine_rpm() const { return engine_rpm_; }
    float engine_load() const { return engine_load_; }
    bool paused() const { return paused_; }
    int one_shots_played() const { return played_; }
    const std::string& last_clip() const { return last_clip_; }
    float last_gain() const { return last_gain_; }

  protected:
    void start_one_shot(std::string_view clip, float gain) override;

  private:
    ClipBank clips_;
    float master_ = 1.0f;
    bool engine_running_ = false;
    float engine_rpm_ = 0.0f;
    float engine_load_ = 0.0f;
    bool paused_ = false;
    int played_ = 0;
    std::string last_clip_;
    float last_gain_ = 0.0f;
};

}  // namespace rv
