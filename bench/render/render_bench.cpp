// Render backend costs: culling a city's draw list, building the route ribbon, and whole frames of
// a 2,000-building grid on the software rasteriser (the budget case for a city view).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/render/culling.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/ribbon.hpp"
#include "engine/render/surface_textures.hpp"
#include "engine/render/window.hpp"

namespace rv {
namespace {

// Gives 45 x 45 = 2,025 spheres on a 34 m pitch, with x and z running from -750 to 44 * 34 - 750 =
// 746. BM_CullCity tests the spheres themselves; the frame benchmarks take only their x and z, as
// building positions.
std::vector<BoundingSphere> city_spheres() {
    std::vector<BoundingSphere> s;
    for (int x = 0; x < 45; ++x)
        for (int z = 0; z < 45; ++z)
            s.push_back({{static_cast<float>(x) * 34 - 750, 8, static_cast<float>(z) * 34 - 750}, 12});
    return s;
}

CameraView street_camera() {
    CameraView c = CameraView::looking_at({-2, 9, -10}, {-2, 0, 30});
    c.far_clip = 800;
    // The index is the layer number passed to cull_sphere and to draw, so this limit touches only
    // what is submitted on layer 12.
    c.layer_cull_distances[12] = 200;
    return c;
}

// The city's surface textures at their shipped size: made at the first start (cold) and read back
// from the cache on every later one (warm). Both sit behind the first level's loading.
void BM_SurfaceTexturesCold(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(make_surface_textures(256).rgba.data());
}
BENCHMARK(BM_SurfaceTexturesCold)->Unit(benchmark::kMillisecond);

void BM_SurfaceTexturesWarm(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "rv_bench_surfaces";
    load_or_make_surface_textures(dir, 256);
    for (auto _ : state) benchmark::DoNotOptimize(load_or_make_surface_textures(dir, 256).rgba.data());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SurfaceTexturesWarm)->Unit(benchmark::kMillisecond);

// Needs no window or GL context. The frustum is worked out once before the loop, so the time
// covers the sphere tests alone.
void BM_CullCity(benchmark::State& state) {
    const auto spheres = city_spheres();
    const CameraView cam = street_camera();
    // View is applied first and projection second, which yields planes in world space, where the
    // sphere centres already are. The 16:9 aspect matches the 1280 x 720 frames drawn below.
    const Frustum f = Frustum::from_matrix(cam.projection(16.0f / 9) * cam.view());
    for (auto _ : state) {
        int visible = 0;
        for (const BoundingSphere& s : spheres)
            visible += cull_sphere(f, cam, 12, s.center, s.radius) == CullResult::Visible;
        // Without a use of the count, the compiler could drop the whole loop.
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(spheres.size()));
}
BENCHMARK(BM_CullCity);

// The points zigzag: (0, 0), (20, 0), (0, 20), (20, 20) and so on in x and z, so the line turns
// sharply by 135 degrees at every inner point. With 16 points it reaches z = 140, with 256 z =
// 2,540.
void BM_BuildRibbon(benchmark::State& state) {
    std::vector<Vec3> pts;
    for (int i = 0; i < state.range(0); ++i)
        pts.emplace_back(static_cast<float>(i % 2) * 20, 0, static_cast<float>(i / 2) * 20);
    for (auto _ : state) benchmark::DoNotOptimize(build_ribbon(pts, {1.8f}));
}
BENCHMARK(BM_BuildRibbon)->Arg(16)->Arg(256);

// Member order matters: members are destroyed in reverse, so the renderer goes while its window
// still exists.
struct Gl {
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
};

// Opens the window and renderer on the first call and shares them between the frame benchmarks. A
// failed attempt is kept too and not retried. The renderer stays null if either step fails, so
// callers need to test only that.
Gl& gl() {
    static Gl g = [] {
        Gl out;
        // Has to be set before the window opens, because SDL reads it when its video system
        // starts. The final 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        out.window = Window::open({.hidden = true}, &why);
        if (out.window) out.renderer = Renderer::create({}, &why);
        return out;
    }();
    return g;
}

// The benchmark argument is the layer the buildings are drawn on. Uploads and material creation
// come before the loop and are not timed.
void BM_CityFrame(benchmark::State& state) {
    Gl& g = gl();
    if (!g.renderer) {
        state.SkipWithError("no GL context");
        return;
    }
    Renderer& r = *g.renderer;
    MeshData building = make_box({14, 16, 14});
    // Lifts the vertices by half the 16 m height so the box stands on y = 0; the model matrices
    // then need only x and z.
    building.transform(glm::translate(Mat4(1.0f), Vec3(0, 8, 0)));
    const MeshId box = r.upload_mesh(building);
    const MeshId ground = r.upload_mesh(make_plane({1600, 1600}, 1, 1, {0.4f, 0.55f, 0.3f, 1}));
    const MaterialId mat = r.create_material({"wall"});
    const auto spheres = city_spheres();
    const CameraView cam = street_camera();
    for (auto _ : state) {
        r.begin_frame(1280, 720, 0);
        r.set_camera(cam);
        r.draw({ground, mat, Mat4(1.0f), 0});
        // Submits all 2,025 buildings without testing them here, so the cost of rejecting the
        // hidden ones is part of the frame time.
        for (const BoundingSphere& s : spheres)
            r.draw({box, mat, glm::translate(Mat4(1.0f), Vec3(s.center.x, 0, s.center.z)),
                    static_cast<int>(state.range(0))});
        r.render_scene();
        r.end_frame();
        benchmark::DoNotOptimize(r.read_frame().pixels[0]);  // waits for the GPU to finish the frame
    }
    state.counters["drawn"] = r.stats().drawn;
    state.counters["triangles"] = static_cast<double>(r.stats().triangles);
}
// Layer 12 has a 200 m draw distance in the street camera; layer 0 draws to the far clip.
BENCHMARK(BM_CityFrame)->Arg(12)->Arg(0)->Unit(benchmark::kMillisecond);

// The same street view with a ghost truck in front of the camera: the van's 15 boxes and cylinders at
// 40 % opacity, blended after the opaque pass without depth writes (compare with BM_CityFrame/12).
void BM_CityFrameWithAGhostTruck(benchmark::State& state) {
    Gl& g = gl();
    if (!g.renderer) {
        state.SkipWithError("no GL context");
        return;
    }
    Renderer& r = *g.renderer;
    // Buildings, ground and camera must stay the same as in BM_CityFrame, or the comparison fails:
    // this frame submits 1 + 2,025 + 15 draws, that one 1 + 2,025.
    MeshData building = make_box({14, 16, 14});
    building.transform(glm::translate(Mat4(1.0f), Vec3(0, 8, 0)));
    const MeshId box = r.upload_mesh(building);
    const MeshId ground = r.upload_mesh(make_plane({1600, 1600}, 1, 1, {0.4f, 0.55f, 0.3f, 1}));
    const MaterialId mat = r.create_material({"wall"});
    Material see_through{"ghost"};
    see_through.base_color = {0.6f, 0.8f, 1.0f, 0.4f};
    see_through.transparent = true;
    const MaterialId ghost = r.create_material(see_through);
    // Full size and centre in the van's own space, with +z to the front. A wheel 0.7 high centred
    // at y = 0.35 just touches the ground.
    struct Part {
        Vec3 size, at;
    };
    // The light van's parts (templates/truck_models.json), its wheels as boxes.
    const Part parts[] = {{{1.96f, 1.75f, 3.6f}, {0, 1.35f, -0.6f}}, {{1.9f, 0.9f, 1.2f}, {0, 0.9f, 1.75f}},
                          {{1.8f, 0.65f, 0.08f}, {0, 1.72f, 1.22f}}, {{2.0f, 0.5f, 0.9f}, {0, 1.75f, 0.65f}},
                          {{1.98f, 0.22f, 3.6f}, {0, 1.05f, -0.6f}}, {{1.96f, 0.25f, 0.12f}, {0, 0.55f, 2.38f}},
                          {{1.96f, 0.25f, 0.12f}, {0, 0.55f, -2.44f}}, {{0.24f, 0.7f, 0.7f}, {-0.88f, 0.35f, 1.5f}},
                          {{0.24f, 0.7f, 0.7f}, {0.88f, 0.35f, 1.5f}}, {{0.24f, 0.7f, 0.7f}, {-0.88f, 0.35f, -1.6f}},
                          {{0.24f, 0.7f, 0.7f}, {0.88f, 0.35f, -1.6f}}, {{0.35f, 0.2f, 0.06f}, {-0.68f, 0.95f, 2.36f}},
                          {{0.35f, 0.2f, 0.06f}, {0.68f, 0.95f, 2.36f}}, {{0.25f, 0.18f, 0.06f}, {-0.68f, 0.95f, -2.42f}},
                          {{0.25f, 0.18f, 0.06f}, {0.68f, 0.95f, -2.42f}}};
    std::vector<std::pair<MeshId, Mat4>> van;
    const Mat4 placed = glm::translate(Mat4(1.0f), Vec3(1.5f, 0, 2));  // just ahead of the camera
    // The part's offset applies first, then the van's placement: the wheel at (-0.88, 0.35, 1.5)
    // lands at (0.62, 0.35, 3.5). Doing this once keeps matrix work for the van out of the timed
    // loop.
    for (const Part& p : parts) van.emplace_back(r.upload_mesh(make_box(p.size)), placed * glm::translate(Mat4(1.0f), p.at));
    const auto spheres = city_spheres();
    const CameraView cam = street_camera();
    for (auto _ : state) {
        r.begin_frame(1280, 720, 0);
        r.set_camera(cam);
        r.draw({ground, mat, Mat4(1.0f), 0});
        for (const BoundingSphere& s : spheres)
            r.draw({box, mat, glm::translate(Mat4(1.0f), Vec3(s.center.x, 0, s.center.z)), 12});
        // Layer 0 keeps the van clear of the distance limit set for layer 12.
        for (const auto& [mesh, model] : van) r.draw({mesh, ghost, model, 0});
        r.render_scene();
        r.end_frame();
        benchmark::DoNotOptimize(r.read_frame().pixels[0]);
    }
    state.counters["drawn"] = r.stats().drawn;
    state.counters["triangles"] = static_cast<double>(r.stats().triangles);
}
BENCHMARK(BM_CityFrameWithAGhostTruck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rv

// Stands outside the namespaces because it defines the program's main.
BENCHMARK_MAIN();
