// A truck on the city's streets, through the physics bridge and Bullet as in play: it stands on the
// road, and it climbs a kerb slowly onto the pavement rather than meeting a wall.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/type_list.hpp"
#include "city/knockable_post.hpp"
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

// The city's lamps and roadside signs are posts a truck knocks over: each carries a KnockablePost, and nothing solid
// stands where it stands (the merged colliders of its cell left it out), so it never stops a truck.
TEST(CityPosts, EveryLampAndSignIsAKnockablePostWithNothingSolidInItsPlace) {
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
        EXPECT_NE(lamp.get_component<rv::MeshRenderer>(), nullptr);
        EXPECT_NEAR(p->height, 7.0f, 1e-4f);
        const rv::Vec3 at = lamp.transform().position() + rv::Vec3(0, 1.5f, 0);
        for (rv::Vec3 d : {rv::Vec3(0.6f, 0, 0), rv::Vec3(0, 0, 0.6f)})
            if (bridge.raycast(at - d, at + d)) ++blocked;
    }
    EXPECT_GT(lamps, 50);
    EXPECT_EQ(blocked, 0) << "something solid stands where a lamp stands";

    // The roadside signs too: the board on its legs falls as one, its letters with it.
    int signs = 0;
    for (rv::city::KnockablePost* p : posts) {
        const rv::SceneObject& sign = p->object();
        if (sign.name() != "Sign") continue;
        ++signs;
        EXPECT_EQ(sign.get_component<rv::Collider>(), nullptr);
        EXPECT_GT(p->half_width, 1.0f) << "the foot runs from leg to leg";
        const rv::SceneObject* text = sign.find_child("Text");
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text->get_component<rv::MeshRenderer>(), nullptr) << "letters merged into the cell would stay standing";
        // Straight down through each leg (0.1 m behind the board), where its collider stood.
        for (float x : {-p->half_width, p->half_width}) {
            const rv::Vec3 leg = sign.transform().position() + sign.transform().rotation() * rv::Vec3(x, 0, 0.1f);
            if (bridge.raycast(leg + rv::Vec3(0, 2.4f, 0), leg + rv::Vec3(0, 0.4f, 0))) ++blocked;
        }
    }
    EXPECT_EQ(signs, 3);
    EXPECT_EQ(blocked, 0) << "something solid stands where a sign's leg stands";
    engine.shutdown();
}

}  // namespace
}  // namespace rvtest
