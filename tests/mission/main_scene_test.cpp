// The shipped gameplay scene holds what the level manager and the HUD controller rely on.
#include <set>

#include "city/city_description.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "mission/minimap.hpp"
#include "mission_fixture.hpp"
#include "vehicle/driving_controls_canvas.hpp"

namespace rvtest {
namespace {

// Names the reference fields of `c` that are empty, except those the code sets itself.
std::vector<std::string> empty_references(rv::Component& c, const std::set<std::string>& set_by_code) {
    // Walks the component's registered fields and returns each empty reference as type name, dot,
    // field name, so a failing comparison prints exactly which ones are unset.
    std::vector<std::string> out;
    const rv::TypeInfo* t = c.type();
    for (const rv::FieldInfo& f : t->fields) {
        // Static fields belong to no single component, and the listed names are ones the caller
        // expects the code to fill.
        if (f.is_static || set_by_code.count(f.name)) continue;
        const rv::Value v = f.get(t->self(&c));
        // Object, component and asset references alone are judged; a number or a text is not
        // reported, whatever it holds.
        const bool ref_kind = f.type.kind == rv::Kind::ObjectRef || f.type.kind == rv::Kind::ComponentRef ||
                              f.type.kind == rv::Kind::AssetRef;
        if (ref_kind && v.type == rv::Value::Type::None) out.push_back(t->name + "." + f.name);
    }
    return out;
}

TEST_F(MissionTest, SceneSetsEveryReferenceTheControllersNeed) {
    play(std::nullopt);
    // The exceptions keep a field filled by code from being mistaken for one the scene must set.
    // The second look at the level manager, further down, drops all of them but m_Player, so the
    // route and the six navigators must have been found by then.
    EXPECT_EQ(empty_references(lm(), {"m_Player", "drawNavigationPath", "m_TruckOneNavigator",
                                      "m_TruckTwoNavigator", "m_TruckThreeNavigator", "m_TruckFourNavigator",
                                      "m_TruckFiveNavigator", "m_TruckSixNavigator"}),
              std::vector<std::string>{});
    EXPECT_EQ(empty_references(hud(), {}), std::vector<std::string>{});
    auto* route = at("/GameManager")->get_component<rv::DrawNavigationPath>();
    EXPECT_EQ(empty_references(*route, {"line", "target", "agent"}), std::vector<std::string>{});
    // What the creation step found.
    EXPECT_EQ(empty_references(lm(), {"m_Player"}), std::vector<std::string>{});
    // No level was chosen, so there is no destination and the route line stays off.
    EXPECT_FALSE(route->enabled());

    // These are looked up on the object at run time and are not reference fields, so the walk
    // above would not notice that one is gone.
    EXPECT_NE(hud().object().get_component<rv::SoundSource>(), nullptr);
    EXPECT_NE(hud().m_ControlsButton->get_component<rv::Image>(), nullptr);
    EXPECT_NE(hud().m_WheelButton->get_component<rv::Image>(), nullptr);
    EXPECT_NE(lm().m_Camera->get_component<rv::ChaseCamera>(), nullptr);
    EXPECT_NE(lm().m_SuccessCam->get_component_in_children<rv::Camera>(), nullptr);
    EXPECT_NE(lm().m_HelmCanvas->get_component<rv::DrivingControlsCanvas>(), nullptr);
    EXPECT_NE(rv::VehicleSettings::instance.get(), nullptr);
}

TEST_F(MissionTest, SceneStartsWithTheLoadingIndicatorHiddenAndTheDrivingCameraOn) {
    play(1);
    EXPECT_FALSE(shown(hud().m_Loading));
    EXPECT_TRUE(shown(lm().m_Camera));
    // Checked apart from the object being shown, because an active object can still hold a camera
    // that is switched off.
    EXPECT_TRUE(lm().m_Camera->get_component_in_children<rv::Camera>()->enabled());
    EXPECT_FALSE(shown(lm().m_SuccessCam));
    for (auto popup : {hud().m_FailPopUp, hud().m_SuccessPopUp, hud().m_PausePopUp, hud().m_RateUsPopUp})
        EXPECT_FALSE(shown(popup)) << popup->path();
    EXPECT_TRUE(shown(lm().m_HelmCanvas));
    // Asked before the loss too, so that the false answer after it cannot come from controls that
    // were never there.
    EXPECT_TRUE(rv::driving_controls_shown(engine()));
    lm().LevelFailed();
    EXPECT_FALSE(rv::driving_controls_shown(engine()));  // hiding the canvas hides the controls
}

TEST_F(MissionTest, EveryTruckIsTaggedAndCarriesItsGuideAgent) {
    play(std::nullopt);
    auto trucks = engine().find_all<rv::VehicleController>();
    // Stops on a wrong count; an empty list would otherwise pass the loop without a single check.
    ASSERT_EQ(trucks.size(), 6u);
    for (rv::VehicleController* v : trucks) {
        SCOPED_TRACE(v->object().path());
        // The destination zones go by this tag, so a truck with another one could arrive without
        // winning.
        EXPECT_EQ(v->object().tag(), "Truck");
        EXPECT_NE(v->object().get_component<rv::RigidBody>(), nullptr);
        rv::SceneObject* nav = v->object().find_child("Navigator");
        ASSERT_NE(nav, nullptr);
        EXPECT_NE(nav->get_component<rv::NavAgent>(), nullptr);
        // The guide needs both parts on the same child: the route line takes its agent from there.
        EXPECT_NE(nav->get_component<rv::NavSpeedMatcher>(), nullptr);
    }
}

TEST_F(MissionTest, EveryLevelGroupsSecondChildIsASuccessZoneForTrucks) {
    play(std::nullopt);
    const rv::Ref<rv::SceneObject> groups[] = {lm().m_L1Objects, lm().m_L2Objects, lm().m_L3Objects,
                                               lm().m_L4Objects, lm().m_L5Objects, lm().m_L6Objects,
                                               lm().m_L7Objects, lm().m_L8Objects, lm().m_L9Objects};
    for (const auto& g : groups) {
        SCOPED_TRACE(g->path());
        // The groups start hidden, and the chosen level shows its own; they are reached through
        // the manager's references here.
        EXPECT_FALSE(g->active_self());
        // The level manager's route leads to this same child, so reordering a group's children
        // moves both the route's end and the zone.
        rv::SceneObject* dest = g->child(1);
        ASSERT_NE(dest, nullptr);
        rv::Collider* col = dest->get_component<rv::Collider>();
        ASSERT_NE(col, nullptr);
        // As a trigger it reports the truck's entry without blocking its way.
        EXPECT_TRUE(col->is_trigger);
        TriggerLevelEnd* zone = dest->get_component<TriggerLevelEnd>();
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->detectionBase, TriggerLevelEnd::DetectionBase::TAG);
        EXPECT_EQ(zone->methodToCall, TriggerLevelEnd::MethodToCall::TRIGGER_SUCCESS);
        // The list is compared in full and in order; its first entry is the tag the trucks carry.
        EXPECT_EQ(zone->m_Tags, (std::vector<std::string>{"Truck", "Player"}));
        EXPECT_TRUE(zone->m_Particles);
    }
}

}  // namespace
}  // namespace rvtest

