/*
 * Moves agents in straight lines over a fixed array of slots, the slot index being the agent's id.
 * An agent either heads for a target or keeps a wanted velocity, whichever was set last, and step
 * turns that into a capped velocity and a new position. Calls with an id that is not active change
 * nothing and read as zero or false.
 */
#include "engine/navigation/crowd.hpp"

#include <cmath>

namespace rv {

int NullCrowd::add_agent(Vec3 at, const CrowdAgentParams& params) {
    // The lowest free slot is taken, so the id of a removed agent is given out again.
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        if (agents_[i].active) continue;
        agents_[i] = Agent{};
        agents_[i].active = true;
        agents_[i].position = at;
        agents_[i].max_speed = params.max_speed;
        return int(i);
    }
    return -1;
}

void NullCrowd::remove_agent(int id) {
    if (active(id)) agents_[std::size_t(id)].active = false;
}

bool NullCrowd::active(int id) const {
    return id >= 0 && std::size_t(id) < agents_.size() && agents_[std::size_t(id)].active;
}

bool NullCrowd::set_target(int id, Vec3 target) {
    if (!active(id)) return false;
    agents_[std::size_t(id)].has_target = true;
    agents_[std::size_t(id)].target = target;
    return true;
}

void NullCrowd::set_velocity(int id, Vec3 velocity) {
    if (!active(id)) return;
    agents_[std::size_t(id)].has_target = false;
    agents_[std::size_t(id)].wanted = Vec3(velocity.x, 0, velocity.z);
}

void NullCrowd::set_max_speed(int id, float speed) {
    if (active(id)) agents_[std::size_t(id)].max_speed = speed;
}

void NullCrowd::step(float dt) {
    for (Agent& a : agents_) {
        if (!a.active) continue;
        Vec3 v = a.wanted;
        if (a.has_target) {
            const Vec3 to = a.target - a.position;
            const float d = std::sqrt(to.x * to.x + to.z * to.z);
            // Capping at d / dt stops an agent on its target: 0.5 m away with dt 1 it goes 0.5
            // m/s, not 1.4. Height is left out, so the agent keeps its own.
            v = d > 1e-4f ? Vec3(to.x, 0, to.z) * (std::min(a.max_speed, d / dt) / d) : Vec3(0);
        }
        const float s = std::sqrt(v.x * v.x + v.z * v.z);
        // This matters for set_velocity: a wanted (3, 0, 4) under a limit of 1.4 is scaled by
        // 0.28.
        if (s > a.max_speed && s > 0) v *= a.max_speed / s;
        a.velocity = v;
        a.position += v * dt;
    }
}

Vec3 NullCrowd::position(int id) const {
    return active(id) ? agents_[std::size_t(id)].position : Vec3(0);
}

Vec3 NullCrowd::velocity(int id) const {
    return active(id) ? agents_[std::size_t(id)].velocity : Vec3(0);
}

bool NullCrowd::random_point(Vec3 centre, float radius, const std::function<float()>& draw, Vec3* out) {
    // The square root spreads points evenly over the disc's area; a draw of 0.25 gives half the
    // radius. The angle is drawn first, then the distance.
    const float a = draw() * 6.2831853f, r = radius * std::sqrt(draw());
    *out = centre + Vec3(std::cos(a) * r, 0, std::sin(a) * r);
    return true;
}

}  // namespace rv
