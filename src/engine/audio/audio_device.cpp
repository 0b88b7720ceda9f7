#include "engine/audio/audio_device.hpp"

#include <algorithm>
#include <cmath>

#include "engine/log.hpp"

namespace rv {

float one_shot_gain(float volume_scale) {
    if (!std::isfinite(volume_scale) || volume_scale <= 0.0f) return 0.0f;
    return std::min(1.0f, volume_scale / 7.0f);
}

void AudioDevice::play_one_shot(std::string_view clip, float volume_scale) {
    // The trace line ("audio.play CLIP VOLUME") is written by the engine's SoundSource, the game's seam.
    if (!has_clip(clip)) {
        if (warned_unknown_.insert(std::string(clip)).second)
            log_warning("audio: no sound clip named \"{}\"; it plays as silence", clip);
        return;
    }
    start_one_shot(clip, one_shot_gain(volume_scale));
}

}  // namespace rv