namespace rvtest {
namespace {

TEST_F(MissionTest, EndOfLevelViewCirclesTheTruckAlsoWhilePaused) {
    drive_level(2);
    lm().LevelSuccessfull();
    seconds(5.1);  // the success pop-up has paused the game
    // The camera has to move although scaled time stands still, so the check is worth nothing
    // unless the scale is zero here.
    ASSERT_EQ(rv::time_scale(), 0);
    rv::SceneObject& cam = *lm().m_SuccessCam;
    const rv::Vec3 truck = lm().player()->transform().position();
    const rv::Vec3 before = cam.transform().position();
    frames(30);
    const rv::Vec3 after = cam.transform().position();
    // Half a second of frames must carry the camera more than one unit, which rules out a view
    // that merely stands at the right distance.
    EXPECT_GT(glm::length(after - before), 1.0f);
    for (rv::Vec3 p : {before, after}) {
        // Height is left out of the distance, so this is the circle's radius on the ground: 16
        // before and after the move.
        EXPECT_NEAR(glm::length(rv::Vec2(p.x - truck.x, p.z - truck.z)), 16, 0.1);
        EXPECT_GT(p.y, truck.y + 5);
    }
    // A cosine of 0.95 lets the view point up to about 18 degrees away from the truck's origin.
    EXPECT_GT(glm::dot(cam.transform().forward(), glm::normalize(truck - after)), 0.95f);
}

TEST_F(MissionTest, EndOfLevelViewLeavesOutTheFarSmallThingsAsTheDrivingViewDoes) {
    drive_level(2);
    frames(2);  // the driving camera has its layer distances from its culling
    const rv::Camera* driving = lm().m_Camera->get_component_in_children<rv::Camera>();
    ASSERT_NE(driving, nullptr);
    // Without a distance above zero here, two cameras that cull nothing would compare equal and
    // the test would show nothing.
    ASSERT_GT(driving->cull_distances.at(12), 0) << "the driving view culls its small far things";
    lm().LevelSuccessfull();
    frames(2);
    const rv::Camera* end = lm().m_SuccessCam->get_component_in_children<rv::Camera>();
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->is_running());
    EXPECT_EQ(end->cull_distances, driving->cull_distances);
}

}  // namespace
}  // namespace rvtest

