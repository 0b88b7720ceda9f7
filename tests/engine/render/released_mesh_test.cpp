// A window's scene renderer lets a city mesh's vertices go once it has uploaded them: the picture
// stays the one drawn from them, through changes of look that put the city's occlusion into the
// colours and take it out again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/engine.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/reflect.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/image.hpp"
#include "engine/render/look.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {

constexpr const char* kCity = "city:0000000000released:1";
constexpr const char* kCell = "city:0000000000released:1:0_0_0";

// A camera above a cell of three coloured boxes (more colours than one, so the palette is used).
constexpr const char* kScene = R"({"objects": [
    {"name": "Cam", "position": [0, 30, -30], "rotation": [45, 0, 0], "components": [{"type": "Camera", "far": 500}]},
    {"name": "Cell", "components": [{"type": "MeshRenderer", "mesh": "city:0000000000released:1:0_0_0", "material": "city"}]}
]})";

std::shared_ptr<GeneratedMesh> cell_mesh() {
    MeshData m;
    m.append(make_box({30, 0.5f, 30}, {0.5f, 0.52f, 0.55f, 1}));
    m.append(make_box({6, 12, 6}, {0.8f, 0.3f, 0.2f, 1}), glm::translate(Mat4(1.0f), Vec3(-6, 6, 4)));
    m.append(make_box({4, 8, 9}, {0.25f, 0.6f, 0.9f, 1}), glm::translate(Mat4(1.0f), Vec3(7, 4, -3)));
    auto g = std::make_shared<GeneratedMesh>();
    g->positions = m.positions;
    g->normals = m.normals;
    g->colors = m.colors;
    g->indices = m.indices;
    return g;
}

// Occlusion that darkens every vertex by a different amount: a colour written from the wrong vertex
// or without its occlusion shows.
std::shared_ptr<CityLight> cell_light(const GeneratedMesh& g) {
    auto light = std::make_shared<CityLight>();
    std::vector<std::uint8_t>& ao = light->occlusion[kCell];
    for (std::size_t i = 0; i < g.positions.size(); ++i) ao.push_back(std::uint8_t(40 + (i * 37) % 200));
    return light;
}

TEST(ReleasedCityMesh, DrawsTheSamePicturesInEveryLookAfterItsVerticesAreGone) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    set_log_sink([](LogLevel, std::string_view) {});
    std::string why;
    WindowOptions wo;
    wo.hidden = true;
    auto window = Window::open(wo, &why);
    if (!window) GTEST_SKIP() << "no GL context: " << why;
    auto renderer = Renderer::create({}, &why);
    ASSERT_NE(renderer, nullptr) << why;
    static bool registered = false;
    if (!registered) register_engine_types(type_registry());
    registered = true;
    auto mesh = cell_mesh();
    publish_mesh(kCell, mesh);
    publish_city_light(kCity, cell_light(*mesh));
    mesh.reset();
    Engine engine{EngineOptions{}};
    auto data = parse_scene_text(kScene, "cell.json", "Cell", 1, nullptr);
    ASSERT_TRUE(data && engine.activate_scene(data));

    auto draw = [&](SceneRenderer& scene, GraphicsPreset look) {
        renderer->set_look(look_for(look));
        ImageRgba img;
        // The first frame of a look sets its light; the second shows it.
        for (int i = 0; i < 2; ++i) {
            renderer->begin_frame(320, 180, 0);
            scene.render(engine, 0);
            renderer->end_frame();
            img = renderer->read_frame();
        }
        return img;
    };
    // What a renderer that keeps the vertices draws, before anything lets them go.
    // A run of its vertices hidden: a post knocked down out of a cell.
    const VertexRun tower{24, 24};  // the second box
    ImageRgba kept_high, kept_low, hidden_high;
    {
        SceneRenderer keeps(*renderer, ROADVANE_SOURCE_ASSETS);
        kept_high = draw(keeps, GraphicsPreset::High);
        kept_low = draw(keeps, GraphicsPreset::Low);
        hide_vertices(kCell, tower);
        hidden_high = draw(keeps, GraphicsPreset::High);
        show_vertices(kCell, tower);
        ASSERT_EQ(draw(keeps, GraphicsPreset::High).pixels, kept_high.pixels);
    }
    ASSERT_NE(kept_high.pixels, kept_low.pixels) << "the occlusion must show in the picture";
    ASSERT_NE(hidden_high.pixels, kept_high.pixels) << "the hidden run must show in the picture";

    SceneRenderer releases(*renderer, ROADVANE_SOURCE_ASSETS);
    releases.set_releases_uploaded_meshes(true);
    const ImageRgba first = draw(releases, GraphicsPreset::High);
    EXPECT_EQ(find_generated_mesh(kCell), nullptr) << "its vertices are let go once uploaded";
    EXPECT_TRUE(is_generated_mesh(kCell));
    EXPECT_EQ(first.pixels, kept_high.pixels);
    EXPECT_EQ(draw(releases, GraphicsPreset::Low).pixels, kept_low.pixels);
    EXPECT_EQ(draw(releases, GraphicsPreset::High).pixels, kept_high.pixels);
    EXPECT_EQ(draw(releases, GraphicsPreset::Low).pixels, kept_low.pixels);

    // Hidden and shown again after its vertices went: the pictures of the renderer that kept them.
    hide_vertices(kCell, tower);
    EXPECT_EQ(draw(releases, GraphicsPreset::High).pixels, hidden_high.pixels);
    show_vertices(kCell, tower);
    EXPECT_EQ(draw(releases, GraphicsPreset::High).pixels, kept_high.pixels);
    set_log_sink({});
}

}  // namespace
}  // namespace rv
