/*
 * Keeps the last valid settings and the last one-shot as plain fields; rpm and volume are clamped
 * to 0..1, and NaN or infinity leaves the old value.
 */
#include "engine/audio/null_audio_device.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

NullAudioDevice::NullAudioDevice(ClipBank clips) : clips_(std::move(clips)) {}

void NullAudioDevice::set_engine_rpm(float rpm) {
    if (std::isfinite(rpm)) engine_rpm_ = std::clamp(rpm, 0.0f, 1.0f);
}

void NullAudioDevice::set_master_volume(float volume) {
    if (std::isfinite(volume)) master_ = std::clamp(volume, 0.0f, 1.0f);
}

void NullAudioDevice::start_one_shot(std::string_view clip, float gain) {
    ++played_;
    last_clip_ = std::string(clip);
    last_gain_ = gain;
}

}  // namespace rv