namespace rvtest {
namespace {

TEST_F(MissionTest, EachDestinationStandsAtItsPlacesLoadingBay) {
    play(std::nullopt);
    // Levels 2 and 9 deliver to the same warehouse, so their two zones must stand at one bay.
    const std::pair<int, const char*> bays[] = {
        {1, "HarrysStore"}, {2, "PetersWarehouse"}, {3, "GlassFactory"}, {4, "CentralShoppingStore"},
        {5, "RepairShop"},  {6, "AmbulanceWorkshop"}, {7, "JimmysFarm"}, {8, "MarrysHouse"},
        {9, "PetersWarehouse"},
    };
    for (auto [level, place] : bays) {
        SCOPED_TRACE(std::to_string(level) + " " + place);
        rv::SceneObject* dest = at("/Levels/L" + std::to_string(level))->child(1);
        rv::SceneObject* bay = at(std::string("/City/Places/") + place + "/Bay");
        ASSERT_TRUE(dest && bay);
        EXPECT_LT(glm::length(dest->transform().position() - bay->transform().position()), 0.01f);
        // Position alone is not enough: the zone must also face as the bay does, to within about
        // 2.6 degrees.
        EXPECT_GT(glm::dot(dest->transform().forward(), bay->transform().forward()), 0.999f);
        // Each level starts at the city's start of that level.
        const std::string start = "/City/Starts/Level" + std::to_string(level);
        const rv::Ref<rv::SceneObject> starts[] = {lm().m_L1StartPosition, lm().m_L2StartPosition,
                                                   lm().m_L3StartPosition, lm().m_L4StartPosition,
                                                   lm().m_L5StartPosition, lm().m_L6StartPosition,
                                                   lm().m_L7StartPosition, lm().m_L8StartPosition,
                                                   lm().m_L9StartPosition};
        // The array counts from zero, so level 1 is starts[0]. Both sides are the same object, not
        // just objects at the same place.
        EXPECT_EQ(starts[level - 1].get(), at(start));
    }
}

// The minimap shows every road and water tile of the city whose centre lies within its reach (one and
// a half times its range, along both axes), in row order, and nothing else of the city: checked against
// a walk over all tiles, with the truck in the middle, by an edge and in a corner of the map.
TEST_F(MissionTest, TheMinimapShowsTheRoadAndWaterTilesInReach) {
    drive_level(5);
    rv::SceneObject* extras = at("/HudExtras");
    ASSERT_NE(extras, nullptr);
    rv::Minimap* map = extras->get_component<rv::Minimap>();
    ASSERT_TRUE(map && map->m_Map);
    std::vector<std::string> problems;
    // Reads the file the minimap itself names, so the expected tiles come from the same city.
    const auto city = rv::city::load_city_description(
        (std::filesystem::path(ROADVANE_SOURCE_ASSETS) / map->cityFile).string(), &problems);
    ASSERT_TRUE(city.has_value());
    rv::SceneObject& truck = *lm().player();
    // Half the map's width, with the city centred on the origin; it places the truck near the
    // borders below.
    const float half_city = city->tile_size * float(city->cols) / 2;
    const rv::Vec3 places[] = {{0, 0, 0}, {-half_city + 10, 0, 40}, {half_city - 5, 0, -half_city + 5}};
    for (const rv::Vec3& place : places) {
        SCOPED_TRACE(place.x);
        truck.transform().set_position(place);
        // A turn of 35 degrees keeps the map's axes off the tile grid, so swapped or mirrored axes
        // cannot pass by symmetry.
        truck.transform().set_rotation(glm::angleAxis(glm::radians(35.0f), rv::Vec3(0, 1, 0)));
        // Called directly, with no frame run in between, so the truck is still where it was just
        // put.
        map->on_update();
        const rv::Rect r = map->m_Map->rect;
        const rv::Vec2 centre{r.x + r.width / 2, r.y + r.height / 2};
        // The range fills half of the shorter side: a 200 by 150 map with a range of 100 gives
        // 0.75 map units per world unit. The lower bound of one keeps a zero range from dividing
        // by zero.
        const float scale = (std::min(r.width, r.height) / 2) / std::max(map->range, 1.0f);
        const rv::Vec3 at = truck.transform().position();
        const rv::Vec3 forward = truck.transform().rotation() * rv::Vec3{0, 0, 1};
        const float reach = map->range * 1.5f, half = city->tile_size / 2;
        std::vector<std::vector<rv::Vec2>> expected;
        for (int row = 0; row < city->rows; ++row)
            for (int col = 0; col < city->cols; ++col) {
                const rv::Vec3 c = city->tile_center({col, row});
                const rv::city::TileKind k = city->at({col, row});
                // Tests each axis by itself, so the reach is a square along the world's axes,
                // whichever way the truck faces. A centre exactly on the border still counts.
                if (std::fabs(c.x - at.x) > reach || std::fabs(c.z - at.z) > reach) continue;
                if (k != rv::city::TileKind::Water && !rv::city::is_road(k)) continue;
                std::vector<rv::Vec2> quad;
                // The corners go round the tile in a fixed order, because the points are compared
                // one by one below.
                for (rv::Vec3 corner : {rv::Vec3{c.x - half, 0, c.z - half}, rv::Vec3{c.x + half, 0, c.z - half},
                                        rv::Vec3{c.x + half, 0, c.z + half}, rv::Vec3{c.x - half, 0, c.z + half}})
                    quad.push_back(rv::minimap_point(corner, at, forward, centre, scale));
                expected.push_back(quad);
            }
        // Guards against an empty comparison: even in the corner of the map enough tiles must lie
        // in reach.
        ASSERT_GT(expected.size(), 10u);
        std::vector<std::vector<rv::Vec2>> shown;
        // The map holds other shapes as well; the kind and this size pick out the tiles to
        // compare.
        for (const rv::MapView::Shape& sh : map->m_Map->shapes)
            if (sh.kind == rv::MapView::ShapeKind::Polygon && sh.size == 2) shown.push_back(sh.points);
        // Must stop on a difference, since the loop uses one index for both lists.
        ASSERT_EQ(shown.size(), expected.size());
        // Tile by tile in row order, so the right tiles drawn in another order fail too.
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = 0; j < 4; ++j) {
                EXPECT_NEAR(shown[i][j].x, expected[i][j].x, 1e-3f);
                EXPECT_NEAR(shown[i][j].y, expected[i][j].y, 1e-3f);
            }
    }
}

}  // namespace
}  // namespace rvtest
