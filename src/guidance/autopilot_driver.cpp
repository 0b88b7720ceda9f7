#include "guidance/autopilot_driver.hpp"

#include <algorithm>
#include <cmath>

namespace rv {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSearchAhead = 40;    // m of route searched ahead of the last known place
constexpr float kHitMemory = 1.0f;    // s a collision is remembered for
constexpr float kTaper = 8;           // m over which a route leaves / rejoins its centre line
constexpr float kStandingKmh = 2.5f;  // slower than this the truck counts as standing

// Stopping with one pedal: the brake while rolling forward, the throttle while rolling back, then the
// handbrake, and no pedal (the brake would drive a standing truck backwards).
DriveControls stop(float kmh) {
    DriveControls c;
    if (kmh > kStandingKmh)
        c.brake = 1;
    else if (kmh < -kStandingKmh)
        c.throttle = 1;
    else
        c.handbrake = true;
    return c;
}

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

float flat_distance(Vec3 a, Vec3 b) {
    return glm::length(flat(a - b));
}

Vec3 flat_dir(Vec3 v) {
    const Vec3 f = flat(v);
    const float len = glm::length(f);
    return len > 1e-6f ? f / len : Vec3(0, 0, 1);
}

// The fastest the truck can go (m/s) and still turn on `curvature` (1/m) with some lock to spare: its
// steer angle falls off with speed.
float speed_for_curvature(const AutopilotTruck& t, float curvature, float slowest) {
    const float wheelbase = t.wheelbase > 0.5f ? t.wheelbase : 3.5f;
    const float falloff = t.steer_falloff_speed > 1 ? t.steer_falloff_speed : 60;
    const float lock = std::max(glm::radians(t.max_steer_angle), 0.05f) * 0.85f;
    const float need = std::atan(wheelbase * std::abs(curvature));
    if (need >= lock) return slowest;
    return std::max(slowest, falloff * (lock / std::max(need, 1e-4f) - 1) / 3.6f);
}

}  // namespace

const char* autopilot_mode_name(AutopilotMode m) {
    switch (m) {
        case AutopilotMode::Drive:
            return "drive";
        case AutopilotMode::Reverse:
            return "reverse";
        case AutopilotMode::Arrived:
            return "arrived";
        case AutopilotMode::NoRoute:
            break;
    }
    return "no route";
}

void AutopilotDriver::set_route(std::vector<Vec3> corners) {
    route_ = std::move(corners);
    arc_.assign(route_.size(), 0);
    for (size_t i = 1; i < route_.size(); ++i)
        arc_[i] = arc_[i - 1] + flat_distance(route_[i], route_[i - 1]);
    segment_ = 0;
    if (route_.size() < 2) {
        route_.clear();
        arc_.clear();
        mode_ = AutopilotMode::NoRoute;
        wants_route_ = true;
        return;
    }
    wants_route_ = false;
    stuck_for_ = 0;
    if (mode_ != AutopilotMode::Reverse) mode_ = AutopilotMode::Drive;
}

void AutopilotDriver::collided(float impact_speed) {
    // A brush or a kerb is no reason to back up; a knock that stops the truck is. Backing up, it is
    // already doing what a knock would make it do.
    if (impact_speed >= 1.0f && mode_ == AutopilotMode::Drive) since_hit_ = 0;
}

float AutopilotDriver::locate(Vec3 p) {
    float best = 1e30f, best_arc = 0;
    size_t best_seg = segment_;
    const size_t first = segment_ > 0 ? segment_ - 1 : 0;
    for (size_t i = first; i + 1 < route_.size(); ++i) {
        if (arc_[i] > arc_[segment_] + kSearchAhead) break;
        const Vec3 a = flat(route_[i]), b = flat(route_[i + 1]), q = flat(p);
        const float len = arc_[i + 1] - arc_[i];
        const float t = len > 1e-6f ? std::clamp(glm::dot(q - a, b - a) / (len * len), 0.0f, 1.0f) : 0.0f;
        const float d = glm::length(q - (a + (b - a) * t));
        if (d < best - 1e-4f) {
            best = d;
            best_arc = arc_[i] + t * len;
            best_seg = i;
        }
    }
    segment_ = best_seg;
    off_route_ = best;
    return best_arc;
}

