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

// The widest foot listed this run, so a query reaches the cells of a sign that stands over their edge.
float& widest_foot() {
    static float w = 0;
    return w;
}

// The squared distance from (a, c) to the rectangle |a| <= ha, |c| <= hc.
float to_rect2(float a, float c, float ha, float hc) {
    const float oa = std::max(std::abs(a) - ha, 0.0f), oc = std::max(std::abs(c) - hc, 0.0f);
    return oa * oa + oc * oc;
}

// The squared distance from (a, c) to the segment from (a0, c0) to (a1, c1).
float to_segment2(float a, float c, float a0, float c0, float a1, float c1) {
    const float da = a1 - a0, dc = c1 - c0, len2 = da * da + dc * dc;
    const float t = len2 > 0 ? std::clamp(((a - a0) * da + (c - c0) * dc) / len2, 0.0f, 1.0f) : 0.0f;
    const float ea = a0 + da * t - a, ec = c0 + dc * t - c;
    return ea * ea + ec * ec;
}

// Whether the segment crosses the rectangle |a| <= ha, |c| <= hc (clipped against its four sides).
bool crosses_rect(float a0, float c0, float a1, float c1, float ha, float hc) {
    float t0 = 0, t1 = 1;
    const float da = a1 - a0, dc = c1 - c0;
    const float p[4] = {-da, da, -dc, dc}, q[4] = {a0 + ha, ha - a0, c0 + hc, hc - c0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const float r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    return true;
}

// The squared distance between the segment and the rectangle: nought where they cross, else the
// nearest of an end of the segment to the rectangle and a corner of the rectangle to the segment.
float segment_to_rect2(float a0, float c0, float a1, float c1, float ha, float hc) {
    if (crosses_rect(a0, c0, a1, c1, ha, hc)) return 0;
    float best = std::min(to_rect2(a0, c0, ha, hc), to_rect2(a1, c1, ha, hc));
    for (float sa : {-1.0f, 1.0f})
        for (float sc : {-1.0f, 1.0f}) best = std::min(best, to_segment2(sa * ha, sc * hc, a0, c0, a1, c1));
    return best;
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
    widest_foot() = std::max(widest_foot(), half_width);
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
        .field("half_width", &KnockablePost::half_width)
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
    const float reach = std::hypot(half_across, half_along) + 1 + widest_foot();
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
                const float a = glm::dot(d, along), c = glm::dot(d, across);
                float gap2 = 0;
                if (p->half_width > 0) {
                    // The line of a sign's foot, in the truck's frame.
                    const Vec3 side = p->transform().rotation() * Vec3(p->half_width, 0, 0);
                    const float sa = glm::dot(side, along), sc = glm::dot(side, across);
                    gap2 = segment_to_rect2(a - sa, c - sc, a + sa, c + sc, half_along, half_across);
                } else {
                    gap2 = to_rect2(a, c, half_along, half_across);
                }
                if (gap2 <= p->radius * p->radius) hit.push_back(p);
            }
        }
    for (KnockablePost* p : hit) p->knock(travel);
    return int(hit.size());
}

}  // namespace rv::city
