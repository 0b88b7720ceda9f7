// The driving camera's layer distances as the scene renderer draws them, on a real GL context (SDL's
// display-less driver): after CameraBasedCulling has run, the far things on layers 10 to 12 are left
// out and every other layer is drawn up to the far clip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {

// The camera at the origin faces +Z; each box's layer and distance ahead are in its name.
constexpr const char* kStreet = R"({"objects": [
    {"name": "Cam", "components": [{"type": "Camera", "far": 1500}, {"type": "CameraBasedCulling", "GameCamera": "/Cam"}]},
    {"name": "L12at150", "layer": 12, "position": [0, 0, 150], "components": [{"type": "MeshRenderer"}]},
    {"name": "L12at300", "layer": 12, "position": [0, 0, 300], "components": [{"type": "MeshRenderer"}]},
    {"name": "L10at150", "layer": 10, "position": [0, 0, 150], "components": [{"type": "MeshRenderer"}]},
    {"name": "L11at90", "layer": 11, "position": [0, 0, 90], "components": [{"type": "MeshRenderer"}]},
    {"name": "L3at1000", "layer": 3, "position": [0, 0, 1000], "components": [{"type": "MeshRenderer"}]}
]})";

TEST(CullingThroughTheSceneRenderer, LayerDistancesOfTheDrivingCameraDecideWhatIsDrawn) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    set_log_sink([](LogLevel, std::string_view) {});
    std::string why;
    WindowOptions wo;
    wo.hidden = true;
    auto window = Window::open(wo, &why);
    if (!window) GTEST_SKIP() << "no GL context: " << why;
    auto renderer = Renderer::create({}, &why);
    ASSERT_NE(renderer, nullptr) << why;
    register_all_types();
    Engine engine{EngineOptions{}};
    auto data = parse_scene_text(kStreet, "street.json", "Street", 1, nullptr);
    ASSERT_TRUE(data && engine.activate_scene(data));
    SceneRenderer scene(*renderer, ROADVANE_SOURCE_ASSETS);
    auto draw = [&] {
        renderer->begin_frame(320, 180, 0);
        scene.render(engine, 0);
        renderer->end_frame();
        return renderer->stats();
    };
    const FrameStats before = draw();  // not started yet: only the far clip applies
    EXPECT_EQ(before.culled_distance, 0);
    engine.frame();
    const FrameStats after = draw();
    EXPECT_EQ(after.culled_distance, 2) << "layer 12 at 300 m and layer 10 at 150 m";
    EXPECT_EQ(after.drawn, before.drawn - 2);
    set_log_sink({});
}

}  // namespace
}  // namespace rv
