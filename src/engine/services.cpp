#include "engine/services.hpp"

namespace rv {

double NullAudio::clip_length(const std::string& clip) const {
    // Headless runs still need sounds to last: the lengths of the game's own clips.
    if (clip == "click") return 0.12;
    if (clip == "horn") return 0.8;
    if (clip == "win") return 2.0;
    if (clip == "fail") return 2.0;
    return 0.5;
}

}  // namespace rv
