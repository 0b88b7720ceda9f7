#pragma once
// View-frustum and per-layer distance tests on world-space bounding spheres. Pure math, so the
// renderer's decisions can be checked without a GPU.
#include <array>

#include "engine/math.hpp"
#include "engine/render/camera_view.hpp"
#include "engine/render/mesh_data.hpp"

namespace rv {

class Frustum {
  public:
    // Planes of a combined projection * view matrix (OpenGL clip space).
    static Frustum from_matrix(const Mat4& view_projection);
    // True when the sphere is at least partly inside (conservative at the corners).
    bool intersects(Vec3 center, float radius) const;

  private:
    std::array<Vec4, 6> planes_{};  // xyz = inward normal, w = distance
};

enum class CullResult { Visible, OutsideFrustum, BeyondLayerDistance };

// Layer distances: an object on layer L whose nearest point is farther from the camera than
// layer_cull_distances[L] is skipped; 0 (or a layer outside 0..31) means only the far clip applies.
CullResult cull_sphere(const Frustum& frustum, const CameraView& camera, int layer, Vec3 center,
                       float radius);

// The world-space sphere of a mesh's local sphere under a model matrix (uses the largest axis scale).
BoundingSphere transform_sphere(const BoundingSphere& local, const Mat4& model);

}  // namespace rv
