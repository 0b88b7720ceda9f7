#include "engine/navigation/navigation_components.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace rv {

bool NavAgent::set_destination(Vec3 target) {
    destination = target;
    if (!is_running()) {
        log_warning("nav agent {}: a destination was asked for while it is disabled", object().path());
        return false;
    }
    NavigationService* nav = services().navigation;
    std::vector<Vec3> path = nav ? nav->find_path(transform().position(), target) : std::vector<Vec3>{};
    if (path.empty()) {
        // Keep the previous path: no route now does not erase the last known one.
        return false;
    }
    corners = std::move(path);
    next_corner_ = 1;
    has_path_ = true;
    replan_ = false;
    return true;
}

void NavAgent::warp(Vec3 p) {
    transform().set_position(p);
    corners.clear();
    has_path_ = false;
}

void NavAgent::on_enable() {
    // Goes on from wherever its object is now (its truck carried it while it was disabled). The route is
    // planned again from here before the agent next moves, unless a new destination comes first.
    replan_ = has_path_ && next_corner_ < corners.size();
}

void NavAgent::replan() {
    replan_ = false;
    NavigationService* nav = services().navigation;
    std::vector<Vec3> path = nav ? nav->find_path(transform().position(), destination) : std::vector<Vec3>{};
    if (path.empty()) return;  // no route from here: the old one is kept where it was left
    corners = std::move(path);
    next_corner_ = 1;
}

void NavAgent::on_update() {
    if (stopped || !has_path_ || speed <= 0) return;
    if (replan_) replan();
    float step = speed * delta_time();
    Vec3 pos = transform().position();
    while (step > 0 && next_corner_ < corners.size()) {
        Vec3 goal = corners[next_corner_];
        Vec3 d = goal - pos;
        float len = glm::length(d);
        if (len <= step) {
            pos = goal;
            step -= len;
            ++next_corner_;
        } else {
            pos += d * (step / len);
            step = 0;
        }
    }
    transform().set_position(pos);
}

void NavAgent::reflect(TypeBuilder<NavAgent>& t) {
    t.field("speed", &NavAgent::speed).field("stopped", &NavAgent::stopped);
    t.field("destination", &NavAgent::destination).field("corner", &NavAgent::corners);
    t.field("stopping_distance", &NavAgent::stopping_distance);
    t.property<int>("corners", [](const NavAgent& a) { return int(a.corners.size()); });
    t.op("SetDestination", &NavAgent::set_destination);
}

void register_navigation_components(TypeRegistry& r) {
    r.component<NavAgent>("", "NavAgent", true);
}

}  // namespace rv
