/*
 * Generates a street grid as plain scene objects, then moves a truck round a closed loop as a
 * function of elapsed time. build starts from an empty scene and creates its objects through one
 * counting helper. It keeps bare pointers to the truck, route and camera, so the city is usable
 * only while those objects exist. update turns seconds into metres along the loop, and point_at
 * turns metres into a place and a heading for the truck, its route ribbon and the chase camera.
 */
#include "test_block.hpp"

#include <cmath>

#include "engine/engine.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"

namespace rv {

namespace {

constexpr float kTruckSpeed = 11;  // m/s
// These numbers also index the camera's cull_distances in build, so an object's layer and its
// distance there must stay in step.
constexpr int kBuildingLayer = 12, kTreeLayer = 11;

MeshRenderer& add_mesh(SceneObject& o, const char* mesh, Vec3 size, const char* material, Color tint = {}) {
    auto* m = o.add_component<MeshRenderer>();
    m->mesh = mesh;
    m->size = size;
    m->material.name = material;
    m->color = tint;
    return *m;
}

// Cheap repeatable variety: the same city every run.
float hash01(int a, int b) {
    // The casts to unsigned come first because unsigned products wrap on overflow, where signed
    // ones would be undefined.
    uint32_t n = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u;
    n = (n << 13u) ^ n;
    n = n * (n * n * 15731u + 789221u) + 1376312589u;
    // Masking the top bit leaves 31 bits, so the result runs from 0 to 1 with both ends possible.
    return float(n & 0x7fffffffu) / float(0x7fffffff);
}

}  // namespace

TestCity TestCity::build(Engine& engine, const TestCityOptions& o) {
    std::vector<std::string> problems;
    engine.activate_scene(parse_scene_text(R"({"objects": []})", "test city", "TestCity", 2, &problems));
    TestCity city;
    // Positions are local: a child's is measured from its parent, which lets the lots and trees
    // below be laid out round their block's centre.
    auto make = [&](std::string name, Vec3 pos, SceneObject* parent = nullptr) -> SceneObject& {
        SceneObject& obj = engine.create_object(std::move(name), parent);
        obj.transform().set_local_position(pos);
        ++city.objects_;
        return obj;
    };
    const float half = o.block_size * float(o.blocks) * 0.5f;
    const float road = 10;

    SceneObject& ground = make("Ground", {0, 0, 0});
    add_mesh(ground, "plane", {half * 2 + 400, 1, half * 2 + 400}, "grass");
    SceneObject& roads = make("Roads", {0, 0, 0});
    // One more road than blocks each way: 4 blocks of 60 m give roads at -120, -60, 0, 60 and 120.
    for (int i = 0; i <= o.blocks; ++i) {
        const float c = -half + float(i) * o.block_size;
        SceneObject& ns = make("Road", {c, 0.02f, 0}, &roads);
        add_mesh(ns, "box", {road, 0.04f, half * 2 + road}, "asphalt");
        // The crossing road sits 1 mm higher, as do its markings below, so that the two surfaces
        // do not flicker where they overlap.
        SceneObject& ew = make("Road", {0, 0.021f, c}, &roads);
        add_mesh(ew, "box", {half * 2 + road, 0.04f, road}, "asphalt");
        SceneObject& line_ns = make("Line", {c, 0.045f, 0}, &roads);
        add_mesh(line_ns, "box", {0.2f, 0.01f, half * 2}, "road_marking");
        SceneObject& line_ew = make("Line", {0, 0.046f, c}, &roads);
        add_mesh(line_ew, "box", {half * 2, 0.01f, 0.2f}, "road_marking");
    }

    SceneObject& blocks = make("Blocks", {0, 0, 0});
    const Color walls[] = {{0.93f, 0.86f, 0.72f, 1}, {0.80f, 0.45f, 0.35f, 1}, {0.62f, 0.74f, 0.84f, 1},
                           {0.88f, 0.78f, 0.55f, 1}, {0.75f, 0.78f, 0.72f, 1}, {0.92f, 0.66f, 0.50f, 1}};
    const float lot = (o.block_size - road) * 0.5f;  // four lots per block
    for (int bx = 0; bx < o.blocks; ++bx)
        for (int bz = 0; bz < o.blocks; ++bz) {
            const Vec3 centre{-half + (float(bx) + 0.5f) * o.block_size, 0,
                              -half + (float(bz) + 0.5f) * o.block_size};
            SceneObject& block = make("Block", centre, &blocks);
            SceneObject& pave = make("Pavement", {0, 0.08f, 0}, &block);
            add_mesh(pave, "box", {o.block_size - road, 0.16f, o.block_size - road}, "pavement");
            for (int lx = 0; lx < 2; ++lx)
                for (int lz = 0; lz < 2; ++lz) {
                    // Doubling the block index and adding the lot index gives each lot its own
                    // pair of inputs; heights run from 10 to 36 m.
                    const float h = 10 + 26 * hash01(bx * 2 + lx, bz * 2 + lz);
                    const Vec3 at{(float(lx) - 0.5f) * lot, 0.16f, (float(lz) - 0.5f) * lot};
                    SceneObject& b = make("Building", at, &block);
                    b.set_layer(kBuildingLayer);
                    // Within a block the index grows by 0, 1, 2 or 3, so its four buildings get
                    // four different colours.
                    add_mesh(b, "building", {lot - 6, h, lot - 6}, "wall",
                             walls[(bx * 7 + bz * 3 + lx + lz * 2) % 6]);
                }
            if (o.trees)
                for (int k = 0; k < 4; ++k) {
                    // With 60 m blocks this is 23.5, which is 1.5 m inside the pavement's edge at
                    // 25 and clear of the walls at 22.
                    const float s = (o.block_size - road) * 0.5f - 1.5f;
                    const Vec3 at{k < 2 ? -s : s, 0.16f, (k % 2 ? -1.0f : 1.0f) * s * 0.5f};
                    SceneObject& t = make("Tree", at, &block);
                    t.set_layer(kTreeLayer);
                    add_mesh(t, "tree", {1, 1, 1}, "foliage");
                }
        }

    // The truck drives a loop round the four blocks at the centre of the grid, on the right of the road.
    const float r = o.block_size - 2.5f;
    // The first corner is repeated at the end so that neighbouring points give all four sides.
    // With 60 m blocks r is 57.5, each side 115 m and the loop 460 m.
    city.loop_ = {{-r, 0, -r}, {-r, 0, r}, {r, 0, r}, {r, 0, -r}, {-r, 0, -r}};
    city.loop_length_ = 0;
    for (size_t i = 1; i < city.loop_.size(); ++i)
        city.loop_length_ += glm::length(city.loop_[i] - city.loop_[i - 1]);

    SceneObject& truck = make("Truck", {0, 0, 0});
    add_mesh(truck, "truck", {1, 1, 1}, "truck");
    city.truck_ = &truck;

    SceneObject& route = make("Route", {0, 0, 0});
    auto* line = route.add_component<PolylineRenderer>();
    line->material.name = "route";
    line->width = 1.8f;
    city.route_ = &route;

    SceneObject& dest = make("Destination", {r, 0.05f, r});
    auto* fx = dest.add_component<SpawnEffect>();
    fx->color = {0.4f, 1.0f, 0.55f, 1};
    fx->radius = 4;
    SceneObject& marker = make("Marker", {0, 2.5f, 0}, &dest);
    add_mesh(marker, "cylinder", {8, 5, 8}, "marker");

    SceneObject& cam = make("Camera", {0, 8, -20});
    auto* c = cam.add_component<Camera>();
    c->far_plane = 700;
    c->cull_distances[kBuildingLayer] = 320;
    c->cull_distances[kTreeLayer] = 140;
    city.camera_ = &cam;
    // Must come last: it needs the measured loop, the truck, the route's line and the camera.
    city.update(0);
    return city;
}

// Wraps the distance into one lap, then walks the sides, taking off each length passed. On a 460 m
// loop, 610 becomes 150, which is 35 m along the second side. Negative distances count as 0.
Vec3 TestCity::point_at(float d, Vec3* dir) const {
    d = std::fmod(std::max(d, 0.0f), loop_length_);
    for (size_t i = 1; i < loop_.size(); ++i) {
        const Vec3 seg = loop_[i] - loop_[i - 1];
        const float len = glm::length(seg);
        // The last side is taken even if rounding leaves d a little beyond it, and the min below
        // then stops at its end. Exactly on a corner, the heading is that of the side just
        // finished.
        if (d <= len || i + 1 == loop_.size()) {
            if (dir) *dir = seg / len;
            return loop_[i - 1] + seg * (std::min(d, len) / len);
        }
        d -= len;
    }
    return loop_.front();
}

Vec3 TestCity::truck_position() const {
    return truck_->transform().position();
}

void TestCity::update(float t) {
    const float d = t * kTruckSpeed;
    Vec3 dir;
    const Vec3 p = point_at(d, &dir);
    truck_->transform().set_position(p);
    truck_->transform().set_rotation(glm::quatLookAtLH(dir, Vec3(0, 1, 0)));

    // The route runs 120 m ahead of the truck along its loop.
    auto* line = route_->get_component<PolylineRenderer>();
    line->points.clear();
    // Only the start is wrapped, so end may pass the loop's length; point_at wraps it again when
    // asked for the place.
    const float start = std::fmod(d, loop_length_) + 5, end = start + 115;
    line->points.push_back(point_at(start, nullptr) + Vec3(0, 0.05f, 0));
    // Two laps are searched because the ribbon can cross the loop's start. At 459 m it runs from
    // 464 to 579, so it needs the corner at 460 from the first lap and the one at 575 from the
    // second.
    for (int lap = 0; lap < 2; ++lap) {
        float corner = float(lap) * loop_length_;
        for (size_t i = 1; i < loop_.size(); ++i) {
            corner += glm::length(loop_[i] - loop_[i - 1]);
            if (corner > start && corner < end) line->points.push_back(loop_[i] + Vec3(0, 0.05f, 0));
        }
    }
    line->points.push_back(point_at(end, nullptr) + Vec3(0, 0.05f, 0));

    // Chase view: behind and above, looking a little ahead of the truck.
    const Vec3 eye = p - dir * 15.0f + Vec3(0, 7, 0);
    const Vec3 look = p + dir * 12.0f + Vec3(0, 1.5f, 0);
    camera_->transform().set_position(eye);
    // The look direction must be a unit vector, and look - eye is more than 27 m long.
    camera_->transform().set_rotation(glm::quatLookAtLH(glm::normalize(look - eye), Vec3(0, 1, 0)));
}

}  // namespace rv
