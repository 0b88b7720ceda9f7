// The level end zones, on fixtures placed in the running gameplay scene: tag and layer mode, the
// braking of the nearest body at or above the entering collider, the particles of a winning zone.
#include "mission_fixture.hpp"

namespace rvtest {
namespace {

using Zone = TriggerLevelEnd;

// The rows of kZones fill this by position, so a field added or moved here shifts the values in
// all of them. After the name come five settings of the zone, then three of the entering object,
// then three expected results.
struct ZoneCase {
    const char* name;
    Zone::DetectionBase mode;
    Zone::MethodToCall method;
    std::vector<std::string> tags;
    // Compared as a plain layer number. The row with 3 against an object on layer 1 tells the two
    // readings apart: as a bit mask, 3 would cover layers 0 and 1 and the zone would win.
    int layer;
    // Counts in TAG mode only: the LAYER rows set it too and still expect the drag to stay at
    // 0.05.
    bool stop;
    // the entering object
    const char* tag;
    int object_layer;
    bool collider_on_child;  // the collider sits on a child without its own body
    // expected
    float drag;
    // Never null, since the test reads its first character to learn whether an ending is expected.
    const char* outcome;  // "win", "fail" or "" (the level goes on)
    bool particles_shown;
};

// The TAG rows leave zone and object both on layer 0, so a zone that looked at layers in that mode
// would wrongly win in the rows with an unlisted tag. The LAYER rows list no tags for the same
// reason.
const ZoneCase kZones[] = {
    {"tag win brakes and hides the particles",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {"Truck", "Player"},
     0,
     true,
     "Player",
     0,
     false,
     10,
     "win",
     false},
    {"tag win without braking",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {"Truck"},
     0,
     false,
     "Truck",
     0,
     false,
     0.05f,
     "win",
     false},
    {"a child collider brakes the body above it",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {"Truck"},
     0,
     true,
     "Truck",
     0,
     true,
     10,
     "win",
     false},
    {"tag fail keeps the particles",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_FAIL,
     {"Truck"},
     0,
     true,
     "Truck",
     0,
     false,
     10,
     "fail",
     true},
    {"NONE only brakes",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::NONE,
     {"Truck"},
     0,
     true,
     "Truck",
     0,
     false,
     10,
     "",
     true},
    {"an unlisted tag changes nothing",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {"Player"},
     0,
     true,
     "Truck",
     0,
     false,
     0.05f,
     "",
     true},
    {"tags compare case-sensitively",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {"truck"},
     0,
     true,
     "Truck",
     0,
     false,
     0.05f,
     "",
     true},
    {"no tags: inert",
     Zone::DetectionBase::TAG,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {},
     0,
     true,
     "Truck",
     0,
     false,
     0.05f,
     "",
     true},
    {"layer win never brakes",
     Zone::DetectionBase::LAYER,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {},
     9,
     true,
     "",
     9,
     false,
     0.05f,
     "win",
     false},
    {"layer fail",
     Zone::DetectionBase::LAYER,
     Zone::MethodToCall::TRIGGER_FAIL,
     {},
     9,
     true,
     "",
     9,
     false,
     0.05f,
     "fail",
     true},
    {"another layer changes nothing",
     Zone::DetectionBase::LAYER,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {},
     9,
     true,
     "",
     8,
     false,
     0.05f,
     "",
     true},
    {"the layer is a number, not a mask",
     Zone::DetectionBase::LAYER,
     Zone::MethodToCall::TRIGGER_SUCCESS,
     {},
     3,
     true,
     "",
     1,
     false,
     0.05f,
     "",
     true},
};

TEST_F(MissionTest, ZonesRecogniseByTagOrLayerAndEndTheLevel) {
    for (const ZoneCase& c : kZones) {
        SCOPED_TRACE(c.name);
        // Boots a new runtime for each row, because an ended level or the previous row's fixture
        // would otherwise carry over. References into the old scene do not outlive this call.
        drive_level(1);
        rv::SceneObject& fx = engine().create_object("Fixture");
        rv::SceneObject& particles = fx.add_child("Particles");
        particles.add_component<rv::SpawnEffect>();
        rv::SceneObject& zone_obj = fx.add_child("Zone");
        zone_obj.add_component<rv::Collider>()->is_trigger = true;
        Zone* zone = zone_obj.add_component<Zone>();
        zone->detectionBase = c.mode;
        zone->methodToCall = c.method;
        zone->m_Tags = c.tags;
        zone->m_Layer = c.layer;
        zone->stopObject = c.stop;
        zone->m_Particles = &particles;

        rv::SceneObject& vehicle = fx.add_child("Vehicle");
        rv::RigidBody* body = vehicle.add_component<rv::RigidBody>();
        // A starting drag unlike the braked value of 10, so an untouched body can be told from a
        // braked one.
        body->drag = 0.05f;
        // With the collider on the child, tag and layer go there too and the body's own object
        // gets neither. The zone must match on the entering object, then look upwards for the body
        // to brake.
        rv::SceneObject& entering = c.collider_on_child ? vehicle.add_child("Cab") : vehicle;
        entering.set_tag(c.tag);
        entering.set_layer(c.object_layer);
        rv::Collider* collider = entering.add_component<rv::Collider>();
        mark();

        // Hands the event over directly and runs no frame, so the checks below see what the
        // handler did at once.
        engine().dispatch_trigger(*zone_obj.get_component<rv::Collider>(), *collider, true);
        EXPECT_FLOAT_EQ(body->drag, c.drag);
        EXPECT_EQ(particles.active_self(), c.particles_shown);
        // Matching is by prefix, so the clip number after "win" or "fail" does not matter.
        const std::string outcome = count_traces("audio.play win")    ? "win"
                                    : count_traces("audio.play fail") ? "fail"
                                                                      : "";
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(lm().level_ended(), *c.outcome != 0);
        if (*c.outcome) {
            // A zone fails or wins; it never restarts the level.
            EXPECT_EQ(count_traces("scene.load"), 0);
        }
    }
}

TEST_F(MissionTest, TheDestinationOfTheShippedLevelWinsWhenTheTruckDrivesIn) {
    drive_level(9);
    rv::SceneObject* dest = lm().m_L9Objects->child(1);
    rv::SceneObject* particles = dest->get_component<Zone>()->m_Particles.get();
    ASSERT_NE(particles, nullptr);
    EXPECT_TRUE(particles->active_in_hierarchy());
    rv::SceneObject& truck = *lm().player();
    truck.transform().set_position(dest->transform().position() + rv::Vec3(0, 0.6f, 0));
    // Setting the position alone does not announce the jump. The zone then has to notice the truck
    // during the frames that follow, unlike in the table test, which dispatches the event itself.
    engine().object_teleported.emit(truck);
    frames(3);
    EXPECT_TRUE(lm().level_ended());
    EXPECT_EQ(count_traces("audio.play win 7"), 1);  // the truck's tag is listed once; Player matches nothing
    EXPECT_FALSE(particles->active_in_hierarchy());
    EXPECT_FLOAT_EQ(truck.get_component<rv::RigidBody>()->drag, Zone::kStopDrag);
}

TEST_F(MissionTest, ATagListedTwiceBrakesTwiceButEndsTheLevelOnce) {
    drive_level(2);
    rv::SceneObject& zone_obj = engine().create_object("Zone");
    zone_obj.add_component<rv::Collider>()->is_trigger = true;
    Zone* zone = zone_obj.add_component<Zone>();
    // Both entries match the truck, so a single entry makes the zone act twice; the counts of one
    // below show that the second call to end the level has no effect.
    zone->m_Tags = {"Truck", "Truck"};
    zone->methodToCall = Zone::MethodToCall::TRIGGER_SUCCESS;
    rv::SceneObject& truck = *lm().player();
    engine().dispatch_trigger(*zone_obj.get_component<rv::Collider>(), *truck.get_component<rv::Collider>(),
                              true);
    // 660 frames, enough for the delayed video request and pop-up to arrive, and for a second set
    // to show up if there were one.
    seconds(11);
    EXPECT_EQ(count_traces("audio.play win 7"), 1);
    EXPECT_EQ(video_requests(), 1);
    EXPECT_TRUE(shown(hud().m_SuccessPopUp));
    EXPECT_FALSE(shown(hud().m_FailPopUp));
}

}  // namespace
}  // namespace rvtest
