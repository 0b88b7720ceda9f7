/*
 * Walks a point along a list of corners. set_destination, warp and set_enabled go through plan,
 * which asks the path finder for corners and points next_ at the first one to walk to; update then
 * spends speed times time along them. A path is current while next_ is below corners_.size(), so
 * the two are reset together.
 */
#include "engine/navigation/nav_agent_motion.hpp"

#include "engine/navigation/nav_mesh.hpp"

namespace rv {

NavAgentMotion::PathFinder NavAgentMotion::path_finder_for(const NavMesh& mesh) {
    return [&mesh](Vec3 from, Vec3 to) { return mesh.find_path(from, to); };
}

bool NavAgentMotion::plan() {
    corners_.clear();
    next_ = 0;
    if (!destination_ || !finder_) return false;
    corners_ = finder_(position_, *destination_);
    if (corners_.empty()) return false;
    position_ = corners_.front();
    // Corner 0 is where the agent stands; a path of one corner means it is already there.
    next_ = 1;
    if (next_ >= corners_.size()) {
        arrived_ = true;
        destination_.reset();
        corners_.clear();
        next_ = 0;
    }
    return true;
}

bool NavAgentMotion::set_destination(Vec3 target) {
    destination_ = target;
    arrived_ = false;
    if (plan()) return true;
    destination_.reset();
    return false;
}

void NavAgentMotion::clear_destination() {
    destination_.reset();
    corners_.clear();
    next_ = 0;
}

bool NavAgentMotion::warp(Vec3 p) {
    position_ = p;
    if (!destination_) return true;
    if (plan()) return true;
    // plan has already emptied the path; dropping the destination too keeps a later set_enabled
    // from trying it again.
    destination_.reset();
    return false;
}

void NavAgentMotion::set_enabled(bool on) {
    // Only the change from off to on re-plans; repeating true leaves the current path alone.
    const bool resumed = on && !enabled_;
    enabled_ = on;
    if (resumed && destination_ && !plan()) destination_.reset();
}

void NavAgentMotion::update(float dt) {
    // Written as !(dt > 0) so that a NaN dt is rejected as well.
    if (!enabled_ || stopped_ || !has_path() || !(dt > 0.f) || speed_ <= 0.f) return;
    float budget = speed_ * dt;
    // One step may pass several corners: with a budget of 5 and legs of 2 and 4, it uses 2, then
    // covers 3 of the 4 (budget / d = 0.75).
    while (next_ < corners_.size()) {
        const Vec3 target = corners_[next_];
        const float d = glm::distance(position_, target);
        if (d > budget) {
            position_ += (target - position_) * (budget / d);
            return;
        }
        position_ = target;
        budget -= d;
        ++next_;
    }
    arrived_ = true;
    destination_.reset();
    corners_.clear();
    next_ = 0;
}

float NavAgentMotion::remaining_distance() const {
    if (!has_path()) return 0.f;
    float total = glm::distance(position_, corners_[next_]);
    for (std::size_t i = next_ + 1; i < corners_.size(); ++i)
        total += glm::distance(corners_[i - 1], corners_[i]);
    return total;
}

std::vector<Vec3> NavAgentMotion::remaining_path() const {
    std::vector<Vec3> out;
    if (!has_path()) return out;
    out.reserve(corners_.size() - next_ + 1);
    out.push_back(position_);
    out.insert(out.end(), corners_.begin() + std::ptrdiff_t(next_), corners_.end());
    return out;
}

Vec3 NavAgentMotion::heading() const {
    if (!has_path()) return Vec3(0.f);
    const Vec3 d = corners_[next_] - position_;
    const float len = glm::length(d);
    return len > 0.f ? d / len : Vec3(0.f);
}

}  // namespace rv
