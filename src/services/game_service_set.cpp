/*
 * Finds the service set attached to an engine, or hands out an empty one when no engine is
 * current.
 */
#include "services/game_service_set.hpp"

#include "engine/engine.hpp"

namespace rv {

GameServiceSet& game_services(Engine& engine) { return engine.attachment<GameServiceSet>(); }

GameServiceSet& game_services() {
    if (Engine* e = Engine::current()) return game_services(*e);
    static GameServiceSet none;
    // Reset on each call, so nothing written into the fallback set carries over to the next
    // caller.
    none = GameServiceSet{};
    return none;
}

}  // namespace rv
