#pragma once
// Sound output through SDL: a callback on SDL's audio thread pulls 48 kHz stereo float frames
// from the Mixer. open_audio_device() is the one entry point the application needs: it falls back
// to silence, with one warning line, when the machine has no sound output.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/audio_device.hpp"
#include "engine/audio/clip_bank.hpp"
#include "engine/audio/mixer.hpp"

namespace rv {

class SdlAudioDevice : public AudioDevice {
  public:
    static constexpr int kSampleRate = 48000;

    // Opens the default output device. Returns nullptr and sets *reason when there is no real
    // output (no device, or only SDL's dummy driver). Clips should be rendered at kSampleRate.
    static std::unique_ptr<SdlAudioDevice> open(ClipBank clips, std::string* reason);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    void set_engine_running(bool on) override { mixer_.set_engine_running(on); }
    void set_engine_rpm(float rpm) override { mixer_.set_engine_rpm(rpm); }
    void set_engine_load(float load) override { mixer_.set_engine_load(load); }
    void set_master_volume(float volume) override { mixer_.set_master_volume(volume); }
    float master_volume() const override { return mixer_.master_volume(); }
    void set_paused(bool paused) override;

    bool has_clip(std::string_view clip) const override { return clips_.find(clip) != nullptr; }
    double clip_length(std::string_view clip) const override { return clips_.length(clip); }
    std::string_view backend_name() const override { return driver_; }

  protected:
    void start_one_shot(std::string_view clip, float gain) override;

  private:
    explicit SdlAudioDevice(ClipBank clips);
    static void callback(void* self, uint8_t* stream, int bytes);

    ClipBank clips_;
    Mixer mixer_;
    uint32_t device_ = 0;  // SDL_AudioDeviceID
    bool quit_subsystem_ = true;  // false after a failed open: see open_audio_device
    std::string driver_;
};

// Loads the recipes in recipe_dir and opens sound output. With silent (headless runs) or when
// no output can be opened, returns a NullAudioDevice; the latter case logs one warning line.
std::unique_ptr<AudioDevice> open_audio_device(const std::filesystem::path& recipe_dir, bool silent);

}  // namespace rv
