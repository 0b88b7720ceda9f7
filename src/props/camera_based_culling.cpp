/*
 * Hands a camera a whole new list of cull distances, once, at start, and writes nothing when no
 * camera is set.
 */
#include "props/camera_based_culling.hpp"

#include <vector>

#include "engine/log.hpp"

namespace rv {

void CameraBasedCulling::on_start() {
    Camera* cam = GameCamera.get();
    if (!cam) {
        log_warning("CameraBasedCulling on {}: no GameCamera to set", object().path());
        return;
    }
    // The index is the layer, so entries 10 to 12 exist before they are written.
    std::vector<float> distances(32, 0.0f);
    distances[10] = 100;
    distances[11] = 100;
    distances[12] = 200;
    cam->cull_distances = distances;
}

void CameraBasedCulling::reflect(TypeBuilder<CameraBasedCulling>& t) {
    t.field("GameCamera", &CameraBasedCulling::GameCamera);
}

}  // namespace rv
