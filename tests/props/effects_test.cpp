// The ambient effects and physics tweaks, and the pickups, on small fixtures.
#include <glm/gtx/vector_angle.hpp>

#include "props/camera_based_culling.hpp"
#include "props/light_blinking.hpp"
#include "props/move_ball.hpp"
#include "props/rotate_around_object.hpp"
#include "props/set_com.hpp"
#include "props/show_pop_up.hpp"
#include "props/start_effect.hpp"
#include "props_fixture.hpp"

namespace rvtest {
namespace {

// The truck starts with the "paint" material and its SpawnEffect disabled, so both the change to
// "glow" and the switching on must come from StartEffect.
constexpr const char* kRespawn = R"(
    {"name": "Truck", "components": [{"type": "MeshRenderer", "material": "paint"},
        {"type": "SpawnEffect", "enabled": false}]},
    {"name": "Effect", "components": [{"type": "StartEffect", "rendererr": "/Truck",
        "material": "paint", "respawn": "glow"}]})";

// Only unpaused frames count towards the four seconds. The first frame and 3.9 s (234 frames) make
// 235 frames or about 3.92 s, with the effect still on; 0.15 s adds 9 frames, which makes about
// 4.07 s, and by then the old material is back and both components are off.
TEST_F(PropsTest, StartEffectShowsTheRespawnLookForFourSecondsOfPlayThenSwitchesOff) {
    load(kRespawn);
    auto& mesh = comp<rv::MeshRenderer>("/Truck");
    auto& fx = comp<rv::SpawnEffect>("/Truck");
    auto& start = comp<rv::StartEffect>("/Effect");
    frames(1);
    EXPECT_EQ(mesh.material.name, "glow");
    EXPECT_TRUE(fx.enabled());
    // Paused for a while: the effect stays.
    rv::set_time_scale(0);
    // At 1/60 s each, 600 frames are 10 s of frame time, well over the four seconds, so a wait
    // that ignored the time scale would have ended here.
    frames(600);
    EXPECT_EQ(mesh.material.name, "glow");
    EXPECT_TRUE(fx.enabled());
    rv::set_time_scale(1);
    seconds(3.9f);
    EXPECT_TRUE(start.enabled());
    seconds(0.15f);
    EXPECT_EQ(mesh.material.name, "paint");
    EXPECT_FALSE(fx.enabled());
    EXPECT_FALSE(start.enabled());
}

TEST_F(PropsTest, LightBlinkingIsOffASecondAndOnASecondAndHoldsWhilePaused) {
    load(R"({"name": "Works", "components": [{"type": "LightBlinking", "indicators": ["/Works/A", "/Works/B"]}],
             "children": [{"name": "A"}, {"name": "B"}]})");
    auto& a = obj("/Works/A");
    auto& b = obj("/Works/B");
    frames(1);
    EXPECT_FALSE(a.active_self());
    EXPECT_FALSE(b.active_self());
    seconds(0.95f);
    EXPECT_FALSE(a.active_self());
    seconds(0.1f);
    EXPECT_TRUE(a.active_self());
    EXPECT_TRUE(b.active_self());
    seconds(0.9f);
    EXPECT_TRUE(a.active_self());
    seconds(0.15f);
    EXPECT_FALSE(a.active_self()) << "the next cycle starts off";
    rv::set_time_scale(0);
    // These 300 frames would cover 5 s, or two and a half cycles, if the wait ran while paused.
    frames(300);
    EXPECT_FALSE(a.active_self());
}

TEST_F(PropsTest, LightBlinkingWithoutIndicatorsStillCycles) {
    load(R"({"name": "Works", "components": [{"type": "LightBlinking"}]})");
    auto& blink = comp<rv::LightBlinking>("/Works");
    // There is no lamp to look at, so the component's own flag is read through its type's field
    // table. The flag is already true after the first frame, when the indicators in the test above
    // are still off, so it does not mirror what the lamps show.
    const rv::FieldInfo* on = blink.type()->find_field("lightsOn");
    auto lights_on = [&] { return on->get(&blink).b; };
    frames(1);
    EXPECT_TRUE(lights_on());
    seconds(2.0f);
    // The cycle ended in this frame or the one before; within a frame the next one runs.
    frames(1);
    EXPECT_TRUE(lights_on());
}

