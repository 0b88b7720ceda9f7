#pragma once
// Process-wide statics of the game (scene singletons' instance, one-shot flags). A restart in the
// harness boots the game again in the same process, so every such static registers how it starts
// afresh; a real process start needs none of this.
#include <functional>

namespace rv {
void register_static_reset(std::function<void()> reset);
void reset_statics();
}  // namespace rv
