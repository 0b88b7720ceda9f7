#include "vehicle/vehicle_controller.hpp"

#include <algorithm>
#include <cmath>

#include "city/knockable_post.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/time.hpp"
#include "vehicle/player_controls.hpp"

namespace rv {
namespace {

constexpr float kRollingKmh = 2.0f;  // below this the truck counts as standing
constexpr float kPutBackEffectSeconds = 1.5f;  // one pulse of the spawn effect's default period

// Goes depth-first and does not stop at a match, so a "Wheel" object nested under another is
// listed as well. The starting object itself is not tested.
void find_wheels(SceneObject& obj, std::vector<SceneObject*>& out) {
    for (auto& ch : obj.children()) {
        if (ch->name().rfind("Wheel", 0) == 0) out.push_back(ch.get());
        find_wheels(*ch, out);
    }
}

// NaN and infinity become 0 instead of a limit, as std::clamp would let NaN through: a throttle of
// 3 gives 1, an infinite one gives 0.
float clean(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

float approach(float from, float to, float step) {
    return from < to ? std::min(from + step, to) : std::max(from - step, to);
}

}  // namespace

void VehicleController::set_input(float t, float s, float b) {
    throttle = clean(t, -1, 1);
    steer = clean(s, -1, 1);
    brake = clean(b, 0, 1);
}

bool VehicleController::braking() const {
    return brake > 0 || handbrake || (throttle > 0 && speed_kmh_ < -kRollingKmh) ||
           (throttle < 0 && speed_kmh_ > kRollingKmh);
}

bool VehicleController::reversing() const {
    return speed_kmh_ < -kRollingKmh || (throttle < 0 && speed_kmh_ <= kRollingKmh);
}

void VehicleController::kill_engine() {
    engine_running_ = false;
}

// Only forgets: nothing is called through the old pointer, which may dangle. It does not pick up a
// new bridge either; on_enable() does that.
PhysicsBridge* VehicleController::live_bridge() {
    // A bridge that went away (a test tearing down, a restart) leaves nothing of ours behind.
    if (bridge_ && bridge_ != services().physics) {
        bridge_ = nullptr;
        vehicle_ = 0;
        chassis_ = 0;
    }
    return bridge_;
}

void VehicleController::on_enable() {
    live_bridge();
    if (!bridge_) bridge_ = services().physics;
    if (bridge_) bridge_->add_client(this);
}

void VehicleController::on_disable() {
    // Wheels left stale by an unwatched run take their last pose now, before this component stops
    // being a client of the steps.
    if (wheels_stale_) pose_wheels();
    if (live_bridge()) bridge_->remove_client(this);
}

void VehicleController::on_destroy() {
    if (!live_bridge()) return;
    if (vehicle_ && bridge_->world().vehicle_exists(vehicle_)) bridge_->world().destroy_vehicle(vehicle_);
    bridge_->remove_client(this);
    vehicle_ = 0;
    bridge_ = nullptr;
}

bool VehicleController::build_vehicle() {
    RigidBody* rb = object().get_component<RigidBody>();
    BodyId body = rb ? bridge_->body_of(*rb) : 0;
    if (!rb || rb->is_kinematic) {
        if (!warned_)
            log_warning(
                "vehicle {}: a VehicleController needs a non-kinematic RigidBody on its object; it cannot "
                "drive",
                object().path());
        warned_ = true;
        return false;
    }
    if (!body) return false;  // the body comes with the bridge's next sync
    PhysicsWorld& w = bridge_->world();
    if (vehicle_ && w.vehicle_exists(vehicle_) && chassis_ == body) return true;

    Transform& t = transform();
    const Quat inv = glm::inverse(t.rotation());
    if (wheels_stale_) pose_wheels();
    std::vector<SceneObject*> wheel_objects;
    find_wheels(object(), wheel_objects);
    std::vector<Vec3> centres = wheel_positions;
    if (centres.empty())
        for (SceneObject* o : wheel_objects)
            centres.push_back(inv * (o->transform().position() - t.position()));
    if (centres.empty()) centres = {{0.9f, 0, 1.5f}, {-0.9f, 0, 1.5f}, {0.9f, 0, -1.5f}, {-0.9f, 0, -1.5f}};
    if (centres.size() > 16) {
        log_warning("vehicle {}: {} wheels; using the first 16", object().path(), centres.size());
        centres.resize(16);
    }

    float front = -1e9f;
    for (Vec3 c : centres) front = std::max(front, c.z);
    const float stiffness =
        suspension_stiffness > 1 && std::isfinite(suspension_stiffness) ? suspension_stiffness : 30;
    // Loaded, the springs are shorter than at rest by g / (wheels x stiffness): mounted that much lower,
    // the wheels rest where the model puts them.
    const float sag =
        std::min(9.81f / (float(centres.size()) * stiffness), std::max(suspension_travel, 0.0f));
    VehicleDesc desc;
    desc.rolling_resistance = rolling_resistance;
    desc.handbrake_force = handbrake_force;
    for (Vec3 c : centres) {
        WheelDesc wd;
        wd.connection_point = c + Vec3(0, suspension_rest_length - sag, 0);
        wd.radius = wheel_radius;
        wd.suspension_rest_length = suspension_rest_length;
        wd.suspension_stiffness = stiffness;
        wd.damping_compression = suspension_damping;
        wd.damping_relaxation = suspension_damping * 1.5f;
        wd.max_suspension_travel = suspension_travel;
        wd.friction_slip = tyre_grip;
        wd.roll_influence = roll_influence;
        wd.steerable = c.z > front - 0.5f;
        wd.driven = all_wheel_drive || !wd.steerable;
        desc.wheels.push_back(wd);
    }
    // Every model wheel turns with its nearest physics wheel; the one on top of it also takes its place.
    // Their rest poses are taken once: a rebuilt vehicle finds them already turned.
    for (SceneObject* o : visual_wheels_.empty() ? wheel_objects : std::vector<SceneObject*>{}) {
        const Vec3 local = inv * (o->transform().position() - t.position());
        VisualWheel vw;
        vw.object = o;
        vw.rest_rotation = inv * o->transform().rotation();
        float best = 1e9f;
        for (size_t i = 0; i < centres.size(); ++i) {
            const float d = glm::length(local - centres[i]);
            if (d < best) {
                best = d;
                vw.wheel = int(i);
            }
        }
        vw.exact = best < 0.3f;
        visual_wheels_.push_back(vw);
    }
    if (vehicle_ && w.vehicle_exists(vehicle_)) w.destroy_vehicle(vehicle_);
    vehicle_ = w.create_vehicle(body, desc);
    chassis_ = body;
    post_reach_ = Vec3(0);
    return vehicle_ != 0;
}

void VehicleController::before_physics_step(float dt) {
    if (!bridge_ || !is_running()) return;
    if (!build_vehicle()) return;
    PhysicsWorld& w = bridge_->world();
    const float kmh = w.vehicle_speed_kmh(vehicle_);
    const float engine = std::max(max_engine_force, 0.0f), brakes = std::max(max_brake_force, 0.0f);
    VehicleInput in;
    in.brake = brake * brakes;
    if (throttle > 0) {
        if (kmh < -kRollingKmh)
            in.brake = std::max(in.brake, throttle * brakes);
        else if (kmh < top_speed)
            in.engine_force = throttle * engine;
    } else if (throttle < 0) {
        if (kmh > kRollingKmh)
            in.brake = std::max(in.brake, -throttle * brakes);
        else if (kmh > -top_speed * 0.2f)
            in.engine_force = throttle * engine * 0.6f;
    } else if (brake <= 0 && std::abs(kmh) < kRollingKmh) {
        in.brake = 0.3f * brakes;  // standing with no input: held, so a parked truck does not creep
    }
    if (!engine_running_) in.engine_force = 0;
    if (in.brake > 0 && in.engine_force != 0 && brake > 0) in.engine_force = 0;
    const float falloff = steer_falloff_speed > 1 ? steer_falloff_speed : 60;
    // `steer` is towards the picture's right; the physics turns wheels by yaw.
    in.steering =
        kRightTurnYawSign * glm::radians(max_steer_angle) * steer / (1.0f + std::abs(kmh) / falloff);
    in.handbrake = handbrake;
    w.set_vehicle_input(vehicle_, in);
}

void VehicleController::after_physics_step(float dt) {
    if (!bridge_ || !vehicle_) return;
    PhysicsWorld& w = bridge_->world();
    if (!w.vehicle_exists(vehicle_)) {
        vehicle_ = 0;
        return;
    }
    knock_posts_in_the_way(w);
    report_speed(w.vehicle_speed_kmh(vehicle_));
    wheels_stale_ = true;
    // The model's wheels are drawn; an unwatched run poses them only when the truck's own code reads
    // them (its ride height).
    if (Engine* e = Engine::current(); !e || e->watched()) pose_wheels();
}

Vec3 VehicleController::footprint() {
    // The truck's footprint from its wheels, with the bodywork past them.
    float hx = 0.9f, hz = 1.5f;
    if (wheels_stale_) pose_wheels();
    std::vector<Vec3> centres = wheel_positions;
    if (centres.empty()) {
        std::vector<SceneObject*> wheel_objects;
        find_wheels(object(), wheel_objects);
        const Quat inv = glm::inverse(transform().rotation());
        for (SceneObject* o : wheel_objects)
            centres.push_back(inv * (o->transform().position() - transform().position()));
    }
    for (Vec3 c : centres) hx = std::max(hx, std::abs(c.x)), hz = std::max(hz, std::abs(c.z));
    return {hx + 0.3f, 0, hz + wheel_radius + 0.6f};
}

void VehicleController::knock_posts_in_the_way(PhysicsWorld& w) {
    if (!chassis_ || !w.body_exists(chassis_)) return;
    const Pose pose = w.pose(chassis_);
    // The footprint is the truck's own and stays; only a rebuilt vehicle measures it again.
    if (post_reach_.z <= 0) post_reach_ = footprint();
    const Vec3 along = pose.rotation * Vec3(0, 0, 1);
    const Vec3 v = w.linear_velocity(chassis_);
    const Vec3 flat{v.x, 0, v.z};
    const int knocked = city::knock_posts(pose.position, along, post_reach_.x, post_reach_.z, flat);
    if (knocked == 0) return;
    // Each post takes a little of the truck's way, never all of it.
    const float speed = glm::length(flat);
    if (speed < 1e-3f) return;
    const float kept = std::max(0.0f, speed - kPostSpeedLoss * float(knocked)) / speed;
    w.set_linear_velocity(chassis_, Vec3(v.x * kept, v.y, v.z * kept));
}

void VehicleController::pose_wheels() {
    wheels_stale_ = false;
    if (!live_bridge() || !vehicle_) return;
    PhysicsWorld& w = bridge_->world();
    if (!w.vehicle_exists(vehicle_)) return;
    const int n = w.wheel_count(vehicle_);
    for (const VisualWheel& vw : visual_wheels_) {
        SceneObject* o = vw.object.get();
        // The model object may be gone, or a rebuilt vehicle may have fewer wheels than when the
        // pairs were made, since pairs are kept across rebuilds.
        if (!o || vw.wheel >= n) continue;
        const WheelState st = w.wheel_state(vehicle_, vw.wheel);
        if (vw.exact) o->transform().set_position(st.pose.position);
        // The rest rotation applies first, then the physics pose; swapped, a wheel modelled at an
        // angle would spin about the wrong axis.
        o->transform().set_rotation(st.pose.rotation * vw.rest_rotation);
    }
}

// Makes the same test as live_bridge() but, being const, clears nothing. It gives 0 without a
// vehicle, so the range checks in the accessors below also keep them from using a missing bridge.
int VehicleController::wheel_count() const {
    const bool live = bridge_ && bridge_ == services().physics && vehicle_;
    return live && bridge_->world().vehicle_exists(vehicle_) ? bridge_->world().wheel_count(vehicle_) : 0;
}

Quat VehicleController::wheel_rotation(int i) const {
    return i >= 0 && i < wheel_count() ? bridge_->world().wheel_state(vehicle_, i).pose.rotation
                                       : Quat(1, 0, 0, 0);
}

Vec3 VehicleController::wheel_position(int i) const {
    return i >= 0 && i < wheel_count() ? bridge_->world().wheel_position(vehicle_, i) : Vec3(0);
}

bool VehicleController::wheel_on_ground(int i) const {
    return i >= 0 && i < wheel_count() && bridge_->world().wheel_state(vehicle_, i).in_contact;
}

float VehicleController::wheel_spin(int i) const {
    return i >= 0 && i < wheel_count() ? bridge_->world().wheel_state(vehicle_, i).spin : 0.0f;
}

bool VehicleController::wheel_locked(int i) const {
    return i >= 0 && i < wheel_count() && bridge_->world().wheel_state(vehicle_, i).locked;
}

float VehicleController::ride_height() {
    std::vector<Vec3> centres = wheel_positions;
    if (centres.empty()) {
        if (wheels_stale_) pose_wheels();
        std::vector<SceneObject*> wheel_objects;
        find_wheels(object(), wheel_objects);
        const Quat inv = glm::inverse(transform().rotation());
        for (SceneObject* o : wheel_objects)
            centres.push_back(inv * (o->transform().position() - transform().position()));
    }
    if (centres.empty()) return wheel_radius;
    float h = 0;
    for (Vec3 c : centres) h = std::max(h, wheel_radius - c.y);
    return h;
}

float VehicleController::clear_run(Vec3 at, Vec3 dir, float cap) {
    PhysicsBridge* b = live_bridge();
    if (!b) return cap;
    RigidBody* rb = object().get_component<RigidBody>();
    const BodyId self = rb ? b->body_of(*rb) : 0;
    float run = cap;
    // At bumper and cab height: a kerb or a verge is no obstacle, a wall, a fence or a post is.
    for (float h : {0.7f, 1.8f}) {
        const Vec3 from = at + Vec3(0, h, 0);
        if (auto hit = b->raycast(from, from + dir * cap, kAllLayers, self)) run = std::min(run, hit->distance);
    }
    return run;
}

float VehicleController::road_run(Vec3 at, Vec3 dir, float cap) {
    NavigationService* nav = services().navigation;
    if (!nav) return cap;
    // A stretch of kerb, pavement or open ground can be clear for longer than the road itself (across
    // from a side opening, between parked cars), so a way along the road is measured by the road too.
    constexpr float kStep = 1.5f, kOnRoad = 0.75f;
    for (float run = kStep; run <= cap; run += kStep) {
        const Vec3 q = at + dir * run;
        Vec3 on;
        if (!nav->nearest_point_within(q, kOnRoad, &on) || glm::length(Vec2(on.x - q.x, on.z - q.z)) > kOnRoad)
            return run - kStep;
    }
    return cap;
}

bool VehicleController::fits(Vec3 at, Vec3 fwd, Vec3 half) {
    const Vec3 right = right_of_heading(fwd);
    constexpr float kMargin = 0.4f;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) continue;
            const Vec3 reach = fwd * (half.z * float(i)) + right * (half.x * float(j));
            const float len = glm::length(reach);
            if (clear_run(at, reach / len, len + kMargin) < len + kMargin) return false;
        }
    return true;
}