// A speed of 1 means one degree per frame, not per second: 60 frames of 1/60 s turn 60 degrees,
// and 30 frames of 1/30 s turn 30. Scaling the step by frame time would break the table.
TEST_F(PropsTest, RotateAroundObjectTurnsAFixedAnglePerFrameWhateverTheFrameRate) {
    struct Case {
        int fps;
        float degrees_per_second;
    } cases[] = {{60, 60}, {30, 30}};
    for (const Case& c : cases) {
        fresh();
        load(R"({"name": "Pivot", "position": [5, 0, 0]},
                {"name": "Moon", "position": [15, 0, 0], "components": [
                    {"type": "RotateAroundObject", "m_Center": "/Pivot", "m_Axis": [0, 1, 0], "m_Speed": 1}]})");
        frames(c.fps, 1.0f / float(c.fps));
        const rv::Vec3 p = obj("/Moon").transform().position();
        // Both directions are taken from the pivot at x = 5, where the moon starts at offset (10,
        // 0, 0). The angle has no sign, so this checks how far it turned and not which way.
        const float turned = glm::degrees(glm::angle(glm::normalize(rv::Vec3(10, 0, 0)), glm::normalize(p - rv::Vec3(5, 0, 0))));
        EXPECT_NEAR(turned, c.degrees_per_second, 0.05f) << c.fps;
        EXPECT_NEAR(glm::length(p - rv::Vec3(5, 0, 0)), 10.0f, 1e-3f);
        // Paused, it goes on turning.
        rv::set_time_scale(0);
        frames(10, 1.0f / float(c.fps));
        // Ten more frames turn 10 degrees on a radius of 10, which moves the moon about 1.74 in a
        // straight line, so the limit of 1 leaves room while still ruling out a standstill.
        EXPECT_GT(glm::length(obj("/Moon").transform().position() - p), 1.0f);
    }
}

TEST_F(PropsTest, CameraBasedCullingGivesTheCameraItsLayerDistancesAtStart) {
    load(R"({"name": "Cam", "components": [{"type": "Camera"}]},
            {"name": "Cull", "components": [{"type": "CameraBasedCulling", "GameCamera": "/Cam"}]})");
    auto& cam = comp<rv::Camera>("/Cam");
    frames(1);
    // The loop below indexes all 32 layers, so a wrong size must stop the test here.
    ASSERT_EQ(cam.cull_distances.size(), 32u);
    for (int layer = 0; layer < 32; ++layer) {
        // A distance of 0 sets no limit of its own for that layer, which leaves only the camera's
        // far clip.
        const float want = layer == 10 || layer == 11 ? 100.0f : layer == 12 ? 200.0f : 0.0f;
        EXPECT_EQ(cam.cull_distances[size_t(layer)], want) << layer;
    }
}

// The body starts with its centre at (1, 1, 1), so the all-zero case proves that a zero setting is
// written too and not taken as "leave it alone".
TEST_F(PropsTest, SetComPutsTheCentreOfMassOfItsOwnBody) {
    struct Case {
        const char* com;
        rv::Vec3 want;
    } cases[] = {{"[0, -0.8, 0.2]", {0, -0.8f, 0.2f}}, {"[0, 0, 0]", {0, 0, 0}}};
    for (const Case& c : cases) {
        fresh();
        load(std::string(R"({"name": "Truck", "components": [{"type": "RigidBody", "center_of_mass": [1, 1, 1]},
                             {"type": "setCOM", "com": )") + c.com + "}]}");
        frames(1);
        auto& rb = comp<rv::RigidBody>("/Truck");
        EXPECT_EQ(rb.center_of_mass, c.want) << c.com;
        // The scene text never names a body for this component, so the reference must have been
        // filled from its own object.
        EXPECT_EQ(comp<rv::setCOM>("/Truck").rb.get(), &rb);
    }
}