Vec3 AutopilotDriver::point_at(float arc) const {
    if (arc >= arc_.back()) return route_.back();
    size_t i = segment_;
    while (i + 2 < route_.size() && arc_[i + 1] < arc) ++i;
    const float len = arc_[i + 1] - arc_[i];
    const float t = len > 1e-6f ? std::clamp((arc - arc_[i]) / len, 0.0f, 1.0f) : 1.0f;
    return route_[i] + (route_[i + 1] - route_[i]) * t;
}

float AutopilotDriver::speed_plan(float progress, const AutopilotTruck& truck) const {
    const float a_brake = std::max(params.brake_decel, 0.5f);
    const float a_lat = std::max(params.lateral_accel, 0.5f);
    const float v_turn = params.turn_speed_min / 3.6f;
    float best = params.cruise_speed / 3.6f;
    // No turn beyond the distance it takes to brake from cruising speed matters yet.
    const float horizon = best * best / (2 * a_brake) + 10;
    for (size_t i = segment_ + 1; i + 1 < route_.size(); ++i) {
        const float d = arc_[i] - progress;
        if (d > horizon) break;
        const Vec3 in = flat_dir(route_[i] - route_[i - 1]), out = flat_dir(route_[i + 1] - route_[i]);
        const float turn = std::acos(std::clamp(glm::dot(in, out), -1.0f, 1.0f));
        if (turn < 0.05f) continue;
        // A right angle is taken on the corner radius; sharper turns tighten fast, a U-turn at the least.
        const float half = turn * 0.5f;
        const float radius = half < kPi * 0.49f ? params.corner_radius / std::tan(half) : 0.0f;
        float v_corner = std::max(v_turn, std::sqrt(a_lat * radius));
        if (radius > 0.1f) v_corner = std::min(v_corner, speed_for_curvature(truck, 1 / radius, v_turn));
        best = std::min(best, std::sqrt(v_corner * v_corner + 2 * a_brake * std::max(d, 0.0f)));
    }
    // Coming to a stop at the end, reaching it at a walk.
    const float to_end = arc_.back() - progress - params.arrive_radius * 0.5f;
    best = std::min(best, std::sqrt(2 * a_brake * std::max(to_end, 0.0f)));
    return best;
}

void AutopilotDriver::start_reverse(float desired_steer) {
    mode_ = AutopilotMode::Reverse;
    // Backing up with the wheels the other way swings the nose towards where it wanted to go.
    reverse_steer_ = std::abs(desired_steer) < 0.05f ? 0.0f : (desired_steer > 0 ? -1.0f : 1.0f);
    reverse_for_ = 0;
    reverse_stalled_for_ = 0;
    stuck_for_ = 0;
    since_hit_ = 1e9f;
    ++retries_;
}

