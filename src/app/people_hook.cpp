#include "app/people_hook.hpp"

#include "engine/engine.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "mission/level_manager.hpp"
#include "people/street_people.hpp"
#include "services/game_config.hpp"
#include "services/game_service_set.hpp"
#include "traffic/traffic_run.hpp"

namespace rv {

void add_people_to_scene(Engine& engine) {
    const GameServiceSet& game = game_services(engine);
    // The run's density, as the cars have it: the player's option in a game, `--traffic` for one run,
    // a replay's own.
    const int count = people::density_for(traffic::traffic_density(engine));
    if (count <= 0) return;
    // Only a level's streets: a scene with walkways and a level manager.
    if (engine.find_all<Managers::LevelManager>().empty() || engine.find_all<NavWalkway>().empty()) return;
    // The run's seed (a replay's, when it plays one), so the same run walks the same people.
    const std::uint64_t seed = game.config ? game.config->ads_simulation.seed : 1;
    people::add_street_people(engine, count, seed, [] { return Managers::level_player(); });
}

}  // namespace rv
