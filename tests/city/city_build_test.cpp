// The shipped city as scene objects: the names other scenes point at, layers that match the driving
// camera's cull table, and solid colliders that keep off the road.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "city_test_support.hpp"
#include "city/city_builder.hpp"
#include "city/city_scene.hpp"
#include "engine/mesh_library.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"

namespace rvtest {
namespace {

using rv::Vec3;

const char* kPlaces[] = {"HarrysStore", "PetersWarehouse",   "GlassFactory", "CentralShoppingStore",
                         "RepairShop",  "AmbulanceWorkshop", "JimmysFarm",   "MarrysHouse"};

TEST(CityBuild, EveryNamedPlaceHasItsBayOnTheGroundInsideItsLot) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    const auto& d = city.description;
    std::vector<std::string> names(std::begin(kPlaces), std::end(kPlaces));
    for (const auto& p : d.places)
        if (p.kind == rv::city::TileKind::Depot) names.push_back(p.name);
    EXPECT_GE(names.size(), std::size(kPlaces) + 2) << "levels start from depots";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        rv::SceneObject* place = city.engine->find("/City/Places/" + name);
        ASSERT_NE(place, nullptr);
        rv::SceneObject* bay = place->find_child("Bay");
        ASSERT_NE(bay, nullptr);
        const Vec3 at = bay->transform().position();
        EXPECT_NEAR(at.y, 0, 1e-4);
        const rv::city::Place* desc = d.find_place(name);
        ASSERT_NE(desc, nullptr);
        const rv::city::TileCoord tile = d.tile_at_world(at);
        EXPECT_TRUE(desc->contains(tile)) << "the bay stands outside its lot";
        // Facing into the bay: away from the gate.
        const Vec3 out = rv::city::world_direction(desc->gate_side);
        EXPECT_LT(glm::dot(bay->transform().forward(), out), -0.99f);
    }
}

TEST(CityBuild, TheSceneItStandsInCanPointAtItsGeneratedObjects) {
    // As the gameplay scene's level groups and start transforms do: checked while the file is read.
    register_city_test_types();
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(
        R"({"objects": [{"name": "City", "city": "city/city.json"},
            {"name": "Goal", "components": [{"type": "Button", "on_click": [
              {"target": "/City/Places/GlassFactory/Bay", "op": "Nothing.Here"},
              {"target": "/City/Starts/Level3", "op": "Nothing.Here"}]}]},
            {"name": "Wrong", "components": [{"type": "Button", "on_click": [
              {"target": "/City/Places/GlassWorks/Bay", "op": "Nothing.Here"}]}]}]})",
        "main.json", "Main", 2, &problems, ROADVANE_SOURCE_ASSETS);
    EXPECT_FALSE(data) << "a path to a place the city does not have must be refused";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("no object at \"/City/Places/GlassWorks/Bay\""), std::string::npos)
        << problems[0];
}

TEST(CityBuild, EveryLevelStartsAtRoadHeightFacingAlongTheRoad) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    for (const auto& s : city.description.levels) {
        SCOPED_TRACE(s.level);
        rv::SceneObject* start = city.engine->find(fmt::format("/City/Starts/Level{}", s.level));
        ASSERT_NE(start, nullptr);
        EXPECT_NEAR(start->transform().position().y, 0, 1e-4);
        const Vec3 f = start->transform().forward();
        // Along one of the grid's axes, the way out of a depot or along the road.
        const Vec3 want = rv::city::world_direction(
            s.depot.empty() ? s.facing : city.description.find_place(s.depot)->gate_side);
        EXPECT_GT(glm::dot(f, want), 0.99f);
    }
}

TEST(CityBuild, SpansOneAndAHalfToTwoAndAHalfKilometres) {
    const auto& d = shipped_city().description;
    for (float side : {d.width(), d.depth()}) {
        EXPECT_GE(side, 1500);
        EXPECT_LE(side, 2500);
    }
}

void visit(const rv::SceneObject& o, const std::function<void(const rv::SceneObject&)>& f) {
    f(o);
    for (const auto& c : o.children()) visit(*c, f);
}

