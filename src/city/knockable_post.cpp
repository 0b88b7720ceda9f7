#include "city/knockable_post.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/mesh_library.hpp"
#include "engine/scene_object.hpp"
#include "engine/time.hpp"

namespace rv::city {

namespace {

constexpr float kCell = 16;  // m; a truck's footprint touches at most a few cells

using Cell = std::pair<int, int>;
Cell cell_of(Vec3 p) { return {int(std::floor(p.x / kCell)), int(std::floor(p.z / kCell))}; }

// The running posts by cell, each cell in the order its posts started running.
std::map<Cell, std::vector<KnockablePost*>>& standing() {
    static std::map<Cell, std::vector<KnockablePost*>> posts;
    return posts;
}

void unlist(KnockablePost* p, Vec3 foot) {
    auto it = standing().find(cell_of(foot));
    if (it == standing().end()) return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
    if (v.empty()) standing().erase(it);
}

}  // namespace

void KnockablePost::on_enable() {
    if (knocked_ || listed_) return;
    draw_standing(true);
    foot_ = transform().position();
    standing()[cell_of(foot_)].push_back(this);
    listed_ = true;
}

void KnockablePost::on_disable() {
    draw_standing(false);
    if (listed_) unlist(this, foot_);
    listed_ = false;
}

// The standing mesh outlives the scene: the next load of the same city finds every post standing.
void KnockablePost::on_destroy() {
    on_disable();
    draw_standing(true);
}

void KnockablePost::draw_standing(bool drawn) {
    if (standing_mesh.empty() || standing_count <= 0 || drawn != hiding_) return;
    const VertexRun run{std::uint32_t(std::max(standing_first, 0)), std::uint32_t(standing_count)};
    if (drawn)
        show_vertices(standing_mesh, run);
    else
        hide_vertices(standing_mesh, run);
    hiding_ = !drawn;
}

void KnockablePost::knock(Vec3 travel) {
    if (knocked_) return;
    knocked_ = true;
    on_disable();
    for (const auto& child : object().children())
        if (child->name() == "Shape") child->set_active(true);
    travel.y = 0;
    if (glm::length(travel) < 1e-4f) travel = transform().forward() * Vec3(1, 0, 1);
    if (glm::length(travel) < 1e-4f) travel = Vec3(0, 0, 1);
    travel = glm::normalize(travel);
    // Tipping toward `travel`: the post's top turns about the horizontal axis across it.
    start_routine(fall(transform().rotation(), glm::normalize(glm::cross(Vec3(0, 1, 0), travel))));
}

Routine KnockablePost::fall(Quat from, Vec3 axis) {
    // Falls as a toppling pole does, slowly at first, and comes to rest just short of flat (it lies
    // on the kerb or the road with its lamp head up off the ground).
    constexpr float kRest = glm::radians(86.0f);
    float t = 0;
    while (t < fall_seconds) {
        const float f = t / fall_seconds;
        transform().set_rotation(glm::angleAxis(kRest * f * f, axis) * from);
        co_await next_frame();
        t += delta_time();
    }
    transform().set_rotation(glm::angleAxis(kRest, axis) * from);
}

void KnockablePost::reflect(TypeBuilder<KnockablePost>& t) {
    t.field("radius", &KnockablePost::radius)
        .field("height", &KnockablePost::height)
        .field("fall_seconds", &KnockablePost::fall_seconds)
        .field("standing_mesh", &KnockablePost::standing_mesh)
        .field("standing_first", &KnockablePost::standing_first)
        .field("standing_count", &KnockablePost::standing_count)
        .property<bool>("knocked", [](const KnockablePost& p) { return p.knocked(); });
}

int knock_posts(Vec3 centre, Vec3 along, float half_across, float half_along, Vec3 travel) {
    along.y = 0;
    if (glm::length(along) < 1e-6f) return 0;
    along = glm::normalize(along);
    const Vec3 across{along.z, 0, -along.x};
    const float reach = std::hypot(half_across, half_along) + 1;
    const Cell lo = cell_of(centre - Vec3(reach, 0, reach)), hi = cell_of(centre + Vec3(reach, 0, reach));
    std::vector<KnockablePost*> hit;
    for (int cx = lo.first; cx <= hi.first; ++cx)
        for (int cz = lo.second; cz <= hi.second; ++cz) {
            auto it = standing().find({cx, cz});
            if (it == standing().end()) continue;
            for (KnockablePost* p : it->second) {
                const Vec3 d = p->transform().position() - centre;
                // Only a post standing round the truck's height (not one on a bridge overhead).
                if (std::abs(d.y) > 4) continue;
                const float a = std::abs(glm::dot(d, along)) - half_along;
                const float c = std::abs(glm::dot(d, across)) - half_across;
                const float ox = std::max(a, 0.0f), oz = std::max(c, 0.0f);
                if (ox * ox + oz * oz <= p->radius * p->radius) hit.push_back(p);
            }
        }
    for (KnockablePost* p : hit) p->knock(travel);
    return int(hit.size());
}

}  // namespace rv::city