// The step limit is 0.02 s * 1000 = 20 units: a ball at 50 gets to 30, while one at 10 or -15 is
// closer than that and stops on the point without overshooting.
TEST_F(PropsTest, MoveBallMovesAnEntrantOnceTowardItsPointByAtMostFrameTimeTimes1000) {
    struct Case {
        float start_z;
        float end_z;
    } cases[] = {{50, 30}, {10, 0}, {-15, 0}, {0, 0}};
    for (const Case& c : cases) {
        fresh();
        load(R"({"name": "Pickup", "components": [{"type": "Collider", "is_trigger": true},
                    {"type": "MoveBall", "moveposition": "/Spot"}]},
                {"name": "Spot", "position": [0, 1, 0]},
                {"name": "Ball", "components": [{"type": "Collider"}]})");
        obj("/Ball").transform().set_position({0, 1, c.start_z});
        // A frame of 0.02 s runs before the entry, because the step depends on the frame time in
        // force when the trigger is handled.
        frames(1, 0.02f);
        trigger("/Pickup", "/Ball");
        EXPECT_NEAR(obj("/Ball").transform().position().z, c.end_z, 1e-4f) << c.start_z;
        frames(3, 0.02f);
        EXPECT_NEAR(obj("/Ball").transform().position().z, c.end_z, 1e-4f) << "moved once only";
    }
}

// Only the exact lower-case tag "boundary" counts; "Boundary", an empty tag and another tag must
// leave both the canvas and the edge as they were.
TEST_F(PropsTest, ShowPopUpCopiesItsOverlayOnceOnABoundaryEntryAndGoes) {
    struct Case {
        const char* tag;
        bool pops;
    } cases[] = {{"boundary", true}, {"Boundary", false}, {"", false}, {"Truck", false}};
    for (const Case& c : cases) {
        fresh();
        load(R"({"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
                    {"name": "Warning", "active": false, "components": [{"type": "TextLabel", "text": "Out of bounds"}]}]},
                {"name": "Edge", "components": [{"type": "Collider", "is_trigger": true},
                    {"type": "ShowPopUp", "textobject": "/Canvas/Warning"}]},
                {"name": "Wall", "components": [{"type": "Collider"}]})");
        obj("/Wall").set_tag(c.tag);
        frames(1);
        // Twice in one frame: the object is gone only at the frame's end, and still only one copy comes.
        rv::Collider& edge = comp<rv::Collider>("/Edge");
        rv::Collider& wall = comp<rv::Collider>("/Wall");
        engine->dispatch_trigger(edge, wall, true);
        engine->dispatch_trigger(edge, wall, true);
        frames(1);
        auto& canvas = obj("/Canvas");
        // The hidden original stays in the canvas, so 2 means the original and one copy; a second
        // copy from the repeated entry would give 3.
        EXPECT_EQ(canvas.child_count(), c.pops ? 2u : 1u) << c.tag;
        EXPECT_EQ(engine->find("/Edge") == nullptr, c.pops) << c.tag;
        if (!c.pops) continue;
        rv::SceneObject& copy = *canvas.child(1);
        // The copy is put at a fixed place, although the scene gives the original no position.
        EXPECT_EQ(copy.transform().position(), rv::Vec3(1, 2, 0));
        EXPECT_EQ(copy.transform().rotation(), rv::Quat(1, 0, 0, 0));
        ASSERT_NE(copy.get_component<rv::TextLabel>(), nullptr);
        EXPECT_EQ(copy.get_component<rv::TextLabel>()->text, "Out of bounds");
    }
}

}  // namespace
}  // namespace rvtest
