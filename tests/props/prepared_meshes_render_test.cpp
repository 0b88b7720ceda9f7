// A scene's generated meshes readied for the GPU while the scene loads (on SDL's display-less driver):
// they draw the same picture as meshes the first frame uploads itself, whether the menu's frames
// uploaded them or the scene was taken in first, and a scene read again readies nothing twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

constexpr const char* kScene = R"({"objects": [
    {"name": "Cam", "components": [{"type": "Camera", "far": 200}]},
    {"name": "Cell", "position": [0, -1, 8], "components": [{"type": "MeshRenderer", "mesh": "prepared-test:cell"}]},
    {"name": "Tall", "position": [3, 0, 10], "components": [{"type": "MeshRenderer", "mesh": "prepared-test:cell", "size": [1, 3, 1]}]},
    {"name": "Plain", "position": [-3, 0, 10], "components": [{"type": "MeshRenderer", "mesh": "box"}]}
]})";

TEST(PreparedMeshes, DrawTheSamePictureAsMeshesUploadedByTheFirstFrame) {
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
    // A cell of the city as the builder publishes it: its own colours, two boxes of them.
    MeshData box = make_box({4, 1, 2}, Color{0.8f, 0.3f, 0.2f, 1});
    box.append(make_box({1, 2, 1}, Color{0.2f, 0.5f, 0.9f, 1}), glm::translate(Mat4(1.0f), Vec3(0, 1.5f, 0)));
    auto cell = std::make_shared<GeneratedMesh>();
    cell->positions = box.positions;
    cell->normals = box.normals;
    cell->colors = box.colors;
    cell->indices = box.indices;
    publish_mesh("prepared-test:cell", cell);

    Engine engine{EngineOptions{}};
    auto data = parse_scene_text(kScene, "prepared.json", "Prepared", 1, nullptr);
    ASSERT_TRUE(data && engine.activate_scene(data));
    const auto dir = std::filesystem::path(::testing::TempDir()) / "prepared_meshes";
    std::filesystem::create_directories(dir);
    int shot = 0;
    auto draw = [&](SceneRenderer& scene) {
        renderer->begin_frame(320, 180, 0);
        scene.render(engine, 0);
        renderer->end_frame();
        const auto path = dir / ("shot" + std::to_string(shot++) + ".png");
        EXPECT_EQ(renderer->screenshot(path), "");
        ImageRgba img;
        EXPECT_EQ(load_png(path, img), "");
        return img.pixels;
    };

    SceneRenderer direct(*renderer, ROADVANE_SOURCE_ASSETS);
    const auto expected = draw(direct);
    ASSERT_FALSE(expected.empty());

    struct Case {
        const char* what;
        bool uploaded_by_the_menu;  // else the scene is taken in with its meshes still waiting
    };
    for (const Case c : {Case{"uploaded a slice at a time before", true}, Case{"taken in before the uploads", false}}) {
        SCOPED_TRACE(c.what);
        SceneRenderer scene(*renderer, ROADVANE_SOURCE_ASSETS);
        auto prepare = scene.mesh_preparer();
        prepare(*data);
        EXPECT_TRUE(scene.uploads_waiting()) << "the two sizes of the cell wait for the GPU; the box is no mesh of a load";
        if (c.uploaded_by_the_menu) {
            int frames = 0;
            while (!scene.upload_prepared(0) && frames < 10) ++frames;
            EXPECT_LE(frames, 2) << "at least one mesh goes up in every frame";
        }
        EXPECT_EQ(draw(scene), expected);
        EXPECT_FALSE(scene.uploads_waiting());
        prepare(*data);
        EXPECT_FALSE(scene.uploads_waiting()) << "what is uploaded is not readied again";
    }
    set_log_sink({});
}

}  // namespace
}  // namespace rv
