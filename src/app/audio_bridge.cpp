/*
 * Opens the one device that all the bridge's calls forward to.
 */
#include "app/audio_bridge.hpp"

#include "engine/audio/sdl_audio_device.hpp"

namespace rv {
AudioBridge::AudioBridge(const std::filesystem::path& recipe_dir, bool silent)
    : device_(open_audio_device(recipe_dir, silent)) {}
}  // namespace rv
