#pragma once
// A small street scene for the render tests and the render_demo tool: ground, roads, buildings,
// trees, a truck with wheels and a blob shadow, the route ribbon, a spawn effect, sky and a HUD.
#include <vector>

#include "engine/render/renderer.hpp"
#include "engine/ui/ui_painter.hpp"

namespace rv::demo {

inline constexpr Color kRibbonColor{0.10f, 0.55f, 1.0f, 1};
inline constexpr Color kStartButtonColor{0.16f, 0.62f, 0.30f, 1};
inline constexpr Rect kStartButtonRect{44, 228, 180, 52};  // reference space

struct Scene {
    std::vector<DrawItem> items;
    std::vector<Vec3> route;
    CameraView camera;
    Vec3 truck_position{0, 0, 0};
    Vec3 destination{0, 0, 0};
};

// Uploads meshes and materials into the renderer and returns what to draw each frame.
Scene build_scene(Renderer& renderer);
// Renders one full frame (3D, then UI) into the renderer's target and finishes it.
void render_frame(Renderer& renderer, UiPainter& ui, const Scene& scene, int width, int height, float time);

}  // namespace rv::demo
