// A truck on the city's streets, through the physics bridge and Bullet as in play: it stands on the
// road, and it climbs a kerb slowly onto the pavement rather than meeting a wall.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/type_list.hpp"
#include "city/knockable_post.hpp"
#include "engine/mesh_library.hpp"
#include "city_test_support.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/scene_loader.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rvtest {
namespace {

struct KerbCase {
    const char* truck;
    float throttle;
};

class CityKerb : public ::testing::TestWithParam<KerbCase> {};

TEST_P(CityKerb, ATruckDrivenSlowlyAcrossTheKerbEndsOnThePavement) {
    // The trucks' templates carry the game's guidance components too: every type of the game.
    rv::register_all_types();
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    rv::Engine engine(o);
    rv::PhysicsBridge bridge(engine, rv::make_bullet_world());
    const std::string scene = fmt::format(
        R"({{"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [
            {{"name": "City", "city": "city/city.json"}}, {{"name": "Truck", "template": "{}"}}]}})",
        GetParam().truck);
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(scene, "kerb.json", "Kerb", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data) << (problems.empty() ? "" : problems.front());
    ASSERT_TRUE(engine.activate_scene(data));
    // Level 2 starts in the right-hand lane of a north-south street; turn the truck toward the kerb
    // on its right, 3 m away.
    rv::SceneObject* start = engine.find("/City/Starts/Level2");
    rv::SceneObject* truck = engine.find("/Truck");
    const rv::Vec3 at = start->transform().position();
    const rv::Vec3 right = start->transform().rotation() * rv::Vec3(-1, 0, 0);
    truck->transform().set_position(at + rv::Vec3(0, 0.3f, 0) - right * 1.0f);
    truck->transform().set_rotation(glm::quatLookAtLH(right, rv::Vec3(0, 1, 0)));
    auto* v = truck->get_component<rv::VehicleController>();
    v->scripted = true;
    float highest = -1;
    for (int i = 0; i < 60 * 6; ++i) {
        v->set_input(v->speed() < 8 ? GetParam().throttle : 0.0f, 0, 0);
        engine.frame();
        highest = std::max(highest, truck->transform().position().y);
    }
    const rv::Vec3 end = truck->transform().position();
    // Across the kerb line (6 m from the street's centre, the truck set off 4 m from it) and up on
    // the pavement, upright.
    EXPECT_GT(glm::dot(end - at, right), 5.0f) << "the truck did not get over the kerb";
    EXPECT_NEAR(end.y, 0.15f, 0.12f) << "not on the pavement";
    EXPECT_GT(glm::dot(truck->transform().rotation() * rv::Vec3(0, 1, 0), rv::Vec3(0, 1, 0)), 0.9f);
    EXPECT_LT(highest, 1.0f) << "the kerb threw the truck";
    engine.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Trucks, CityKerb,
                         ::testing::Values(KerbCase{"TruckVan", 0.35f}, KerbCase{"TruckHeavy", 0.5f}),
                         [](const auto& info) { return std::string(info.param.truck); });

// The city's lamps are posts a truck knocks over: each carries a KnockablePost, and nothing solid
// stands where it stands (the merged colliders of its cell left it out), so it never stops a truck.
TEST(CityPosts, EveryLampIsAKnockablePostWithNothingSolidInItsPlace) {
    rv::register_all_types();
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    rv::Engine engine(o);
    rv::PhysicsBridge bridge(engine, rv::make_bullet_world());
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})", "posts.json",
                                     "Posts", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data) << (problems.empty() ? "" : problems.front());
    ASSERT_TRUE(engine.activate_scene(data));
    engine.frame();
    std::vector<rv::city::KnockablePost*> posts;
    engine.find("/City")->get_components_in_children(posts);
    int lamps = 0, blocked = 0;
    for (rv::city::KnockablePost* p : posts) {
        const rv::SceneObject& lamp = p->object();
        if (lamp.name() != "Lamp") continue;
        ++lamps;
        EXPECT_EQ(lamp.get_component<rv::Collider>(), nullptr);
        EXPECT_NEAR(p->height, 7.0f, 1e-4f);
        const rv::Vec3 at = lamp.transform().position() + rv::Vec3(0, 1.5f, 0);
        for (rv::Vec3 d : {rv::Vec3(0.6f, 0, 0), rv::Vec3(0, 0, 0.6f)})
            if (bridge.raycast(at - d, at + d)) ++blocked;
    }
    EXPECT_GT(lamps, 50);
    EXPECT_EQ(blocked, 0) << "something solid stands where a lamp stands";
    engine.shutdown();
}

const rv::SceneObject* shape_of(const rv::SceneObject& post) {
    for (const auto& c : post.children())
        if (c->name() == "Shape") return c.get();
    return nullptr;
}

// A standing lamp is drawn as a run of its cell's mesh of posts, its own shapes waiting on an inactive
// child; knocked, it hides that run and its own shapes fall with it; the next load of the same city
// finds it standing in its cell's mesh again.
TEST(CityPosts, AStandingLampIsPartOfItsCellsMeshAndAKnockedOneDrawsItself) {
    rv::register_all_types();
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    rv::Engine engine(o);
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})", "posts.json",
                                     "Posts", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data) << (problems.empty() ? "" : problems.front());
    ASSERT_TRUE(engine.activate_scene(data));
    engine.frame();
    std::vector<rv::city::KnockablePost*> posts;
    engine.find("/City")->get_components_in_children(posts);
    rv::city::KnockablePost* lamp = nullptr;
    for (rv::city::KnockablePost* p : posts) {
        if (p->object().name() != "Lamp") continue;
        lamp = p;
        const rv::SceneObject* shape = shape_of(p->object());
        ASSERT_NE(shape, nullptr);
        EXPECT_FALSE(shape->active_self());
        EXPECT_EQ(p->object().get_component<rv::MeshRenderer>(), nullptr) << "a standing lamp draws itself";
        EXPECT_EQ(shape->get_components_in_children<rv::MeshRenderer>().size(), 3u);
        auto mesh = rv::find_generated_mesh(p->standing_mesh);
        ASSERT_NE(mesh, nullptr) << p->standing_mesh;
        EXPECT_GT(p->standing_count, 0);
        EXPECT_LE(std::size_t(p->standing_first + p->standing_count), mesh->positions.size());
        // The run stands where the lamp stands (the mesh's object sits at its cell's centre).
        const rv::Vec3 foot = p->transform().position();
        bool near = false;
        for (int i = p->standing_first; i < p->standing_first + p->standing_count; ++i) {
            const rv::Vec3 cell((std::floor(foot.x / 64) + 0.5f) * 64, 0, (std::floor(foot.z / 64) + 0.5f) * 64);
            near = near || glm::length(mesh->positions[size_t(i)] + cell - foot) < 0.5f;
        }
        EXPECT_TRUE(near) << "the run is not at the lamp's foot";
        EXPECT_TRUE(rv::hidden_vertices(p->standing_mesh).empty());
    }
    ASSERT_NE(lamp, nullptr);
    const std::string mesh = lamp->standing_mesh;
    const rv::VertexRun run{std::uint32_t(lamp->standing_first), std::uint32_t(lamp->standing_count)};
    lamp->knock(rv::Vec3(1, 0, 0));
    EXPECT_EQ(rv::hidden_vertices(mesh), std::vector<rv::VertexRun>{run});
    EXPECT_TRUE(shape_of(lamp->object())->active_self());
    engine.frame();
    engine.shutdown();
    EXPECT_TRUE(rv::hidden_vertices(mesh).empty()) << "the next load would find the lamp missing";
}

}  // namespace
}  // namespace rvtest