DriveControls AutopilotDriver::update(const AutopilotTruck& truck, float dt) {
    dt = std::isfinite(dt) ? std::max(dt, 0.0f) : 0.0f;
    DriveControls c;
    const float v = truck.speed_kmh / 3.6f;
    // On its side or its roof no pedal helps: the player's reset puts it back on the road, once.
    if (truck.up.y < 0.5f) {
        overturned_for_ += dt;
        if (overturned_for_ >= params.overturned_seconds) {
            overturned_for_ = 0;
            mode_ = mode_ == AutopilotMode::Reverse ? AutopilotMode::Drive : mode_;
            wants_route_ = true;
            last_throttle_ = 0;
            c.reset = true;
            return c;
        }
    } else {
        overturned_for_ = 0;
    }
    if (route_.size() < 2) {
        mode_ = AutopilotMode::NoRoute;
        wants_route_ = true;
        planned_kmh_ = 0;
        last_throttle_ = 0;
        return stop(truck.speed_kmh);
    }
    const float progress = locate(truck.position);
    if (off_route_ > params.replan_distance) wants_route_ = true;
    const float to_end = flat_distance(truck.position, route_.back());

    if (mode_ == AutopilotMode::Arrived && to_end > 2 * params.arrive_radius) mode_ = AutopilotMode::Drive;
    if (mode_ == AutopilotMode::Drive && to_end < params.arrive_radius) mode_ = AutopilotMode::Arrived;
    if (mode_ == AutopilotMode::Arrived) {
        planned_kmh_ = 0;
        last_throttle_ = 0;
        return stop(truck.speed_kmh);
    }

    if (mode_ == AutopilotMode::Reverse) {
        if (reverse_for_ == 0) reverse_from_ = truck.position;
        reverse_for_ += dt;
        // Not rolling back after a moment: something is behind as well.
        if (reverse_for_ > 0.7f && v > -0.3f)
            reverse_stalled_for_ += dt;
        else
            reverse_stalled_for_ = 0;
        const bool done = reverse_for_ >= params.reverse_seconds ||
                          flat_distance(truck.position, reverse_from_) >= params.reverse_distance ||
                          reverse_stalled_for_ > 1.0f;
        if (!done) {
            planned_kmh_ = -truck.top_speed * 0.2f;
            c.brake = 0.6f;  // on a standing truck the brake pedal drives it backwards
            c.steer = reverse_steer_;
            last_throttle_ = 0;
            return c;
        }
        // Retry along the same route: the back-up turned the nose towards it. A route planned afresh
        // from here could go round the other side, the way the nose now points away from.
        mode_ = AutopilotMode::Drive;
        stuck_for_ = 0;
        since_retry_ = 0;
        last_throttle_ = 0;
    }
    since_retry_ += dt;

    const Vec3 fwd = flat_dir(truck.forward), right = right_of_heading(fwd);
    float look = params.lookahead_min + params.lookahead_time * std::abs(v);
    // Aiming far past a sharp corner cuts it: round a corner the aim stays nearer the corner itself.
    if (segment_ + 2 < route_.size()) {
        const Vec3 in = flat_dir(route_[segment_ + 1] - route_[segment_]);
        const Vec3 out = flat_dir(route_[segment_ + 2] - route_[segment_ + 1]);
        if (glm::dot(in, out) < 0.7f)
            look =
                std::max(params.lookahead_min, std::min(look, arc_[segment_ + 1] - progress + 0.5f * look));
    }
    const Vec3 rel = flat(point_at(progress + look) - truck.position);
    const float x = glm::dot(rel, right), z = glm::dot(rel, fwd);
    const float wheelbase = truck.wheelbase > 0.5f ? truck.wheelbase : 3.5f;
    const float falloff = truck.steer_falloff_speed > 1 ? truck.steer_falloff_speed : 60;
    const float max_angle =
        std::max(glm::radians(truck.max_steer_angle), 0.05f) / (1 + std::abs(truck.speed_kmh) / falloff);
    float curvature;  // 1/m, positive to the right
    if (z <= 0.1f * std::abs(x) && z < 1.0f)
        curvature = (x >= 0 ? 1.0f : -1.0f) * std::tan(max_angle) / wheelbase;  // behind: turn full lock
    else
        curvature = 2 * x / std::max(x * x + z * z, 0.01f);
    const float angle = std::atan(wheelbase * curvature);
    c.steer = std::clamp(angle / max_angle, -1.0f, 1.0f);

    const float a_lat = std::max(params.lateral_accel, 0.5f);
    // Planned from a little way ahead: the brakes take a moment to bite, and a driver looks ahead too.
    float plan = std::min(speed_plan(progress, truck), speed_plan(progress + std::abs(v) * 0.8f, truck));
    plan = std::min(plan, speed_for_curvature(truck, curvature, params.turn_speed_min / 3.6f));
    plan = std::min(plan, std::max(params.turn_speed_min / 3.6f,
                                   std::sqrt(2 * a_lat / std::max(std::abs(curvature), 1e-4f))));
    plan = std::min(plan, truck.top_speed * 0.9f / 3.6f);
    if (since_retry_ < params.retry_seconds) plan = std::min(plan, params.retry_speed / 3.6f);
    // The end is still ahead but the plan has run out: creep up to it.
    plan = std::max(plan, std::min(1.0f, to_end));
    // A road user ahead: its speed at most, braking to stand a gap behind it.
    if (truck.clear_ahead < 1e8f) {
        const float room = truck.clear_ahead - params.follow_gap - params.follow_time * std::max(v, 0.0f);
        const float follow =
            std::max(truck.ahead_speed, 0.0f) + std::sqrt(2 * std::max(params.brake_decel, 0.5f) * std::max(room, 0.0f));
        plan = std::min(plan, room > 0 ? follow : 0.0f);
        if (plan < 0.2f && v < 1.0f) {
            // Waiting behind it, held as a driver holds a truck: no pushing, so never "stuck".
            planned_kmh_ = 0;
            last_throttle_ = 0;
            stuck_for_ = 0;
            DriveControls held = c;
            held.throttle = 0;
            held.brake = 0;
            held.handbrake = true;
            return held;
        }
    }
    planned_kmh_ = plan * 3.6f;

    const float err = plan - v;
    if (err > 0) {
        c.throttle = std::clamp(0.15f + 0.35f * err, 0.0f, 1.0f);
    } else if (err < -0.5f && truck.speed_kmh > kStandingKmh) {
        // Full brakes only to stop at the end; and no brake at a walk, where it would back the truck up.
        c.brake = std::clamp(0.45f * -err, 0.0f, 0.8f);
    }

    since_hit_ += dt;
    if (last_throttle_ > 0.1f && std::abs(v) < 0.4f)
        stuck_for_ += dt;
    else
        stuck_for_ = 0;
    last_throttle_ = c.throttle;
    if (stuck_for_ > params.stuck_seconds || (since_hit_ < kHitMemory && std::abs(v) < 0.8f)) {
        start_reverse(c.steer);
        c = {};
        // Blocked: a toot first, which opens a yard gate whose door hears it, then back up and retry.
        c.horn = true;
        last_throttle_ = 0;
    }
    return c;
}

