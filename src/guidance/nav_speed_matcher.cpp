/*
 * Carries the truck's reported speed over to its guide agent on every update, through two
 * references looked up once in on_start. With either one missing, on_start logs it and on_update
 * leaves the agent's speed alone.
 */
#include "guidance/nav_speed_matcher.hpp"

#include "engine/log.hpp"

namespace rv {

void NavSpeedMatcher::on_start() {
    agent = object().get_component<NavAgent>();
    carController = object().get_component_in_parent<VehicleController>();
    if (!agent) log_warning("NavSpeedMatcher on {}: no navigation agent on this object", object().path());
    if (!carController) log_warning("NavSpeedMatcher on {}: no vehicle controller above it", object().path());
}

void NavSpeedMatcher::on_update() {
    NavAgent* a = agent.get();
    VehicleController* car = carController.get();
    // The factor applies to the raw value, so a truck reporting 40 gives the agent 20.
    if (a && car) a->speed = car->speed() * 0.5f;
}

void NavSpeedMatcher::reflect(TypeBuilder<NavSpeedMatcher>& t) {
    t.field("carController", &NavSpeedMatcher::carController).field("agent", &NavSpeedMatcher::agent);
}

}  // namespace rv
