/*
 * Builds a fixed street scene and draws single frames of it with a HUD on top. build_scene makes
 * the geometry in code, uploads it and gathers the resulting ids, with transforms and layers, into
 * a Scene. render_frame only reads that Scene, so one build can serve many frames, but it needs
 * the renderer that issued the ids. Placement uses fixed numbers and index arithmetic with no
 * randomness, which keeps the picture repeatable for the tests. Within a frame the 3D part is
 * rendered before the UI, and the renderer's frame is closed last.
 */
#include "demo_scene.hpp"

#include <cmath>

#include "engine/render/mesh_data.hpp"
#include "engine/render/scene_renderer.hpp"

namespace rv::demo {

namespace {

// The rotation stands on the right, so a model turns about its own origin first and is then moved
// to p.
Mat4 at(Vec3 p, float yaw_deg = 0) {
    return glm::translate(Mat4(1.0f), p) * glm::mat4_cast(yaw_degrees(yaw_deg));
}

Color rgb(float r, float g, float b) {
    return {r, g, b, 1};
}

// The mesh has its origin at the middle of the footprint on the ground. Boxes are centred on their
// own origin, so the walls go up by half their height and the 0.5 thick roof by 0.25 above the
// wall top.
MeshData building_mesh(Vec3 size, Color wall, Color roof, Color window) {
    MeshData m;
    m.append(make_box(size, wall), glm::translate(Mat4(1.0f), Vec3(0, size.y * 0.5f, 0)));
    m.append(make_box({size.x + 0.4f, 0.5f, size.z + 0.4f}, roof),
             glm::translate(Mat4(1.0f), Vec3(0, size.y + 0.25f, 0)));
    // Window bands on all four faces, one per storey.
    for (float y = 3.0f; y < size.y - 1.5f; y += 3.2f) {
        // Each band is a slab through the whole building that sticks out 0.05 past two opposite
        // walls; flush with them it would flicker against the wall faces. Walls 9 high get bands
        // at 3.0 and 6.2, as the next one, 9.4, is past the 7.5 limit.
        m.append(make_box({size.x + 0.1f, 1.3f, size.z * 0.84f}, window),
                 glm::translate(Mat4(1.0f), Vec3(0, y, 0)));
        m.append(make_box({size.x * 0.84f, 1.3f, size.z + 0.1f}, window),
                 glm::translate(Mat4(1.0f), Vec3(0, y, 0)));
    }
    return m;
}

}  // namespace

Scene build_scene(Renderer& r) {
    Scene s;
    const MaterialId plain = r.create_material({"plain"});
    const MaterialId unlit = r.create_material({.name = "paint", .unlit = true});
    // Double-sided, so the far inner wall of the translucent cylinder shows through its near side.
    Material marker_mat{.name = "marker",
                        .base_color = {0.25f, 1.0f, 0.45f, 0.35f},
                        .unlit = true,
                        .transparent = true,
                        .double_sided = true};
    const MaterialId marker = r.create_material(marker_mat);

    // The layer selects an entry in the camera's layer_cull_distances. Buildings use 12 and trees
    // 11, so a camera can drop them nearer than the far clip.
    auto add = [&](MeshId mesh, MaterialId mat, const Mat4& model, int layer = 0) {
        s.items.push_back({mesh, mat, model, layer, {}, 0});
    };

    add(r.upload_mesh(make_plane({1200, 1200}, 1, 1, rgb(0.40f, 0.56f, 0.30f))), plain, Mat4(1.0f));
    // Two roads crossing at z = 60 with pavements and lane dashes.
    MeshData roads;
    // The slab is 0.04 thick and centred at 0.02, so it rests on the ground plane at y = 0 with
    // its top at 0.04.
    roads.append(make_box({10, 0.04f, 400}, rgb(0.24f, 0.25f, 0.27f)),
                 glm::translate(Mat4(1.0f), Vec3(0, 0.02f, 60)));
    // Raised 0.001 more than the first road, because two tops at the same height would flicker
    // where they cross.
    roads.append(make_box({400, 0.04f, 10}, rgb(0.24f, 0.25f, 0.27f)),
                 glm::translate(Mat4(1.0f), Vec3(0, 0.021f, 60)));
    // Pavements stop at the crossing so the roads meet cleanly.
    const Color pavement = rgb(0.66f, 0.65f, 0.62f);
    // side picks the edge of the road and end the arm of the crossing. A strip 192 long centred
    // 104 away covers 8 to 200 from the crossing, and a width of 3 centred at 6.5 covers 5 to 8,
    // starting at the road's edge.
    for (float side : {-1.0f, 1.0f}) {
        for (float end : {-1.0f, 1.0f}) {
            roads.append(make_box({3, 0.18f, 192}, pavement),
                         glm::translate(Mat4(1.0f), Vec3(side * 6.5f, 0.09f, 60 + end * 104)));
            roads.append(make_box({192, 0.18f, 3}, pavement),
                         glm::translate(Mat4(1.0f), Vec3(end * 104, 0.09f, 60 + side * 6.5f)));
        }
    }
    for (float z = -140; z < 260; z += 7) {
        // Leaves the crossing free of dashes: those at z = 56 and 63 are skipped, while 49 and 70
        // stay.
        if (std::abs(z - 60) < 8) continue;
        roads.append(make_box({0.18f, 0.02f, 3.2f}, rgb(0.95f, 0.95f, 0.90f)),
                     glm::translate(Mat4(1.0f), Vec3(0, 0.05f, z)));
    }
    for (float x = -200; x < 200; x += 7) {
        if (std::abs(x) < 8) continue;
        roads.append(make_box({3.2f, 0.02f, 0.18f}, rgb(0.95f, 0.95f, 0.90f)),
                     glm::translate(Mat4(1.0f), Vec3(x, 0.05f, 60)));
    }
    // Roads, pavements and dashes share one mesh and so make a single scene item.
    add(r.upload_mesh(roads), plain, Mat4(1.0f));

    // Buildings along both roads, varied but repeatable.
    const Color walls[] = {rgb(0.93f, 0.86f, 0.72f), rgb(0.80f, 0.45f, 0.35f), rgb(0.62f, 0.74f, 0.84f),
                           rgb(0.88f, 0.78f, 0.55f), rgb(0.75f, 0.78f, 0.72f), rgb(0.92f, 0.66f, 0.50f)};
    const Color window = rgb(0.22f, 0.30f, 0.40f);
    int n = 0;
    // n runs on across both loops below and cycles through the six wall colours, so adding or
    // reordering a call recolours the buildings after it. Each building is an item of its own and
    // can be culled separately.
    auto building = [&](Vec3 pos, Vec3 size) {
        const Color wall = walls[n % 6];
        const Color roof = rgb(wall.r * 0.55f, wall.g * 0.55f, wall.b * 0.55f);
        add(r.upload_mesh(building_mesh(size, wall, roof, window)), plain, at(pos), 12);
        ++n;
    };
    for (int i = 0; i < 9; ++i) {
        const float z = -40.0f + static_cast<float>(i) * 18.0f;
        // Keeps buildings off the crossing road: i = 5 (z = 50) and i = 6 (z = 68) are skipped,
        // leaving seven pairs.
        if (std::abs(z - 60) < 14) continue;
        // Multiplying by 7 modulo 5 scatters the heights without random numbers: 9, 17, 25, 13,
        // 21, then again from 9.
        const float h1 = 9.0f + static_cast<float>((i * 7) % 5) * 4.0f;
        const float h2 = 12.0f + static_cast<float>((i * 3) % 4) * 5.0f;
        building({-17, 0, z}, {14, h1, 14});
        building({17, 0, z}, {14, h2, 14});
    }
    // These rows line only the negative X arm of the crossing road, on both sides of it, from x =
    // -30 to -120.
    for (int i = 0; i < 6; ++i) {
        const float x = -30.0f - static_cast<float>(i) * 18.0f;
        building({x, 0, 77}, {14, 10.0f + static_cast<float>(i % 3) * 6.0f, 14});
        building({x, 0, 43}, {14, 14.0f + static_cast<float>((i + 1) % 3) * 5.0f, 14});
    }
    // Street trees on the pavements.
    MeshData trees;
    for (int i = 0; i < 10; ++i) {
        const float z = -30.0f + static_cast<float>(i) * 9.0f;
        // Only the last step, z = 51, falls within 10 of the crossing, so nine pairs of trees
        // remain.
        if (std::abs(z - 60) < 10) continue;
        for (float side : {-1.0f, 1.0f}) {
            // Both parts of a tree share this base. The trunk spans 0 to 2.4 and the crown 1.7 to
            // 4.7, so they overlap and no gap shows.
            const Mat4 base = glm::translate(Mat4(1.0f), Vec3(side * 7.2f, 0, z));
            trees.append(make_cylinder(0.18f, 2.4f, 8, rgb(0.42f, 0.30f, 0.20f)),
                         base * glm::translate(Mat4(1.0f), Vec3(0, 1.2f, 0)));
            trees.append(make_sphere(1.5f, 6, 9, rgb(0.26f, 0.52f, 0.24f)),
                         base * glm::translate(Mat4(1.0f), Vec3(0, 3.2f, 0)));
        }
    }
    add(r.upload_mesh(trees), plain, Mat4(1.0f), 11);

    s.truck_position = {-2.5f, 0, 30};
    // The same truck the game draws for the "truck" mesh name.
    add(r.upload_mesh(*build_named_mesh("truck", Vec3(1))), plain, at(s.truck_position));

    // Set before the route, which copies it as its last point.
    s.destination = {-24, 0, 57.5f};
    add(r.upload_mesh(make_cylinder(4, 5, 32)), marker, at(s.destination + Vec3(0, 2.5f, 0)));
    (void)unlit;

    s.route = {{-2.5f, 0.05f, 34}, {-2.5f, 0.05f, 52}, {-6.5f, 0.05f, 57.5f}, s.destination};
    // The eye is 16.5 behind the truck and 9.5 up, looking past it along +Z, so the truck and the
    // route ahead are both in view.
    s.camera = CameraView::looking_at({-2.5f, 9.5f, 13.5f}, {-2.5f, 0.0f, 50}, 60);
    s.camera.far_clip = 600;
    return s;
}

void render_frame(Renderer& r, UiPainter& ui, const Scene& s, int width, int height, float time) {
    r.begin_frame(width, height, time);
    r.set_camera(s.camera);
    for (const DrawItem& it : s.items) r.draw(it);
    // Yaw 0 matches the unturned truck placed by build_scene; turning one means turning the other.
    r.draw_blob_shadow(s.truck_position, {1.6f, 4.8f}, 0, 0.6f);
    r.draw_polyline(s.route, 1.8f, kRibbonColor);
    // The age is a constant and not taken from time, so the effect is caught at the same stage in
    // every frame.
    r.draw_spawn_effect(s.destination, 0.45f, {0.4f, 1.0f, 0.55f, 1});
    r.render_scene();

    // A default input and a fixed time step: the buttons are here to be seen, and nothing reacts
    // to a press.
    UiInput input;
    ui.begin_frame(width, height, input, 1.0f / 60.0f);
    // Level panel: title, instruction, progress, start button.
    const Rect panel{24, 24, 430, 276};
    // UI rectangles are in the 1280x720 reference space and are scaled to the real size, so width
    // and height must not be mixed into them.
    ui.fill_rect(panel, {0.06f, 0.07f, 0.09f, 0.80f}, 14);
    ui.frame_rect(panel, {1, 1, 1, 0.10f}, 1.5f, 14);
    ui.text({44, 38, 390, 44}, "Level 3",
            {40, {1.0f, 0.80f, 0.20f, 1}, HAlign::Left, VAlign::Top, false, true});
    ui.text({44, 90, 390, 80}, "Deliver the cargo to the warehouse before the time runs out.",
            {22, {0.92f, 0.94f, 0.96f, 1}, HAlign::Left, VAlign::Top, true});
    ui.text({44, 170, 200, 24}, "Route", {18, {0.70f, 0.74f, 0.80f, 1}});
    ui.progress_bar({44, 196, 390, 18}, 0.35f, BarStyle{});
    ButtonStyle start;
    // The screenshot test searches for this same constant inside kStartButtonRect, so both must
    // stay shared.
    start.normal = kStartButtonColor;
    ui.button(kStartButtonRect, "Start", start);
    // Timer at the top centre and a pause button at the top right.
    ui.fill_rect({560, 18, 160, 56}, {0.06f, 0.07f, 0.09f, 0.70f}, 12);
    ui.text({560, 18, 160, 56}, "2:45", {40, {1, 1, 1, 1}, HAlign::Center, VAlign::Middle, false, true});
    ButtonStyle pause;
    pause.normal = {0.06f, 0.07f, 0.09f, 0.70f};
    pause.corner_radius = 12;
    ui.button({1196, 18, 64, 56}, "II", pause);
    ui.text({0, 680, 1280, 30}, "Follow the blue line",
            {22, {1, 1, 1, 0.95f}, HAlign::Center, VAlign::Top, false, true, true});
    // The UI is closed and rendered while the renderer's frame is still open, which puts it over
    // the finished 3D picture.
    ui.end_frame();
    ui.render();
    r.end_frame();
}

}  // namespace rv::demo