float drive_time(const std::vector<Vec3>& corners, const AutopilotParams& params, float accel) {
    if (corners.size() < 2) return 0;
    constexpr float kStep = 2;  // m
    const float cruise = std::max(params.cruise_speed, 1.0f) / 3.6f;
    const float a_lat = std::max(params.lateral_accel, 0.5f), a_brake = std::max(params.brake_decel, 0.5f);
    const float v_turn = std::max(params.turn_speed_min, 1.0f) / 3.6f;
    accel = std::max(accel, 0.1f);
    // The speed limit at points every few metres: cruising, and the turns' speeds at the corners.
    std::vector<float> limit{0};
    for (size_t i = 1; i < corners.size(); ++i) {
        const int steps = std::max(1, int(std::ceil(flat_distance(corners[i], corners[i - 1]) / kStep)));
        for (int k = 1; k < steps; ++k) limit.push_back(cruise);
        float v = cruise;
        if (i + 1 < corners.size()) {
            const float turn = std::acos(std::clamp(
                glm::dot(flat_dir(corners[i] - corners[i - 1]), flat_dir(corners[i + 1] - corners[i])), -1.0f,
                1.0f));
            const float half = turn * 0.5f;
            const float radius =
                half < kPi * 0.49f ? params.corner_radius / std::tan(std::max(half, 1e-3f)) : 0;
            v = std::clamp(std::sqrt(a_lat * radius), v_turn, cruise);
        } else {
            v = 0;
        }
        limit.push_back(v);
    }
    // Each step as long as the route's own, near enough: the limits smoothed by what accelerating and
    // braking allow, then the time at the mean speed of each step.
    const float step = [&] {
        float len = 0;
        for (size_t i = 1; i < corners.size(); ++i) len += flat_distance(corners[i], corners[i - 1]);
        return len / float(limit.size() - 1);
    }();
    for (size_t i = 1; i < limit.size(); ++i)
        limit[i] = std::min(limit[i], std::sqrt(limit[i - 1] * limit[i - 1] + 2 * accel * step));
    for (size_t i = limit.size() - 1; i-- > 0;)
        limit[i] = std::min(limit[i], std::sqrt(limit[i + 1] * limit[i + 1] + 2 * a_brake * step));
    float t = 0;
    for (size_t i = 1; i < limit.size(); ++i) t += step / std::max((limit[i - 1] + limit[i]) * 0.5f, 0.5f);
    return t;
}

