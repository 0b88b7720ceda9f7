/*
 * Decides whether a mesh's bounding sphere can be skipped when drawing. transform_sphere moves the
 * sphere into world space, and cull_sphere then tests it against its layer's distance limit and
 * the planes taken from the projection and view matrix.
 */
#include "engine/render/culling.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

Frustum Frustum::from_matrix(const Mat4& m) {
    // Gribb-Hartmann: each plane is the fourth row of the matrix plus or minus one of the others.
    const Mat4 t = glm::transpose(m);
    Frustum f;
    f.planes_ = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    // Unit normals make the plane test yield a real distance that can be compared with a radius.
    for (Vec4& p : f.planes_) {
        const float len = glm::length(Vec3(p));
        if (len > 0) p /= len;
    }
    return f;
}

bool Frustum::intersects(Vec3 c, float r) const {
    // Outside one plane by more than the radius is enough to reject.
    for (const Vec4& p : planes_)
        if (glm::dot(Vec3(p), c) + p.w < -r) return false;
    return true;
}

CullResult cull_sphere(const Frustum& frustum, const CameraView& camera, int layer, Vec3 center,
                       float radius) {
    if (layer >= 0 && layer < kLayerCount) {
        const float limit = camera.layer_cull_distances[static_cast<std::size_t>(layer)];
        // Measures to the nearest point: with limit 100 and radius 5, a centre 106 away is skipped
        // and one 104 away stays.
        if (limit > 0 && glm::length(center - camera.position) - radius > limit)
            return CullResult::BeyondLayerDistance;
    }
    if (!frustum.intersects(center, radius)) return CullResult::OutsideFrustum;
    return CullResult::Visible;
}

BoundingSphere transform_sphere(const BoundingSphere& local, const Mat4& model) {
    const float sx = glm::length(Vec3(model[0]));
    const float sy = glm::length(Vec3(model[1]));
    const float sz = glm::length(Vec3(model[2]));
    // Scales of 1, 2 and 3 triple the radius, so the sphere still covers the stretched mesh.
    return {Vec3(model * Vec4(local.center, 1)), local.radius * std::max({sx, sy, sz})};
}

}  // namespace rv
