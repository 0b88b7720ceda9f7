#pragma once
// The other road users near the player's truck, as boxes on the ground: what the autopilot keeps its
// gap to and stops for. The traffic fills it in every fixed step; kept with the engine, so a run
// without traffic has none.
#include <vector>

#include "engine/math.hpp"

namespace rv {

class Engine;

struct RoadUser {
    Vec3 position{0};
    Vec3 forward{0, 0, 1};
    float half_length = 2, half_width = 1;
    float speed = 0;  // m/s along forward
};

struct RoadUsers {
    std::vector<RoadUser> near;
};

RoadUsers& road_users(Engine& engine);

// How far the route `corners` runs from `from_arc` (metres along it) before it meets one of `users`,
// at most `reach`: its points sampled every metre, a user met where its box comes within `half_width`
// of one. Also the speed of the one met (0 with none).
struct ClearRoad {
    float distance = 1e9f;
    float speed = 0;
};
ClearRoad clear_road_ahead(const std::vector<Vec3>& corners, Vec3 from, float half_width, float reach,
                           const std::vector<RoadUser>& users);

}  // namespace rv
