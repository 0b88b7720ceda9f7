#include "guidance/autopilot.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/time.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "guidance/road_users.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

constexpr float kReplanEvery = 0.5f;   // s: the least time between two route queries
constexpr float kTargetMoved = 2.0f;   // m the destination may move before the route is planned again
constexpr float kOnRoadSlack = 0.25f;  // m between a point and the mesh that still counts as on it
constexpr float kMeshRadius = 0.6f;    // m the baked mesh already keeps from walls
constexpr float kReachSlack = 1.5f;    // m between a route's end and where it was asked to go
constexpr float kFewTurnsMin = 20;     // m both ways apart before a route with fewer turns is tried

}  // namespace

VehicleController* Autopilot::truck() {
    VehicleController* vc = object().get_component<VehicleController>();
    if (!vc && !warned_) {
        log_warning("Autopilot on {}: no VehicleController on this object; it cannot drive", object().path());
        warned_ = true;
    }
    return vc;
}

SceneObject* Autopilot::destination() {
    if (SceneObject* t = target.get()) return t;
    // Looked up again only now and then (a line may change its target), and at once when the target
    // it found went away.
    SceneObject* last = found_.get();
    const bool lost = had_found_ && !last;
    if (since_search_ < kReplanEvery && !lost) return last;
    since_search_ = 0;
    // The route line's target: the one that guides this truck, else the scene's only one.
    SceneObject* mine = nullptr;
    SceneObject* any = nullptr;
    int lines = 0;
    // The lines alone, not every component of the scenes; they are listed in the order they were made,
    // the order a walk of the components meets them, so the last one that guides this truck wins.
    for (const DrawNavigationPath* d : DrawNavigationPath::all()) {
        if (!d->is_running() || !d->target.get()) continue;
        ++lines;
        any = d->target.get();
        const NavAgent* a = d->agent.get();
        for (const SceneObject* o = a ? &a->object() : nullptr; o; o = o->parent())
            if (o == &object()) mine = d->target.get();
    }
    SceneObject* found = mine ? mine : lines == 1 ? any : nullptr;
    found_ = found;
    had_found_ = found != nullptr;
    return found;
}

AutopilotTruck Autopilot::sense(VehicleController& vc) const {
    AutopilotTruck t;
    const Transform& tr = transform();
    t.position = tr.position();
    t.forward = tr.forward();
    t.up = tr.up();
    t.speed_kmh = vc.speed();
    t.max_steer_angle = vc.max_steer_angle;
    t.steer_falloff_speed = vc.steer_falloff_speed;
    t.top_speed = vc.top_speed;
    // The wheelbase from where the physics has the wheels; a truck not built yet keeps the default.
    float front = -1e9f, back = 1e9f;
    for (int i = 0; i < vc.wheel_count(); ++i) {
        const float along = glm::dot(vc.wheel_position(i) - t.position, t.forward);
        front = std::max(front, along);
        back = std::min(back, along);
    }
    if (front - back > 0.5f) t.wheelbase = front - back;
    return t;
}

std::vector<Vec3> Autopilot::route(NavigationService& nav, Vec3 from, Vec3 to) const {
    // A truck that ran wide onto a pavement stands off the mesh, where no route starts: it starts from
    // the nearest road point found around the truck instead.
    Vec3 entry = from;
    if (Vec3 q; !nav.nearest_point(from, &q)) {
        bool found = false;
        for (float r : {3.0f, 6.0f, 10.0f}) {
            for (int k = 0; k < 8 && !found; ++k) {
                const float a = float(k) * 0.7853982f;
                const Vec3 probe = from + Vec3(std::sin(a) * r, 0, std::cos(a) * r);
                if (nav.nearest_point(probe, &q)) {
                    entry = q;
                    found = true;
                }
            }
            if (found) break;
        }
        if (!found) return {};
    }
    std::vector<Vec3> best = route_from(nav, entry, to);
    if (entry != from && best.size() >= 2) best.insert(best.begin(), from);
    return best;
}

std::vector<Vec3> Autopilot::route_from(NavigationService& nav, Vec3 from, Vec3 to) const {
    std::vector<Vec3> best = nav.find_path(from, to);
    if (!prefer_few_turns) return best;
    auto reaches = [](const std::vector<Vec3>& r, Vec3 p) {
        return r.size() >= 2 && std::hypot(r.back().x - p.x, r.back().z - p.z) < kReachSlack;
    };
    // The shortest route across a grid of streets zigzags round every block corner, slowing for each.
    // Two candidates with one corner each, along the streets the ends are on, are longer but often
    // quicker to drive.
    if (std::abs(to.x - from.x) < kFewTurnsMin || std::abs(to.z - from.z) < kFewTurnsMin) return best;
    const AutopilotParams& p = driver_.params;
    float best_time = reaches(best, to) ? drive_time(best, p) : 1e30f;
    for (Vec3 via : {Vec3(to.x, from.y, from.z), Vec3(from.x, from.y, to.z)}) {
        Vec3 on;
        if (!nav.nearest_point(via, &on) || std::hypot(on.x - via.x, on.z - via.z) > kReachSlack) continue;
        std::vector<Vec3> a = nav.find_path(from, on), b = nav.find_path(on, to);
        if (!reaches(a, on) || !reaches(b, to)) continue;
        a.insert(a.end(), b.begin() + 1, b.end());
        if (const float t = drive_time(a, p); t < best_time) {
            best_time = t;
            best = std::move(a);
        }
    }
    return best;
}

