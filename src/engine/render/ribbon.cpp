#include "engine/render/ribbon.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rv {

namespace {

Vec3 flat_direction(Vec3 from, Vec3 to) {
    Vec3 d(to.x - from.x, 0, to.z - from.z);
    return glm::normalize(d);
}

// The band's "plus" side for a direction of travel (Y up).
Vec3 side_of(Vec3 d) {
    return {d.z, 0, -d.x};
}

}  // namespace

MeshData build_ribbon(std::span<const Vec3> input, const RibbonOptions& options) {
    MeshData mesh;
    // Drop points that do not move in the ground plane; they have no direction.
    std::vector<Vec3> pts;
    for (const Vec3& p : input) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (!pts.empty() && glm::length(Vec2(p.x - pts.back().x, p.z - pts.back().z)) < 1e-3f) continue;
        pts.push_back(p);
    }
    if (pts.size() < 2) return mesh;

    const float h = std::max(options.width, 0.0f) * 0.5f;
    struct Pair {
        Vec3 plus, minus;
        float along;
    };
    std::vector<Pair> strip;
    float along = 0;
    const Vec3 lift(0, options.lift, 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec3 p = pts[i] + lift;
        if (i > 0) along += glm::length(pts[i] - pts[i - 1]);
        if (i == 0 || i + 1 == pts.size()) {
            const Vec3 d = i == 0 ? flat_direction(pts[0], pts[1]) : flat_direction(pts[i - 1], pts[i]);
            const Vec3 s = side_of(d);
            strip.push_back({p + s * h, p - s * h, along});
            continue;
        }
        const Vec3 d0 = flat_direction(pts[i - 1], pts[i]);
        const Vec3 d1 = flat_direction(pts[i], pts[i + 1]);
        const Vec3 s0 = side_of(d0), s1 = side_of(d1);
        const float cos_turn = glm::clamp(glm::dot(d0, d1), -1.0f, 1.0f);
        Vec3 m = s0 + s1;
        m = glm::length(m) > 1e-4f ? glm::normalize(m) : d0;
        // The inner side's miter is clamped so a hairpin does not shoot a spike across the map; the
        // shorter neighbouring segment bounds it too.
        const float seg = std::min(glm::length(pts[i] - pts[i - 1]), glm::length(pts[i + 1] - pts[i]));
        const float miter =
            std::min(1.0f / std::max(glm::dot(m, s1), 0.25f), std::max(seg / std::max(h, 1e-4f), 1.0f));
        if (cos_turn > 0.9f) {  // under about 25 degrees: a plain mitre
            strip.push_back({p + m * h * miter, p - m * h * miter, along});
            continue;
        }
        const float inner_sign = glm::dot(s0, d1) > 0 ? 1.0f : -1.0f;  // +1: the plus side is inside the bend
        const Vec3 inner = p + inner_sign * m * h * miter;
        const float turn = std::acos(cos_turn);
        const int steps = std::max(2, static_cast<int>(std::ceil(turn / glm::radians(15.0f))));
        for (int k = 0; k <= steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            // Rotate the outer edge around the corner from the incoming to the outgoing side.
            Vec3 s = glm::normalize(glm::mix(s0, s1, t));
            if (glm::length(glm::mix(s0, s1, t)) < 1e-4f) s = d0;
            const Vec3 outer = p - inner_sign * s * h;
            if (inner_sign > 0)
                strip.push_back({inner, outer, along});
            else
                strip.push_back({outer, inner, along});
        }
    }

    for (const Pair& pr : strip) {
        mesh.positions.push_back(pr.plus);
        mesh.positions.push_back(pr.minus);
        mesh.uvs.emplace_back(0.0f, pr.along);
        mesh.uvs.emplace_back(1.0f, pr.along);
    }
    mesh.normals.assign(mesh.positions.size(), Vec3(0, 1, 0));
    mesh.colors.assign(mesh.positions.size(), Color{});
    for (std::uint32_t i = 0; i + 1 < strip.size(); ++i) {
        const std::uint32_t a = i * 2;
        mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
    }
    return mesh;
}

}  // namespace rv
