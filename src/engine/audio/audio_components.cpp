/*
 * Sends one-shot clips to the audio service and tracks by the real-time clock how long the source
 * counts as playing, so without a service calls are still traced but add no playing time.
 */
#include "engine/audio/audio_components.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace rv {

void SoundSource::play_one_shot(const ClipRef& clip, float volume_scale) {
    trace("audio.play {} {}", clip.name.empty() ? "none" : clip.name, short_number(volume_scale));
    if (clip.name.empty()) {
        log_warning("sound source {}: no clip to play", has_object() ? object().path() : "");
        return;
    }
    Engine& e = engine();
    if (e.services().audio) e.services().audio->play_one_shot(clip.name, volume * volume_scale);
    double len = e.services().audio ? e.services().audio->clip_length(clip.name) : 0;
    // The later end wins: a 3 s clip started at 10.0 ends at 13.0, and a 1 s clip started at 11.0
    // does not shorten that.
    playing_until_ = std::max(playing_until_, game_time().realtime + len);
}

bool SoundSource::is_playing() const {
    return game_time().realtime + 1e-9 < playing_until_;
}

void SoundSource::reflect(TypeBuilder<SoundSource>& t) {
    t.field("volume", &SoundSource::volume);
    t.property<bool>("playing", [](const SoundSource& s) { return s.is_playing(); });
}

void register_audio_components(TypeRegistry& r) {
    r.component<SoundSource>("", "SoundSource", true);
}

}  // namespace rv