// The builder's objects before their shapes are merged into the cell meshes: the layer each shape
// is drawn on is its object's.
void visit_json(const nlohmann::json& o, const std::function<void(const nlohmann::json&)>& f) {
    f(o);
    if (o.contains("children"))
        for (const auto& c : o["children"]) visit_json(c, f);
}

TEST(CityBuild, PropsTreesAndBuildingsSitOnTheLayersTheCameraCullsBy) {
    const nlohmann::json objects = rv::city::build_city_objects(shipped_city().description);
    std::map<std::string, int> counted;
    for (const auto& top : objects)
        visit_json(top, [&](const nlohmann::json& o) {
            const int layer = o.value("layer", 0);
            const std::string name = o.value("name", "");
            if (o.contains("components"))
                for (const auto& c : o["components"]) {
                    if (c.value("type", "") != "MeshRenderer") continue;
                    const std::string mesh = c.value("mesh", "");
                    if (mesh == "building") {
                        EXPECT_EQ(layer, rv::city::kBuildingLayer) << name;
                    } else if (mesh == "tree") {
                        EXPECT_EQ(layer, rv::city::kTreeLayer) << name;
                    }
                    ++counted[mesh];
                }
            if (name == "Lamp" || name == "Marks" || name == "Fence" || name == "Text") {
                EXPECT_EQ(layer, rv::city::kPropLayer) << name;
            } else if (name == "Kerb") {
                EXPECT_EQ(layer, rv::city::kBuildingLayer) << name;
            }
        });
    EXPECT_GT(counted["building"], 100);
    EXPECT_GT(counted["tree"], 100);
}

TEST(CityBuild, TheShapesAreMergedIntoAFewMeshesPerCellAndLayer) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    int renderers = 0, objects = 0;
    std::map<int, int> per_layer;
    visit(*city.engine->find("/City"), [&](const rv::SceneObject& o) {
        ++objects;
        // A standing post's own shapes wait on an inactive child: not drawn.
        if (!o.active_in_hierarchy()) return;
        for (const auto& c : o.components())
            if (dynamic_cast<const rv::MeshRenderer*>(c.get())) {
                ++renderers;
                ++per_layer[o.layer()];
            }
    });
    // One per 64 m cell and layer at most: the city is 30 cells on a side.
    EXPECT_LT(renderers, 31 * 31 * 4);
    EXPECT_LT(objects, 12000);
    for (int layer : {0, rv::city::kPropLayer, rv::city::kTreeLayer, rv::city::kBuildingLayer})
        EXPECT_GT(per_layer[layer], 50) << "layer " << layer;
}

// A run that never draws builds the city without its drawn meshes; what the physics and the
// navigation meet is the same, so a headless drive goes exactly as a window's.
TEST(CityBuild, BuiltWithoutItsDrawnMeshesItHasTheSameCollidersAndWalkableSurface) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    o.headless = true;
    rv::Engine bare(o);
    std::vector<std::string> problems;
    rv::city::set_city_drawn(false);
    auto scene = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})",
                                      "test.json", "CityTest", 2, &problems, ROADVANE_SOURCE_ASSETS);
    rv::city::set_city_drawn(true);
    ASSERT_TRUE(scene && bare.activate_scene(scene));

    // Each collider as the physics takes it: where, what shape, and a mesh's own triangles.
    auto colliders = [](rv::Engine& e, int* renderers) {
        std::vector<std::string> out;
        visit(*e.find("/City"), [&](const rv::SceneObject& obj) {
            for (const auto& c : obj.components()) {
                if (dynamic_cast<const rv::MeshRenderer*>(c.get())) ++*renderers;
                const auto* col = dynamic_cast<const rv::Collider*>(c.get());
                if (!col) continue;
                const Vec3 p = obj.transform().position();
                std::string line = fmt::format("{} {:.3f} {:.3f} {:.3f} {} {} {} {} {} {} {}", obj.name(), p.x,
                                               p.y, p.z, int(col->shape), col->size.x, col->size.y, col->size.z,
                                               col->center.x, col->center.y, col->center.z);
                if (auto m = rv::find_generated_mesh(col->mesh)) {
                    line += fmt::format(" {} {}", m->positions.size(), m->indices.size());
                    for (const Vec3& v : m->positions) line += fmt::format(" {} {} {}", v.x, v.y, v.z);
                }
                out.push_back(std::move(line));
            }
        });
        return out;
    };
    int drawn_renderers = 0, bare_renderers = 0;
    const auto drawn = colliders(*city.engine, &drawn_renderers);
    const auto without = colliders(bare, &bare_renderers);
    EXPECT_GT(drawn_renderers, 1000);
    EXPECT_EQ(bare_renderers, 0);
    EXPECT_GT(drawn.size(), 100u);
    EXPECT_EQ(drawn, without);
    EXPECT_EQ(rv::collect_nav_input(*city.engine).hash(), rv::collect_nav_input(bare).hash());
}