std::vector<Vec3> keep_right(const std::vector<Vec3>& corners, float offset,
                             const std::function<bool(Vec3)>& on_road) {
    const size_t n = corners.size();
    if (n < 2 || !(offset > 0)) return corners;
    // The full offset, half of it, the centre line; where even that is too close to something (on_road
    // may ask for room around the point), away to the left instead.
    static constexpr float kKeepRight[] = {1.0f, 0.5f, 0.0f, -0.5f, -1.0f};
    // A shortest route hugs the inside of a turn, and a truck cuts inside its route: the corner of a
    // right turn moves out, away from the kerb it would clip.
    static constexpr float kRightTurn[] = {-1.5f, -1.0f, -0.5f, 0.0f};
    static constexpr float kLeftTurn[] = {1.5f, 1.0f, 0.5f, 0.0f, -0.5f};
    auto shifted = [&](Vec3 centre, Vec3 dir, float scale, bool keep_centre, const auto& factors,
                       std::vector<Vec3>& out) {
        for (float f : factors) {
            const Vec3 p = centre + dir * (offset * scale * f);
            if (!on_road || on_road(p)) {
                out.push_back(p);
                return;
            }
        }
        if (keep_centre) out.push_back(centre);
    };
    std::vector<Vec3> out;
    out.reserve(n * 2 + 2);
    out.push_back(corners[0]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec3 a = corners[i], b = corners[i + 1];
        const Vec3 dir = flat_dir(b - a), right = right_of_heading(dir);
        const float len = flat_distance(a, b);
        if (i == 0 && len > 2 * kTaper) shifted(a + dir * kTaper, right, 1, false, kKeepRight, out);
        if (i + 2 == n) {
            if (len > 2 * kTaper) shifted(b - dir * kTaper, right, 1, false, kKeepRight, out);
            break;
        }
        // A corner moves along the bisector of the two sides' rights, far enough that both sides keep the
        // offset; a turn back on itself moves the corner on ahead instead.
        const Vec3 next_dir = flat_dir(corners[i + 2] - b), next_right = right_of_heading(next_dir);
        const float side = glm::dot(next_dir, right);  // > 0 turning right
        Vec3 m = right + next_right;
        float scale = 1;
        if (glm::length(m) < 0.1f) {
            m = dir;
        } else {
            m = glm::normalize(m);
            scale = 1.0f / std::max(glm::dot(m, right), 0.5f);
        }
        if (side > 0.5f)
            shifted(b, m, scale, true, kRightTurn, out);
        else if (side < -0.5f)
            shifted(b, m, scale, true, kLeftTurn, out);
        else
            shifted(b, m, scale, true, kKeepRight, out);
    }
    out.push_back(corners[n - 1]);
    return out;
}

}  // namespace rv
