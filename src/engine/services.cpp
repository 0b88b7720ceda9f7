#include "engine/services.hpp"

#include <algorithm>

namespace rv {

double NullAudio::clip_length(const std::string& clip) const {
    // Headless runs still need sounds to last: the lengths of the game's own clips.
    if (clip == "click") return 0.12;
    if (clip == "horn") return 0.8;
    if (clip == "win") return 2.0;
    if (clip == "fail") return 2.0;
    return 0.5;
}

void ScriptedInput::set_key(std::string key, bool down) {
    auto it = std::find(held_.begin(), held_.end(), key);
    if (down && it == held_.end()) {
        held_.push_back(key);
        pending_down_.push_back(std::move(key));
    } else if (!down && it != held_.end()) {
        held_.erase(it);
    }
}

void ScriptedInput::begin_frame() {
    went_down_ = std::move(pending_down_);
    pending_down_.clear();
}

bool ScriptedInput::key_held(std::string_view key) const {
    return std::find(held_.begin(), held_.end(), key) != held_.end();
}

bool ScriptedInput::key_down(std::string_view key) const {
    return std::find(went_down_.begin(), went_down_.end(), key) != went_down_.end();
}

}  // namespace rv
