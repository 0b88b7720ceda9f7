#pragma once
// The sound component: a source on an object that plays clips once through the audio service.
#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "engine/value.hpp"

namespace rv {

class SoundSource : public Component {
  public:
    float volume = 1;
    // Plays a clip once; the trace shows "audio.play CLIP VOLUME". The source counts as playing for the
    // clip's length in real time.
    void play_one_shot(const ClipRef& clip, float volume_scale);
    bool is_playing() const;
    static void reflect(TypeBuilder<SoundSource>& t);

  private:
    double playing_until_ = -1;
};

// Registers this domain's components and their records (called from the type list).
void register_audio_components(TypeRegistry& r);

}  // namespace rv