std::vector<Vec3> Autopilot::planned_route(Vec3 from, Vec3 to) const {
    NavigationService* nav = services().navigation;
    std::vector<Vec3> corners = nav ? route(*nav, from, to) : std::vector<Vec3>{from, to};
    if (nav && corners.size() >= 2) {
        // The mesh keeps an agent's narrow radius from walls; a truck is wider: a point counts as on the
        // road when the mesh also reaches a little way round it.
        auto on_mesh = [nav](Vec3 p) {
            Vec3 q;
            return nav->nearest_point(p, &q) && std::hypot(q.x - p.x, q.z - p.z) < kOnRoadSlack;
        };
        const float room = std::max(truck_half_width_ - kMeshRadius, 0.0f);
        auto on_road = [&](Vec3 p) {
            return on_mesh(p) && on_mesh(p + Vec3(room, 0, 0)) && on_mesh(p - Vec3(room, 0, 0)) &&
                   on_mesh(p + Vec3(0, 0, room)) && on_mesh(p - Vec3(0, 0, room));
        };
        corners = keep_right(corners, lane_offset, on_road);
    }
    return corners;
}

void Autopilot::plan(Vec3 from, Vec3 to) {
    std::vector<Vec3> corners = planned_route(from, to);
    driver_.params.cruise_speed = cruise_speed;
    // No route from here this time: the old one, if any, still leads back onto the road.
    if (corners.size() >= 2 || driver_.route().empty()) driver_.set_route(std::move(corners));
    routed_to_ = to;
    routed_ = true;
    since_plan_ = 0;
    ++routes_planned_;
}

void Autopilot::on_enable() {
    routed_ = false;
    since_plan_ = 1e9f;
    since_search_ = 1e9f;
    found_ = nullptr;
    had_found_ = false;
    driver_ = AutopilotDriver{};
    if (VehicleController* vc = truck()) vc->scripted = true;
    if (const Collider* box = object().get_component<Collider>(); box && box->shape == ColliderShape::Box) {
        truck_half_width_ = std::abs(box->size.x * transform().local_scale().x) * 0.5f;
        truck_half_length_ = std::abs(box->size.z * transform().local_scale().z) * 0.5f + std::abs(box->center.z);
    }
}

void Autopilot::on_disable() {
    VehicleController* vc = object().get_component<VehicleController>();
    if (!vc) return;
    vc->set_input(0, 0, 0);
    vc->handbrake = false;
    vc->scripted = false;
}

void Autopilot::on_update() {
    VehicleController* vc = truck();
    if (!vc) return;
    const float dt = delta_time();
    since_plan_ += dt;
    since_search_ += dt;
    const AutopilotTruck t = sense(*vc);
    SceneObject* dest = destination();
    if (dest && since_plan_ >= kReplanEvery) {
        const Vec3 to = dest->transform().position();
        if (!routed_ || driver_.wants_route() || glm::length(to - routed_to_) > kTargetMoved)
            plan(t.position, to);
    }
    if (!dest) {
        if (routed_) driver_.set_route({});
        routed_ = false;
        if (!warned_no_target_)
            log_warning(
                "Autopilot on {}: no destination (no target and no route line with one); it holds the "
                "truck where it is",
                object().path());
        warned_no_target_ = true;
    } else {
        warned_no_target_ = false;
    }
    AutopilotTruck sensed = t;
    if (const RoadUsers& users = road_users(engine()); !users.near.empty()) {
        // Along the route from its front bumper, as wide as the truck and a little more.
        const Vec3 front = t.position + glm::normalize(Vec3{t.forward.x, 0, t.forward.z} + Vec3(1e-6f, 0, 0)) *
                                            truck_half_length_;
        const ClearRoad road = clear_road_ahead(driver_.route(), front, truck_half_width_ + 0.4f, 45, users.near);
        sensed.clear_ahead = road.distance;
        sensed.ahead_speed = road.speed;
    }
    const DriveControls c = driver_.update(sensed, dt);
    vc->scripted = true;
    // One more source of the truck's controls: while it drives, the player's are not read.
    vc->drive(c);
    if (c.reset) vc->reset_vehicle();
}

void Autopilot::on_collision_enter(const Collision& c) {
    driver_.collided(c.impact_speed);
}

void Autopilot::reflect(TypeBuilder<Autopilot>& t) {
    t.field("target", &Autopilot::target)
        .field("cruise_speed", &Autopilot::cruise_speed)
        .field("lane_offset", &Autopilot::lane_offset)
        .field("prefer_few_turns", &Autopilot::prefer_few_turns);
    t.property<std::string>("mode",
                            [](const Autopilot& a) { return std::string(autopilot_mode_name(a.mode())); });
    t.property<float>("planned_speed", [](const Autopilot& a) { return a.driver().planned_speed(); });
    t.property<int>("retries", [](const Autopilot& a) { return a.driver().retries(); });
}

}  // namespace rv
