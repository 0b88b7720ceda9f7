#pragma once
// The engine's audio seam on the audio backend: sound clips from the recipes in assets/audio, played by
// SDL in a window and silent (lengths only) in headless and script runs.
#include <filesystem>
#include <memory>

#include "engine/audio/audio_device.hpp"
#include "engine/services.hpp"

namespace rv {

class AudioBridge : public AudioService {
public:
    AudioBridge(const std::filesystem::path& recipe_dir, bool silent);
    void play_one_shot(const std::string& clip, float volume_scale) override { device_->play_one_shot(clip, volume_scale); }
    double clip_length(const std::string& clip) const override { return device_->clip_length(clip); }
    void set_engine_sound(bool on, float revs01, float load01) override {
        device_->set_engine_running(on);
        device_->set_engine_rpm(revs01);
        device_->set_engine_load(load01);
    }
    void set_master_volume(float v) override { device_->set_master_volume(v); }
    AudioDevice& device() { return *device_; }

private:
    std::unique_ptr<AudioDevice> device_;
};

}  // namespace rv