// Every merged vertex knows its surface: what lies on the roads, pavements and lots, and the walls,
// windows and roofs of each kind of building, with uvs in metres of the layer's repeat.
TEST(CityBuild, MergedMeshesCarryTheSurfaceDetailOfWhatTheyShow) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    std::set<rv::SurfaceLayer> seen;
    int meshes = 0;
    visit(*city.engine->find("/City/Meshes"), [&](const rv::SceneObject& o) {
        const auto* mr = o.get_component<rv::MeshRenderer>();
        if (!mr) return;
        ++meshes;
        EXPECT_EQ(mr->material.name, "city");
        auto mesh = rv::find_generated_mesh(mr->mesh);
        ASSERT_TRUE(mesh) << mr->mesh;
        ASSERT_EQ(mesh->layers.size(), mesh->positions.size()) << mr->mesh;
        ASSERT_EQ(mesh->uvs.size(), mesh->positions.size()) << mr->mesh;
        for (float l : mesh->layers) {
            ASSERT_LT(l, float(rv::kSurfaceLayerCount)) << mr->mesh;  // no placeholder left behind
            seen.insert(rv::SurfaceLayer(int(l)));
        }
    });
    EXPECT_GT(meshes, 100);
    using L = rv::SurfaceLayer;
    for (L l : {L::Asphalt, L::Pavement, L::Kerb, L::Grass, L::Field, L::Water, L::Marking, L::Concrete,
                L::Gravel, L::BrickHouse, L::Plaster, L::Panels, L::Cladding, L::Blockwork, L::Planks,
                L::Windows, L::RoofTiles, L::RoofFlat, L::Shutter, L::HouseFront, L::Shopfront})
        EXPECT_TRUE(seen.count(l)) << "layer " << int(l);
}

// A box's footprint on the ground: centre, two half axes.
struct Footprint {
    Vec3 c, u, v;  // u, v: horizontal half axes
    float top;
};

Footprint footprint(const rv::SceneObject& o, Vec3 center, Vec3 size) {
    const rv::Transform& t = o.transform();
    const Vec3 s = size * t.local_scale() * 0.5f;
    const rv::Quat q = t.rotation();
    Footprint f;
    f.c = t.position() + q * (center * t.local_scale());
    f.u = q * Vec3(s.x, 0, 0);
    f.v = q * Vec3(0, 0, s.z);
    f.top = f.c.y + s.y;
    f.c.y = 0;
    return f;
}

// Separating axes in the ground plane; `margin` forgives touching edges.
bool overlap(const Footprint& a, const Footprint& b, float margin) {
    const Vec3 d = b.c - a.c;
    for (Vec3 axis : {a.u, a.v, b.u, b.v}) {
        const float len = glm::length(axis);
        if (len < 1e-6f) continue;
        const Vec3 n = axis / len;
        const float ra = std::abs(glm::dot(a.u, n)) + std::abs(glm::dot(a.v, n));
        const float rb = std::abs(glm::dot(b.u, n)) + std::abs(glm::dot(b.v, n));
        if (std::abs(glm::dot(d, n)) >= ra + rb - margin) return false;
    }
    return true;
}

