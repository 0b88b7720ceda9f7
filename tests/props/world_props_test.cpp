// The world's prop templates (assets/templates/world_props.json) as a scene uses them: a yard gate that
// the horn opens while a truck waits in front of it, the fragile-cargo hazard and its bar, the road
// works' lamps and the warning along the map's edge.
#include "mission/game_manager_master.hpp"
#include "props/door_trigger.hpp"
#include "props/light_blinking.hpp"
#include "props/scene_trigger.hpp"
#include "props/truck_health.hpp"
#include "props/turn_back.hpp"
#include "props_fixture.hpp"

namespace rvtest {
namespace {

class WorldPropsTest : public PropsTest {
  protected:
    void load_with_props(const std::string& objects) {
        std::vector<std::string> problems;
        auto d = rv::parse_scene_text(
            R"({"include": ["templates/world_props.json"], "objects": [)" + objects + "]}", "props.json", "Props", 1,
            &problems, ROADVANE_SOURCE_ASSETS);
        for (auto& p : problems) ADD_FAILURE() << p;
        ASSERT_TRUE(d && engine->activate_scene(d));
    }
};

TEST_F(WorldPropsTest, EveryPropOfTheCityLoadsWithItsReferences) {
    load_with_props(R"({"name": "WorldProps", "template": "WorldProps"})");
    frames(2);
    EXPECT_EQ(engine->find_all<rv::DoorTrigger>().size(), 3u);
    EXPECT_EQ(engine->find_all<rv::TurnBack>().size(), 4u);
    EXPECT_EQ(engine->find_all<rv::LightBlinking>().size(), 1u);
    for (rv::DoorTrigger* d : engine->find_all<rv::DoorTrigger>()) {
        const rv::TypeInfo* t = d->type();
        EXPECT_TRUE(t->find_field("Door")->get(d).type == rv::Value::Type::Ref) << d->object().path();
        EXPECT_TRUE(t->find_field("instructions")->get(d).type == rv::Value::Type::Ref) << d->object().path();
    }
    EXPECT_FALSE(logged("no "));
    // A prompt's buttons close it or load a scene of the game.
    const std::vector<std::string> scenes = rv::EngineOptions{}.build_list;
    ASSERT_EQ(engine->find_all<rv::SceneTrigger>().size(), 2u);
    for (rv::SceneTrigger* w : engine->find_all<rv::SceneTrigger>())
        for (const auto& b : w->ButtonsOptions)
            if (b.OnPressFunction == rv::SceneTrigger::buttons::onPressFunction::LoadAScene)
                EXPECT_NE(std::find(scenes.begin(), scenes.end(), b.LoadSceneName), scenes.end()) << b.LoadSceneName;
}

TEST_F(WorldPropsTest, AYardGateSlidesOpenAlongTheFenceOnTheHornWhileATruckWaits) {
    load_with_props(R"({"name": "Yard", "template": "YardGate", "position": [100, 0, 0], "rotation": [0, 90, 0]},
                       {"name": "Truck", "tag": "Truck", "components": [{"type": "Collider"}]})");
    frames(1);
    rv::SceneObject& gate = obj("/Yard/Gate");
    const rv::Vec3 closed = gate.transform().position();
    EXPECT_NEAR(closed.x, 102.85f, 1e-3f);
    trigger("/Yard", "/Truck");
    EXPECT_TRUE(obj("/Yard/Hint").active_self());
    rv::Managers::GameManagerMaster::OnHorned.invoke();
    EXPECT_FALSE(obj("/Yard/Hint").active_self());
    seconds(1.3f);
    const rv::Vec3 open = gate.transform().position();
    // The yard faces east: the gate slides 10.2 m south, along the fence.
    EXPECT_NEAR(open.x, closed.x, 1e-3f);
    EXPECT_NEAR(open.z, closed.z - 10.2f, 1e-3f);
}

TEST_F(WorldPropsTest, TheFragileCargoConesCostFivePerEntryOnTheirBar) {
    load_with_props(R"({"name": "LevelManager", "components": [{"type": "LevelManager"}]},
                       {"name": "Bar", "template": "CargoBar"},
                       {"name": "Cones", "template": "FragileCargo", "override": {":TruckHealth": {"bar": "/Bar/Fill"}}},
                       {"name": "Truck", "tag": "Truck", "components": [{"type": "Collider"}]})");
    frames(1);
    trigger("/Cones", "/Truck");
    trigger("/Cones", "/Truck", false);
    trigger("/Cones", "/Truck");
    EXPECT_FLOAT_EQ(comp<rv::TruckHealth>("/Cones").health, 90);
    EXPECT_FLOAT_EQ(comp<rv::Image>("/Bar/Fill").fill_amount, 0.9f);
}

TEST_F(WorldPropsTest, TheRoadWorksLampsBlinkAndTheEdgeWarnsWithItsSkin) {
    load_with_props(R"({"name": "Works", "template": "RoadWorks"},
                       {"name": "Edge", "template": "EdgeWarning"},
                       {"name": "Truck", "components": [{"type": "Collider"}]})");
    frames(1);
    EXPECT_FALSE(obj("/Works/Lamp2").active_self());
    seconds(1.1f);
    EXPECT_TRUE(obj("/Works/Lamp2").active_self());
    trigger("/Edge", "/Truck");
    frames(1);
    const rv::GuiElement* warning = drawn("Turn Back");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->skin, "warning");
    rv::gui().set_skin("");
}

}  // namespace
}  // namespace rvtest

