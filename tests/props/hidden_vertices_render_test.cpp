// A run of a generated mesh's vertices hidden (as a knocked post hides its standing copy in its
// cell's mesh of posts) leaves the picture drawn by the scene renderer and comes back when shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {

constexpr const char* kName = "test:hidden-runs:two-posts";

// Two tall boxes side by side, 10 m ahead of a camera that faces +Z from the origin.
constexpr const char* kScene = R"({"objects": [
    {"name": "Cam", "position": [0, 2, 0], "components": [{"type": "Camera", "far": 200}]},
    {"name": "Posts", "position": [0, 0, 10], "components": [{"type": "MeshRenderer", "mesh": "test:hidden-runs:two-posts", "material": "default"}]}
]})";

TEST(HiddenVerticesThroughTheSceneRenderer, AHiddenRunLeavesThePictureAndComesBackWhenShown) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    set_log_sink([](LogLevel, std::string_view) {});
    std::string why;
    WindowOptions wo;
    wo.hidden = true;
    auto window = Window::open(wo, &why);
    if (!window) GTEST_SKIP() << "no GL context: " << why;
    auto renderer = Renderer::create({}, &why);
    ASSERT_NE(renderer, nullptr) << why;

    MeshData two;
    const MeshData one = make_box({1, 4, 1}, {0.9f, 0.1f, 0.1f, 1});
    two.append(one, glm::translate(Mat4(1.0f), Vec3(2.5f, 2, 0)));
    two.append(one, glm::translate(Mat4(1.0f), Vec3(-2.5f, 2, 0)));
    auto made = std::make_shared<GeneratedMesh>();
    made->positions = two.positions;
    made->normals = two.normals;
    made->colors = two.colors;
    made->indices = two.indices;
    publish_mesh(kName, made);
    const VertexRun second{std::uint32_t(one.positions.size()), std::uint32_t(one.positions.size())};

    register_all_types();
    Engine engine{EngineOptions{}};
    auto data = parse_scene_text(kScene, "posts.json", "Posts", 1, nullptr);
    ASSERT_TRUE(data && engine.activate_scene(data));
    engine.frame();
    SceneRenderer scene(*renderer, ROADVANE_SOURCE_ASSETS);
    constexpr int kW = 320, kH = 180;
    // Pixels of the boxes' red in the picture's left and right halves.
    auto draw = [&] {
        renderer->begin_frame(kW, kH, 0);
        scene.render(engine, 0);
        renderer->end_frame();
        const ImageRgba img = renderer->read_frame();
        std::pair<int, int> red{0, 0};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const std::uint8_t* p = img.at(x, y);
                if (p[0] > 2 * p[1] + 40 && p[0] > 2 * p[2] + 40) (x < img.width / 2 ? red.first : red.second)++;
            }
        return red;
    };
    const auto both = draw();
    ASSERT_GT(both.first, 200);
    ASSERT_GT(both.second, 200);

    hide_vertices(kName, second);
    const auto hidden = draw();
    // The second box stands at -X: on the picture's right (the renderer is right-handed).
    EXPECT_EQ(hidden.second, 0) << "the hidden box is still drawn";
    EXPECT_EQ(hidden.first, both.first) << "the box left standing changed";

    // Hides nest: one show of two hides leaves it hidden; the second brings it back.
    hide_vertices(kName, second);
    show_vertices(kName, second);
    EXPECT_EQ(draw().second, 0);
    show_vertices(kName, second);
    EXPECT_EQ(draw(), both);
    EXPECT_TRUE(hidden_vertices(kName).empty());

    // Publishing the mesh again shows all of it.
    hide_vertices(kName, second);
    publish_mesh(kName, made);
    EXPECT_TRUE(hidden_vertices(kName).empty());
    set_log_sink({});
}

}  // namespace
}  // namespace rv