TEST(CityBuild, NoSolidColliderStandsOnTheDrivableSurface) {
    BuiltCity& city = shipped_city();
    ASSERT_TRUE(city.engine);
    std::vector<Footprint> surfaces;
    std::vector<std::pair<Footprint, std::string>> solids;
    visit(*city.engine->find("/City"), [&](const rv::SceneObject& o) {
        for (const auto& c : o.components()) {
            if (const auto* s = dynamic_cast<const rv::NavSurface*>(c.get())) {
                // The road surfaces come as quads: four corners each, in the order of a box's top.
                auto mesh = rv::find_generated_mesh(s->mesh);
                ASSERT_TRUE(mesh) << s->mesh;
                const rv::Mat4 m = o.transform().world_matrix();
                for (size_t i = 0; i + 3 < mesh->positions.size(); i += 4) {
                    const Vec3 a = Vec3(m * rv::Vec4(mesh->positions[i], 1)),
                               b = Vec3(m * rv::Vec4(mesh->positions[i + 1], 1));
                    const Vec3 e = Vec3(m * rv::Vec4(mesh->positions[i + 3], 1));
                    Footprint f{(b + e) * 0.5f, (e - a) * 0.5f, (b - a) * 0.5f, a.y};
                    f.c.y = f.u.y = f.v.y = 0;
                    surfaces.push_back(f);
                }
            }
            if (const auto* k = dynamic_cast<const rv::Collider*>(c.get()); k && !k->is_trigger) {
                // The ground, the bridge decks and the river bed carry the road; they do not stand on it.
                if (k->shape == rv::ColliderShape::Mesh) {
                    // A cell's standing boxes: eight corners each, the lowest first and the highest last.
                    auto mesh = rv::find_generated_mesh(k->mesh);
                    ASSERT_TRUE(mesh) << k->mesh;
                    ASSERT_EQ(mesh->positions.size() % 8, 0u);
                    for (size_t i = 0; i < mesh->positions.size(); i += 8) {
                        const Vec3 lo = mesh->positions[i], hi = mesh->positions[i + 7];
                        Footprint f = footprint(o, (lo + hi) * 0.5f, hi - lo);
                        if (f.top > 0.01f) solids.emplace_back(f, o.path());
                    }
                } else {
                    Footprint f = footprint(o, k->center, k->size);
                    if (f.top > 0.01f) solids.emplace_back(f, o.path());
                }
            }
        }
    });
    ASSERT_GT(surfaces.size(), 1000u);
    ASSERT_GT(solids.size(), 1000u);
    // Bucket the surfaces by 25 m cell so each collider meets only its neighbours.
    std::map<std::pair<int, int>, std::vector<size_t>> cells;
    auto cell_range = [](const Footprint& f, auto&& fn) {
        const float ex = std::abs(f.u.x) + std::abs(f.v.x), ez = std::abs(f.u.z) + std::abs(f.v.z);
        for (int x = int(std::floor((f.c.x - ex) / 25)); x <= int(std::floor((f.c.x + ex) / 25)); ++x)
            for (int z = int(std::floor((f.c.z - ez) / 25)); z <= int(std::floor((f.c.z + ez) / 25)); ++z)
                fn(x, z);
    };
    for (size_t i = 0; i < surfaces.size(); ++i)
        cell_range(surfaces[i], [&](int x, int z) { cells[{x, z}].push_back(i); });
    int bad = 0;
    for (const auto& [solid, path] : solids) {
        const Footprint& f = solid;  // a lambda may not capture a structured binding (clang)
        bool hit = false;
        cell_range(f, [&](int x, int z) {
            auto it = cells.find({x, z});
            if (it == cells.end() || hit) return;
            for (size_t i : it->second)
                if (overlap(f, surfaces[i], 0.02f)) hit = true;
        });
        if (hit && ++bad <= 10) ADD_FAILURE() << path << " stands on the road at " << f.c.x << ", " << f.c.z;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace rvtest
