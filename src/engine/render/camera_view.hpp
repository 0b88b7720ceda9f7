#pragma once
// What the renderer needs from a camera: where it is, where it looks (+Z of its rotation), its lens,
// and one draw distance per layer (0 = the far clip distance).
#include <array>

#include "engine/math.hpp"
#include "engine/render/render_types.hpp"

namespace rv {

struct CameraView {
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
    float fov_y_degrees = 60;
    float near_clip = 0.3f;
    float far_clip = 1000;
    std::array<float, kLayerCount> layer_cull_distances{};

    Vec3 forward() const { return rotation * Vec3(0, 0, 1); }
    Mat4 view() const;
    Mat4 projection(float aspect) const;
    // Points the camera from `eye` at `target` with world up kept up (handy for chase views and tests).
    static CameraView looking_at(Vec3 eye, Vec3 target, float fov_y_degrees = 60);
};

}  // namespace rv
