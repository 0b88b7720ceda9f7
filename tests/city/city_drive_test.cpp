// A truck on the city's streets, through the physics bridge and Bullet as in play: it stands on the
// road, and it climbs a kerb slowly onto the pavement rather than meeting a wall.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

// A truck driven over a kerb at an angle, up onto the pavement or down off it, along a straight
// street or round the outside of a curve (whose kerb is made of turned boxes), keeps going: it is
// never stopped or thrown back, never bounced high and stays upright. Each case holds its speed.
struct KerbAngleCase {
    const char* name;
    const char* truck;
    bool curve;   // the outer kerb of a curve, else level 2's straight street
    bool mount;   // up onto the pavement, else down off it
    float degrees;  // between the truck's heading and the square across the kerb line
    float kmh;
};

class CityKerbAngle : public ::testing::TestWithParam<KerbAngleCase> {};

TEST_P(CityKerbAngle, TheTruckKeepsGoingOverTheKerb) {
    const KerbAngleCase& k = GetParam();
    rv::register_all_types();
    // Where a wheel's ray first meets the kerb's edge depends on where the truck set off: a few
    // run-ups, so a fault that shows only at some of them is met. On the way down the whole truck
    // starts on the 6.5 m pavement.
    const std::vector<float> runups =
        k.mount ? std::vector<float>{6.0f, 7.0f, 8.0f, 8.3f} : std::vector<float>{2.9f, 3.1f, 3.3f, 3.5f};
    for (float runup : runups) {
    SCOPED_TRACE(fmt::format("run-up {} m", runup));
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    rv::Engine engine(o);
    rv::PhysicsBridge bridge(engine, rv::make_bullet_world());
    const std::string scene = fmt::format(
        R"({{"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [
            {{"name": "City", "city": "city/city.json"}}, {{"name": "Truck", "template": "{}"}}]}})",
        k.truck);
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(scene, "kerb.json", "Kerb", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data) << (problems.empty() ? "" : problems.front());
    ASSERT_TRUE(engine.activate_scene(data));
    // `out` points across the kerb line from the road to the pavement; `across(p)` is how far p
    // stands past that line.
    rv::Vec3 origin{0}, out{0}, along{0};
    std::function<float(rv::Vec3)> across;
    if (!k.curve) {
        // Level 2 starts in the right-hand lane of a straight street; the kerb on its right is 6 m
        // from the street's centre line.
        rv::SceneObject* start = engine.find("/City/Starts/Level2");
        const rv::Quat r = start->transform().rotation();
        along = r * rv::Vec3(0, 0, 1);
        out = r * rv::Vec3(-1, 0, 0);
        origin = start->transform().position() + out * 3.0f;  // on the kerb line
        across = [=](rv::Vec3 p) { return glm::dot(p - origin, out); };
    } else {
        // The first curve of the city with kerbs: its pavement pieces stand on a circle round the
        // corner the road turns about; the kerb line is 6 m outside the carriageway's middle.
        rv::SceneObject* tile = nullptr;
        for (const auto& c : engine.find("/City/Roads")->children())
            if (c->find_child("Kerb0")) {
                tile = c.get();
                break;
            }
        ASSERT_NE(tile, nullptr);
        auto piece = [&](int i) { return tile->find_child(fmt::format("Kerb{}", i))->transform().position(); };
        const rv::Vec3 a = piece(0), b = piece(2), c = piece(5);
        const float d = 2 * (a.x * (b.z - c.z) + b.x * (c.z - a.z) + c.x * (a.z - b.z));
        const float a2 = a.x * a.x + a.z * a.z, b2 = b.x * b.x + b.z * b.z, c2 = c.x * c.x + c.z * c.z;
        const rv::Vec3 corner{(a2 * (b.z - c.z) + b2 * (c.z - a.z) + c2 * (a.z - b.z)) / d, 0,
                              (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
        const rv::Vec3 mid = (piece(2) + piece(3)) * 0.5f;
        out = glm::normalize(rv::Vec3(mid.x - corner.x, 0, mid.z - corner.z));
        along = {out.z, 0, -out.x};
        const float line = 12.5f + 6.0f;
        origin = corner + out * line;
        across = [=](rv::Vec3 p) { return glm::length(rv::Vec3(p.x - corner.x, 0, p.z - corner.z)) - line; };
    }
    const float a = glm::radians(k.degrees);
    const rv::Vec3 head = (k.mount ? out : -out) * std::cos(a) + along * std::sin(a);
    rv::SceneObject* truck = engine.find("/Truck");
    // Set off `runup` m before the line (on the road, or on the pavement for the way down), already
    // moving at the case's speed.
    truck->transform().set_position(origin - head * (runup / std::max(std::cos(a), 0.2f)) +
                                    rv::Vec3(0, k.mount ? 0.3f : 0.45f, 0));
    truck->transform().set_rotation(glm::quatLookAtLH(head, rv::Vec3(0, 1, 0)));
    auto* v = truck->get_component<rv::VehicleController>();
    auto* body = truck->get_component<rv::RigidBody>();
    v->scripted = true;
    for (int i = 0; i < 30; ++i) {
        v->set_input(0, 0, 1);
        engine.frame();
    }
    bridge.world().set_linear_velocity(bridge.body_of(*body), head * (k.kmh / 3.6f));

    // Done once every wheel has crossed: the rearmost axle 0.5 m past the line.
    float rear = 0;
    for (const rv::SceneObject* w : {truck->find_child("Model")})
        for (const auto& c : w->children())
            if (c->name().rfind("Wheel", 0) == 0) rear = std::min(rear, c->transform().local_position().z);
    const float seconds = 3 * (runup - rear + 0.5f) / (k.kmh / 3.6f * std::cos(a));
    float slowest = 1e9f, highest = -1, fastest_up = 0, tilt = 0;
    bool crossed = false;
    for (int f = 0; f < int(seconds * 60) && !crossed; ++f) {
        const float kmh = v->speed();
        v->set_input(std::clamp((k.kmh - kmh) * 0.3f, 0.0f, 1.0f), 0, 0);
        engine.frame();
        const rv::Vec3 p = truck->transform().position();
        const rv::Vec3 back = truck->transform().rotation() * rv::Vec3(0, 0, rear);
        crossed = k.mount ? across(p + back) > 0.5f : across(p + back) < -0.5f;
        slowest = std::min(slowest, v->speed());
        highest = std::max(highest, p.y);
        fastest_up = std::max(fastest_up, body->velocity.y);
        const rv::Vec3 up = truck->transform().rotation() * rv::Vec3(0, 1, 0);
        tilt = std::max(tilt, glm::degrees(std::acos(std::clamp(up.y, -1.0f, 1.0f))));
    }
    EXPECT_TRUE(crossed) << "the truck did not get over the kerb";
    EXPECT_GT(slowest, k.kmh * 0.6f) << "the kerb stopped the truck or threw it back";
    EXPECT_LT(highest, 0.4f) << "the kerb threw the truck up";
    EXPECT_LT(fastest_up, 1.5f) << "m/s upward: a bounce";
    EXPECT_LT(tilt, 10.0f);
    engine.shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, CityKerbAngle,
    ::testing::Values(KerbAngleCase{"VanUpShallowWalking", "TruckVan", false, true, 70, 8},
                      KerbAngleCase{"BoxUpShallowWalking", "TruckBox", false, true, 70, 8},
                      KerbAngleCase{"HeavyUpAt25Degrees", "TruckHeavy", false, true, 65, 25},
                      KerbAngleCase{"VanUpFastAndShallow", "TruckVan", false, true, 75, 50},
                      KerbAngleCase{"BoxDownAt20Degrees", "TruckBox", false, false, 70, 25},
                      KerbAngleCase{"HeavyDownFast", "TruckHeavy", false, false, 75, 50},
                      KerbAngleCase{"VanRoundACurveWalking", "TruckVan", true, true, 0, 8},
                      KerbAngleCase{"HeavyRoundACurve", "TruckHeavy", true, true, 20, 30}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvtest
