/*
 * Checks before each frame whether to start reading the gameplay scene ahead, and holds back while
 * a load or that prefetch is under way.
 */
#include "services/gameplay_prefetch_layer.hpp"

#include "engine/engine.hpp"
#include "services/scenes.hpp"

namespace rv {

void GameplayPrefetchLayer::before_frame(Engine& e, bool) {
    if (const int gameplay = e.build_index_of(scenes::kMainScene);
        gameplay >= 0 && e.active_scene() && e.active_scene()->name() == scenes::kMainMenu &&
        !e.loading_async() && !e.prefetching(gameplay))
        e.prefetch_scene(gameplay);
}

}  // namespace rv