bool VehicleController::place_to_stand(Vec3 here, Vec3 heading, Vec3* at, Vec3* facing) {
    const Vec3 half = footprint();

    // The route, where the truck has one, says which way along the road is onward.
    std::vector<NavAgent*> agents;
    object().get_components_in_children<NavAgent>(agents);
    float route_near = 1e9f;
    for (NavAgent* agent : agents)
        for (size_t i = 1; i < agent->corners.size(); ++i) {
            const Vec3 a = agent->corners[i - 1], ab = agent->corners[i] - a;
            const float len2 = ab.x * ab.x + ab.z * ab.z;
            if (len2 < 1e-4f) continue;
            const Vec3 p = a + ab * std::clamp(glm::dot(here - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
            if (glm::length(p - here) < route_near) {
                route_near = glm::length(p - here);
                heading = glm::normalize(Vec3(ab.x, 0, ab.z));
            }
        }
    const bool onward_known = route_near < 1e9f;
    NavigationService* nav = services().navigation;
    std::vector<Vec3> tried;
    auto try_point = [&](Vec3 p) {
        for (Vec3 q : tried)
            if (glm::length(q - p) < 1.0f) return false;
        tried.push_back(p);
        // Along the road: the line with the longest clear run both ways, then the way along it nearer
        // the truck's own sense of travel.
        float best = -1e9f;
        for (int k = 0; k < 8; ++k) {
            const float a = glm::radians(22.5f * float(k));
            const Vec3 d{std::sin(a), 0, std::cos(a)};
            if (!fits(p, d, half)) continue;
            const float ahead = std::min(clear_run(p, d, 60), road_run(p, d, 60)),
                        behind = std::min(clear_run(p, -d, 60), road_run(p, -d, 60));
            // Straighter onto the present heading wins a near tie.
            const float score = ahead + behind + 2.0f * std::abs(glm::dot(d, heading));
            if (score > best) {
                best = score;
                // Where one way is soon closed (a yard's back wall, a dead end) the truck faces the way
                // out; on an open road it keeps its sense of travel.
                const float sense = glm::dot(d, heading);
                const bool by_room = (!onward_known && std::min(ahead, behind) < 25) || std::abs(sense) <= 1e-3f;
                *facing = (by_room ? ahead >= behind : sense > 0) ? d : -d;
            }
        }
        if (best <= -1e9f) return false;
        *at = p;
        return true;
    };
    // Wider and wider, the nearest point of the drivable mesh and points of a ring round the truck.
    for (float reach : {2.0f, 6.0f, 12.0f, 24.0f, 48.0f, 96.0f, 200.0f, 400.0f}) {
        std::vector<Vec3> found;
        Vec3 q;
        if (!nav || nav->nearest_point_within(here, reach, &q)) found.push_back(nav ? q : here);
        if (nav && reach >= 6)
            for (int k = 0; k < 8; ++k) {
                const float a = glm::radians(45.0f * float(k));
                if (nav->nearest_point_within(here + Vec3(std::sin(a), 0, std::cos(a)) * reach, reach * 0.5f, &q))
                    found.push_back(q);
            }
        std::sort(found.begin(), found.end(),
                  [&](Vec3 a, Vec3 b) { return glm::length(a - here) < glm::length(b - here); });
        for (Vec3 p : found)
            if (try_point(p)) return true;
        if (!nav) break;
    }
    // Nothing clear on the mesh: the route line's nearest point, facing along it.
    float nearest = 1e9f;
    for (NavAgent* agent : agents)
        for (size_t i = 1; i < agent->corners.size(); ++i) {
            const Vec3 a = agent->corners[i - 1], b = agent->corners[i];
            const Vec3 ab = b - a;
            const float len2 = glm::dot(ab, ab);
            if (len2 < 1e-4f) continue;
            const Vec3 p = a + ab * std::clamp(glm::dot(here - a, ab) / len2, 0.0f, 1.0f);
            if (glm::length(p - here) < nearest) {
                nearest = glm::length(p - here);
                *at = p;
                *facing = glm::normalize(Vec3(ab.x, 0, ab.z));
            }
        }
    return nearest < 1e9f;
}

void VehicleController::reset_vehicle() {
    if (!has_object()) return;
    ++resets_;
    Transform& t = transform();
    const Vec3 here = t.position();
    // The present heading; on its roof or nose-down the body's up still says which way it was going.
    Vec3 f = t.forward();
    f.y = 0;
    if (glm::length(f) < 1e-3f) {
        f = t.up();
        f.y = 0;
    }
    f = glm::length(f) < 1e-3f ? Vec3(0, 0, 1) : glm::normalize(f);
    Vec3 road = here, facing = f;
    if (!place_to_stand(here, f, &road, &facing))
        log_warning("vehicle {}: no drivable point or route near ({}, {}, {}); put back upright where it is",
                    object().path(), here.x, here.y, here.z);
    const float yaw = std::atan2(facing.x, facing.z);
    // Children (the visual wheels) are driven from the physics; set them back before the capture.
    t.set_position(road + Vec3(0, ride_height() + 0.05f, 0));
    t.set_rotation(glm::angleAxis(yaw, Vec3(0, 1, 0)));
    if (live_bridge()) bridge_->teleport(object());
    speed_kmh_ = 0;
    key_steer_ = 0;
    // The player sees where the truck was put back.
    SpawnEffect* fx = object().get_component<SpawnEffect>();
    if (!fx) fx = object().add_component<SpawnEffect>();
    fx->play_for(kPutBackEffectSeconds);
}

// Both pedals fully down cancel to a throttle of 0, so the truck rolls on, or is held once below 2
// km/h.
void VehicleController::drive(const DriveControls& c) {
    // One pedal brakes and reverses: brake on a standing truck drives it backwards.
    set_input(c.throttle - c.brake, c.steer, 0);
    handbrake = c.handbrake;
    horn_ = c.horn;
}

float VehicleController::player_steer(const DriveControls& c, float dt) {
    // Nothing held after a key: that key let go, so the steer comes back as a key's does.
    const bool keyed = c.steer_digital || (c.steer == 0 && steered_by_key_);
    steered_by_key_ = keyed;
    dt = std::isfinite(dt) ? std::max(dt, 0.0f) : 0.0f;
    if (!keyed || !std::isfinite(c.steer)) {
        // An analog steer is the player's proportion; a key taken next starts from where it left off.
        key_steer_ = clean(c.steer, -1, 1);
        return key_steer_;
    }
    const float r = std::abs(speed_kmh_) / std::max(key_steer_lock_speed, 1.0f);
    // The lock falls with the cube of the speed: near full through a junction at 20-30 km/h, a small
    // fraction at 80 km/h, where the same wheel angle makes far more sideways pull.
    const float lock = 1.0f / (1.0f + r * r * r);
    const float target = std::clamp(c.steer, -1.0f, 1.0f) * lock;
    if (key_steer_ * target < 0 || std::abs(target) < std::abs(key_steer_)) {
        // Letting go, the other key, or the lock falling as the truck speeds up: back through the centre.
        const float goal = key_steer_ * target < 0 ? 0.0f : target;
        key_steer_ = approach(key_steer_, goal, dt / std::max(key_centre_seconds, 1e-3f));
    } else {
        // Each speed reaches its own lock, and the faster the truck the slower it gets there, so a
        // tap at speed stays a small correction.
        const float seconds = std::max(key_steer_seconds, 1e-3f) * (1.0f + r);
        key_steer_ = approach(key_steer_, target, std::abs(target) * dt / seconds);
    }
    return key_steer_;
}

void VehicleController::read_player_input() {
    InputService* in = services().input;
    if (!in) return;
    DriveControls c = player_drive_controls();
    // Eased here, before the truck takes the controls, so that what a recording keeps is what drove.
    c.steer = player_steer(c, delta_time());
    // A script that drives keeps its inputs; the reset key still works under it.
    if (!scripted) drive(c);
    if (c.reset && !reset_was_held_) reset_vehicle();
    reset_was_held_ = c.reset;
}

void VehicleController::on_collision_enter(const Collision& c) {
    if (!player_input || c.impact_speed < kRumbleImpactSpeed) return;
    InputService* in = services().input;
    if (!in) return;
    // A kerb knock at 1.5 m/s is a light tap; a wall at 10 m/s or more shakes both motors fully.
    const float strength = std::clamp(c.impact_speed / 10.0f, 0.25f, 1.0f);
    in->rumble(strength, strength * 0.6f, int(150 + 250 * strength));
}

void VehicleController::on_update() {
    if (player_input) read_player_input();
}

void VehicleController::reflect(TypeBuilder<VehicleController>& t) {
    t.field("max_engine_force", &VehicleController::max_engine_force);
    t.field("max_brake_force", &VehicleController::max_brake_force);
    t.field("max_steer_angle", &VehicleController::max_steer_angle);
    t.field("steer_falloff_speed", &VehicleController::steer_falloff_speed);
    t.field("top_speed", &VehicleController::top_speed);
    t.field("key_steer_seconds", &VehicleController::key_steer_seconds);
    t.field("key_centre_seconds", &VehicleController::key_centre_seconds);
    t.field("key_steer_lock_speed", &VehicleController::key_steer_lock_speed);
    t.field("handbrake_force", &VehicleController::handbrake_force);
    t.field("all_wheel_drive", &VehicleController::all_wheel_drive);
    t.field("player_input", &VehicleController::player_input);
    t.field("wheel_positions", &VehicleController::wheel_positions);
    t.field("wheel_radius", &VehicleController::wheel_radius);
    t.field("suspension_rest_length", &VehicleController::suspension_rest_length);
    t.field("suspension_stiffness", &VehicleController::suspension_stiffness);
    t.field("suspension_damping", &VehicleController::suspension_damping);
    t.field("suspension_travel", &VehicleController::suspension_travel);
    t.field("tyre_grip", &VehicleController::tyre_grip);
    t.field("roll_influence", &VehicleController::roll_influence);
    t.field("rolling_resistance", &VehicleController::rolling_resistance);
    t.field("throttle", &VehicleController::throttle).field("steer", &VehicleController::steer);
    t.field("brake", &VehicleController::brake).field("handbrake", &VehicleController::handbrake);
    t.property<float>("speed", [](const VehicleController& v) { return v.speed(); });
    t.property<bool>("engine_running", [](const VehicleController& v) { return v.engine_running(); });
    t.op("kill_engine", &VehicleController::kill_engine);
    t.op("start_engine", &VehicleController::start_engine);
    t.op("ResetVehicle", &VehicleController::reset_vehicle);
}

}  // namespace rv
