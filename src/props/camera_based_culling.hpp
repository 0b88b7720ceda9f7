#pragma once
// CameraBasedCulling: when its object starts, gives a camera its per-layer draw distances: 100 m for
// layers 10 and 11, 200 m for layer 12, and none of their own (the far clip) for every other layer.
#include "engine/component.hpp"
#include "engine/render/render_components.hpp"
#include "engine/reflect.hpp"

namespace rv {

class CameraBasedCulling : public Behaviour {
  public:
    Ref<Camera> GameCamera;

    void on_start() override;
    static void reflect(TypeBuilder<CameraBasedCulling>& t);
};

}  // namespace rv