namespace rvtest {
namespace {

// The props by world position against the city as the builder makes it: a gate stands in the fence
// gap its yard's driveway leads through, facing into the yard, its zone just outside on the pavement;
// the road works and cones stand on the street up to the glass factory.
TEST_F(WorldPropsTest, ThePropsStandWhereTheCityPutsItsYardsAndStreets) {
    load_with_props(R"({"name": "City", "city": "city/city.json"},
                       {"name": "WorldProps", "template": "WorldProps"},
                       {"name": "Cones", "template": "FragileCargo", "position": [-743, 0, -587.5]})");
    // North is +Z and east is -X (docs/city.md).
    const float tile = 25, half_map = 38 * tile;
    auto tile_centre = [&](int col, int row) {
        return rv::Vec3(half_map - (float(col) + 0.5f) * tile, 0, half_map - (float(row) + 0.5f) * tile);
    };
    struct Yard {
        const char* place;
        int gate_col, gate_row;  // the street tile the driveway leaves from
    } yards[] = {{"PetersWarehouse", 7, 59}, {"RepairShop", 62, 34}, {"AmbulanceWorkshop", 67, 49}};
    for (const Yard& y : yards) {
        rv::SceneObject& place = obj(std::string("/City/Places/") + y.place);
        const rv::Mat4 to_place = glm::inverse(place.transform().world_matrix());
        auto local = [&](rv::Vec3 world) { return rv::Vec3(to_place * rv::Vec4(world, 1)); };
        const std::string gate_path = std::string("/WorldProps/") + y.place + "Gate";
        const rv::Vec3 gate = local(obj(gate_path + "/Gate").transform().position());
        const rv::Vec3 zone = local(obj(gate_path).transform().position());
        const rv::Vec3 street = local(tile_centre(y.gate_col, y.gate_row));
        // The lot's front edge is 25 m before its centre; the fence runs 0.6 m inside it.
        EXPECT_NEAR(gate.z, -24.75f, 0.3f) << y.place;
        EXPECT_NEAR(gate.x, street.x, 0.5f) << y.place << ": the gap is on the driveway's line";
        EXPECT_LT(zone.z, -25.0f) << y.place;
        EXPECT_GT(glm::dot(obj(gate_path).transform().forward(), place.transform().forward()), 0.99f) << y.place;
    }
    const rv::Vec3 street = tile_centre(67, 61);
    for (const char* p : {"/WorldProps/RoadWorksGlassFactory", "/Cones"}) {
        const rv::Vec3 at = obj(p).transform().position();
        EXPECT_LT(std::abs(at.x - street.x), 12.5f) << p;
        EXPECT_LT(std::abs(at.z - street.z), 12.5f) << p;
    }
}

}  // namespace
}  // namespace rvtest
