#include "engine/render/camera_view.hpp"

namespace rv {

Mat4 CameraView::view() const {
    return glm::lookAt(position, position + forward(), rotation * Vec3(0, 1, 0));
}

Mat4 CameraView::projection(float aspect) const {
    return glm::perspective(glm::radians(fov_y_degrees), aspect > 0 ? aspect : 1.0f, near_clip, far_clip);
}

CameraView CameraView::looking_at(Vec3 eye, Vec3 target, float fov_y_degrees) {
    CameraView c;
    c.position = eye;
    c.fov_y_degrees = fov_y_degrees;
    Vec3 dir = target - eye;
    if (glm::length(dir) < 1e-6f) return c;
    dir = glm::normalize(dir);
    // quatLookAtRH looks down -Z; our cameras look down +Z, so aim it at the opposite direction.
    Vec3 up = std::abs(dir.y) > 0.999f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    c.rotation = glm::quatLookAtRH(-dir, up);
    return c;
}

}  // namespace rv
