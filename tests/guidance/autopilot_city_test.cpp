// The autopilot drives every level's route through the game's own city, with the level's truck, from
// the level's start to its destination's bay, within the level's time and with time to spare.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/scene_loader.hpp"
#include "guidance/autopilot.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

// One run: the level's number, its time limit, the place to reach and the truck to drive there.
struct Level {
    int level;
    float limit;  // s
    const char* destination;
    const char* truck;  // the truck the level gives the player
};

// These values are written out here and not read from the game, so a change to a level's limit,
// destination or truck has to be repeated in this table.
const Level kLevels[] = {
    {1, 150, "HarrysStore", "TruckVan"},       {2, 180, "PetersWarehouse", "TruckTipper"},
    {3, 210, "GlassFactory", "TruckBox"},      {4, 240, "CentralShoppingStore", "TruckHeavy"},
    {5, 360, "RepairShop", "TruckTanker"},     {6, 270, "AmbulanceWorkshop", "TruckFlatbed"},
    {7, 330, "JimmysFarm", "TruckBox"},        {8, 250, "MarrysHouse", "TruckVan"},
    {9, 250, "PetersWarehouse", "TruckHeavy"},
};

class AutopilotCity : public ::testing::TestWithParam<Level> {};

TEST_P(AutopilotCity, DrivesTheLevelsRouteWithItsTruckInTimeWithAMargin) {
    const Level& lv = GetParam();
    // Discards the log lines, so that a long drive does not flood the test output.
    set_log_sink([](LogLevel, std::string_view) {});
    register_all_types();
    Engine engine(EngineOptions{});
    PhysicsBridge bridge(engine, make_bullet_world());
    // Baked once per build folder; later runs load it.
    SceneNavigation nav(std::filesystem::path(RV_BUILD_DIR) / "autopilot_city_navcache");
    engine.services().navigation = &nav;
    // fmt turns each doubled brace into a single one, so the only gap to fill is the pair in the
    // Truck's template, which receives the truck's name.
    const std::string text = fmt::format(
        R"({{"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [
            {{"name": "City", "city": "city/city.json"}}, {{"name": "Truck", "template": "{}"}}]}})",
        lv.truck);
    std::vector<std::string> problems;
    auto d = parse_scene_text(text, "city_drive.json", "CityDrive", 0, &problems, ROADVANE_SOURCE_ASSETS);
    // Every problem is reported as its own failure before the ASSERT below can end the test.
    for (auto& p : problems) ADD_FAILURE() << p;
    ASSERT_TRUE(d && engine.activate_scene(d));
    // The mesh comes from the scene's contents, so it is built after the city is activated and
    // before the autopilot needs a route.
    nav.rebuild(engine);
    ASSERT_TRUE(nav.has_mesh());
    SceneObject* start = engine.find(fmt::format("/City/Starts/Level{}", lv.level));
    SceneObject* bay = engine.find(fmt::format("/City/Places/{}/Bay", lv.destination));
    SceneObject* truck = engine.find("/Truck");
    ASSERT_TRUE(start && bay && truck);
    // Placed 0.2 above the start point, so that the truck drops onto its wheels and does not begin
    // inside the road.
    truck->transform().set_position(start->transform().position() + Vec3(0, 0.2f, 0));
    truck->transform().set_rotation(start->transform().rotation());
    // Moves the physics body to the pose just set on the transform, before the first frame is
    // stepped.
    bridge.teleport(*truck);
    // Half a second of simulated time for the truck to settle. The count of frames starts after
    // it, so it does not use up the level's time.
    for (int i = 0; i < 30; ++i) engine.frame(1.0f / 60);
    Autopilot* pilot = truck->add_component<Autopilot>();
    pilot->target = bay;
    auto* vc = truck->get_component<VehicleController>();
    int frames = 0;
    // The limit in frames at 60 per second: level 1 gets 150 * 60 = 9000.
    for (; frames < int(lv.limit * 60); ++frames) {
        engine.frame(1.0f / 60);
        // Arriving is not enough, the truck must also have nearly stopped. The speed is taken
        // without its sign, so rolling backwards counts as moving.
        if (pilot->mode() == AutopilotMode::Arrived && std::abs(vc->speed()) < 1) break;
    }
    // Simulated time, not time on the clock, so a slow machine does not change the result.
    const float took = float(frames) / 60.0f;
    std::printf("level %d (%s): at the bay after %.1f s of %.0f s, %.0f s left; %d back-ups\n", lv.level,
                lv.truck, took, lv.limit, lv.limit - took, pilot->driver().retries());
    EXPECT_EQ(pilot->mode(), AutopilotMode::Arrived);
    // A tenth of the limit must be left: level 1 has to finish in under 135 s of its 150. A run
    // that never stops at the bay ends with took equal to the limit and fails here.
    EXPECT_LT(took, lv.limit * 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Levels, AutopilotCity, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<Level>& i) {
                             return fmt::format("Level{}", i.param.level);
                         });

}  // namespace
}  // namespace rv
