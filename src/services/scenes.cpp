/*
 * Passes scene names to the engine's loaders, looking up the build index itself for the
 * asynchronous load.
 */
#include "services/scenes.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace rv::scenes {

std::vector<std::string> build_list() {
    // The order sets the build indices, so Boot must stay first.
    return {kBoot, kMainMenu, kMainScene};
}

bool change(std::string_view name) {
    return load_scene(name);
}

std::shared_ptr<AsyncLoad> change_async(std::string_view name) {
    const int index = engine().build_index_of(name);
    if (index < 0) {
        log_error("scene {} is not in the build list; nothing is loaded", name);
        return std::make_shared<AsyncLoad>();  // never done, as the engine's refusal by index
    }
    return load_scene_async(index);
}

}  // namespace rv::scenes
