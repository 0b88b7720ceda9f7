/*
 * Computes the spawn effect and the blob shadow as triangle meshes from the arguments alone,
 * keeping no state between calls. For the spawn effect, elapsed time becomes a 0..1 fraction that
 * drives ring size, spark size and fading together. The ring comes from make_ring, while the
 * sparks go one by one through the local quad helper into a single mesh.
 */
#include "engine/render/effects.hpp"

#include <cmath>
#include <numbers>

namespace rv {

namespace {

// Cheap deterministic per-spark randomness: the same sparks every run.
float hash01(std::uint32_t n) {
    n = (n << 13U) ^ n;
    // Unsigned arithmetic wraps and the mask keeps 31 bits, so the result lies in 0..1, both ends
    // included.
    n = n * (n * n * 15731U + 789221U) + 1376312589U;
    return static_cast<float>(n & 0x7fffffffU) / static_cast<float>(0x7fffffff);
}

void add_quad(MeshData& m, Vec3 center, Vec3 right, Vec3 up, Color c) {
    const auto b = static_cast<std::uint32_t>(m.positions.size());
    m.positions.insert(m.positions.end(),
                       {center - right - up, center + right - up, center + right + up, center - right + up});
    m.uvs.insert(m.uvs.end(), {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)});
    for (int i = 0; i < 4; ++i) {
        m.normals.emplace_back(0, 1, 0);
        m.colors.push_back(c);
    }
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

}  // namespace

SpawnEffectGeometry build_spawn_effect(Vec3 position, float t, Color color, float scale, Vec3 camera_right,
                                       Vec3 camera_up) {
    SpawnEffectGeometry g;
    // Written as a negated range test so that a NaN time also yields empty meshes.
    if (!(t >= 0 && t <= kSpawnEffectDuration)) return g;
    const float k = t / kSpawnEffectDuration;
    const float ease = 1 - (1 - k) * (1 - k);

    const float radius = scale * (0.4f + 3.2f * ease);
    const float band = scale * (0.25f + 0.6f * (1 - k));
    Color ring_color = color;
    ring_color.a *= (1 - k);
    // At k = 0 and scale 1 the radius is 0.4 and the band 0.85, so the inner edge clamps to 0 and
    // the ring starts as a filled disc; at k = 0.5 it spans 2.25 to 2.8.
    g.ring = make_ring(std::max(radius - band, 0.0f), radius, 40, ring_color);
    g.ring.transform(glm::translate(Mat4(1.0f), position + Vec3(0, 0.08f, 0)));

    constexpr int kSparks = 28;
    for (int i = 0; i < kSparks; ++i) {
        // Three hash inputs per spark, none shared: spark 0 uses 17 to 19, spark 1 uses 20 to 22.
        const auto n = static_cast<std::uint32_t>(i) * 3U + 17U;
        const float angle = 2 * std::numbers::pi_v<float> * (static_cast<float>(i) + hash01(n)) / kSparks;
        const float speed = scale * (2.0f + 2.5f * hash01(n + 1));
        const float rise = scale * (3.0f + 4.0f * hash01(n + 2));
        const Vec3 dir(std::cos(angle), 0, std::sin(angle));
        // The position is a direct function of t, so the frame rate cannot change a spark's path.
        const Vec3 p = position + dir * (speed * t) + Vec3(0, rise * t - 4.9f * scale * t * t + 0.2f, 0);
        const float size = scale * 0.22f * (1 - 0.7f * k);
        Color c = color;
        c.r = std::min(1.0f, c.r + 0.35f);  // sparks run hotter than the ring
        c.g = std::min(1.0f, c.g + 0.35f);
        c.b = std::min(1.0f, c.b + 0.35f);
        c.a *= (1 - k * k);
        add_quad(g.sparks, p, camera_right * size, camera_up * size, c);
    }
    return g;
}

MeshData build_blob_shadow(Vec3 position, Vec2 half_extents, float yaw_degrees, float opacity) {
    MeshData m;
    // The parameter hides the function of the same name, hence the rv:: qualifier.
    const Quat q = rv::yaw_degrees(yaw_degrees);
    const Vec3 right = q * Vec3(half_extents.x, 0, 0);
    const Vec3 fwd = q * Vec3(0, 0, half_extents.y);
    // Quad in the ground plane: "up" of the quad helper is the forward axis here.
    const auto b = static_cast<std::uint32_t>(m.positions.size());
    const Vec3 c = position + Vec3(0, 0.03f, 0);
    // Counter-clockwise seen from above, in line with the +Y normals.
    m.positions = {c - right + fwd, c + right + fwd, c + right - fwd, c - right - fwd};
    m.uvs = {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    m.normals.assign(4, Vec3(0, 1, 0));
    m.colors.assign(4, Color{0, 0, 0, opacity});
    m.indices = {b, b + 1, b + 2, b, b + 2, b + 3};
    return m;
}

}  // namespace rv
