#include "engine/audio/sdl_audio_device.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/audio/null_audio_device.hpp"
#include "engine/log.hpp"

namespace rv {
namespace {

// ALSA writes a page of its own complaints to stderr when there is no sound card. The player
// should see our one warning line instead, so stderr is parked on /dev/null while SDL probes.
class QuietStderr {
  public:
    QuietStderr() {
        saved_ = dup(STDERR_FILENO);
        int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) close(null_fd);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(ClipBank clips, std::string* reason) {
    auto fail = [&](std::string why) {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(SDL_GetError());
    // From here the device object owns the subsystem reference and releases it when dropped.
    std::unique_ptr<SdlAudioDevice> self(new SdlAudioDevice(std::move(clips)));
    const char* driver = SDL_GetCurrentAudioDriver();
    self->driver_ = driver ? driver : "";
    if (self->driver_ == "dummy") return fail("only the dummy audio driver is available");

    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;  // about 11 ms: the horn answers the key press at once
    want.callback = &SdlAudioDevice::callback;
    want.userdata = self.get();
    // No allowed changes: SDL converts to whatever the hardware wants, the mixer always sees 48 kHz.
    self->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (self->device_ == 0) {
        // Shutting the subsystem down now would wait for SDL's device-watch thread (up to 100 ms of
        // boot time on a machine without sound); it stays up, idle, for the rest of the run.
        self->quit_subsystem_ = false;
        std::string why = SDL_GetError();
        return fail(why.empty() ? "no audio output device" : why);
    }
    SDL_PauseAudioDevice(self->device_, 0);
    return self;
}

SdlAudioDevice::SdlAudioDevice(ClipBank clips) : clips_(std::move(clips)), mixer_(kSampleRate) {
    mixer_.set_engine_clip(clips_.find("engine"));
}

SdlAudioDevice::~SdlAudioDevice() {
    // Closing waits for a running callback to return, so the mixer outlives every pull.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (quit_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::callback(void* self, uint8_t* stream, int bytes) {
    auto* out = reinterpret_cast<float*>(stream);
    int frames = bytes / int(2 * sizeof(float));
    static_cast<SdlAudioDevice*>(self)->mixer_.mix(out, frames);
}

void SdlAudioDevice::set_paused(bool paused) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudioDevice::start_one_shot(std::string_view clip, float gain) {
    const ClipData* data = clips_.find(clip);
    if (data && data->samples) mixer_.play(data->samples, gain);
}

std::unique_ptr<AudioDevice> open_audio_device(const std::filesystem::path& recipe_dir, bool silent) {
    ClipBank clips;
    clips.load_directory(recipe_dir, silent ? 0 : SdlAudioDevice::kSampleRate);
    if (silent) return std::make_unique<NullAudioDevice>(std::move(clips));
    // Keep a copy: the clips move into the device, and a failed open still needs their lengths.
    ClipBank fallback = clips;
    std::string reason;
    if (auto device = SdlAudioDevice::open(std::move(clips), &reason)) return device;
    log_warning("audio: no sound output ({}); the game runs silent", reason);
    return std::make_unique<NullAudioDevice>(std::move(fallback));
}

}  // namespace rv
