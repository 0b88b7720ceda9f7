/*
 * Finds how far a route can be driven before a road user is in the way. The start is projected
 * onto the nearest piece of the route, the users are thinned to those that matter, and the route
 * is then walked in one-metre steps, testing the remaining boxes at each. Everything is measured
 * on the ground plane, so users on a bridge above count as well.
 */
#include "guidance/road_users.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"

namespace rv {

RoadUsers& road_users(Engine& engine) {
    return engine.attachment<RoadUsers>();
}

ClearRoad clear_road_ahead(const std::vector<Vec3>& corners, Vec3 from, float half_width, float reach,
                           const std::vector<RoadUser>& users) {
    ClearRoad out;
    if (corners.size() < 2 || users.empty()) return out;
    // Where `from` stands on the route: the nearest point of its nearest piece.
    std::size_t seg = 0;
    float best = 1e18f, t_best = 0;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const Vec3 a{corners[i].x, 0, corners[i].z}, b{corners[i + 1].x, 0, corners[i + 1].z};
        const Vec3 p{from.x, 0, from.z};
        const Vec3 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // A piece without length would divide by zero, so its start is used. The clamp keeps the
        // point on the piece: 12 m along a 10 m piece gives 1, not 1.2.
        const float t = len2 > 1e-6f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        const float d = glm::length(p - (a + ab * t));
        if (d < best) {
            best = d;
            seg = i;
            t_best = t;
        }
    }
    // The way the route leaves `from`.
    Vec3 way{corners[seg + 1].x - corners[seg].x, 0, corners[seg + 1].z - corners[seg].z};
    way = glm::length(way) > 1e-4f ? glm::normalize(way) : Vec3{0, 0, 1};
    std::vector<const RoadUser*> close;
    for (const RoadUser& u : users) {
        // The user's own length is added because its centre may lie beyond reach while its rear
        // does not: reach 30 and half_length 6 keep it up to 38 m.
        if (glm::length(Vec3{u.position.x - from.x, 0, u.position.z - from.z}) > reach + u.half_length + 2) continue;
        // One going its way is followed; one across or against it only while it moves: a car that
        // stands there waits for the truck to pass.
        const bool along = glm::dot(Vec3{u.forward.x, 0, u.forward.z}, way) > 0.3f;
        if (along || std::fabs(u.speed) > 1.0f) close.push_back(&u);
    }
    if (close.empty()) return out;
    float travelled = 0;
    Vec3 at = glm::mix(corners[seg], corners[seg + 1], t_best);
    std::size_t i = seg;
    while (travelled <= reach) {
        for (const RoadUser* u : close) {
            // The tiny offset keeps a heading without a ground part from being normalized as a
            // zero vector.
            const Vec3 f = glm::normalize(Vec3{u->forward.x, 0, u->forward.z} + Vec3(1e-6f, 0, 0));
            const Vec3 r = right_of_heading(f);
            const Vec3 local{at.x - u->position.x, 0, at.z - u->position.z};
            // Gap from the sample to the box along its length, 0 within it: 5 m from the centre
            // with half_length 2 leaves 3.
            const float dx = std::max(std::fabs(glm::dot(local, f)) - u->half_length, 0.0f);
            const float dz = std::max(std::fabs(glm::dot(local, r)) - u->half_width, 0.0f);
            if (dx * dx + dz * dz < half_width * half_width) {
                out.distance = travelled;
                out.speed = u->speed;
                return out;
            }
        }
        // One metre on along the route.
        float step = 1.0f;
        // A step may cross several corners: with 0.4 m left on this piece, the other 0.6 m go onto
        // the next.
        while (step > 0 && i + 1 < corners.size()) {
            const Vec3 to{corners[i + 1].x, at.y, corners[i + 1].z};
            const float left = glm::length(Vec3{to.x - at.x, 0, to.z - at.z});
            if (left >= step) {
                at += (to - at) * (step / left);
                step = 0;
            } else {
                at = to;
                step -= left;
                ++i;
            }
        }
        if (step > 0) break;  // the route ends
        travelled += 1.0f;
    }
    return out;
}

}  // namespace rv
