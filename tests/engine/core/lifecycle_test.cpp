/*
 * Pins down when component hooks run, using the journal as the record of their order. Creating and
 * enabling happen inside the call that loads, adds or activates; starting waits for the next
 * frame, just before the first update; destruction waits for the end of the frame. The tests
 * therefore alternate a change, a look at the journal and a call to frame(), and moving a frame()
 * call changes what the next expectation should hold. References, lookups through the tree and
 * transform composition are checked on the same small scenes.
 */
#include "fixture.hpp"

using namespace rvtest;
using rv::SceneObject;

namespace {
// Returns the lines written since the last take and empties the journal, so an expectation covers
// only the hooks run since the previous one.
std::vector<std::string> take_journal() {
    auto j = journal();
    journal().clear();
    return j;
}
}  // namespace

TEST_F(EngineTest, SceneLoadCreatesAndEnablesInFileOrderThenStartsBeforeFirstUpdate) {
    ASSERT_TRUE(load(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder"}, {"type": "Recorder", "label": "A2"}],
         "children": [{"name": "A1", "components": [{"type": "Recorder"}]}]},
        {"name": "Off", "active": false, "components": [{"type": "Recorder"}]},
        {"name": "B", "components": [{"type": "Recorder", "enabled": false}]}]})"));
    // A parent's components come before those of its children. "Off" is inactive, so its recorder
    // is not even created; B is active but its component is disabled, so it is created without
    // being enabled.
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"A.create", "A.enable", "A2.create", "A2.enable", "A1.create",
                                                         "A1.enable", "B.create"}));
    auto* a = engine->find("/A")->get_component<Recorder>();
    EXPECT_EQ(a->updates, 0);
    engine->frame();
    // B is missing because a disabled component is not started, and the object "Off" has not been
    // created yet.
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"A.start", "A2.start", "A1.start"}));
    EXPECT_EQ(a->updates, 1);
}

TEST_F(EngineTest, InactiveObjectIsCreatedWhenFirstActivatedAndDeactivationDisables) {
    // C is active itself and only its parent is not, which is enough to hold back its hooks.
    ASSERT_TRUE(load(R"({"objects": [{"name": "P", "active": false, "children": [
        {"name": "C", "components": [{"type": "Recorder"}]}]}]})"));
    engine->frame();
    EXPECT_TRUE(take_journal().empty());
    SceneObject* p = engine->find("/P");
    p->set_active(true);
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"C.create", "C.enable"}));
    engine->frame();
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"C.start"}));
    EXPECT_TRUE(engine->find("/P/C")->active_in_hierarchy());
    p->set_active(false);
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"C.disable"}));
    EXPECT_FALSE(engine->find("/P/C")->active_in_hierarchy());
    // Deactivating the parent leaves C's own flag alone, which is why activating P again brings C
    // back without touching C.
    EXPECT_TRUE(engine->find("/P/C")->active_self());
    int before = engine->find("/P/C")->get_component<Recorder>()->updates;
    engine->frame();
    EXPECT_EQ(engine->find("/P/C")->get_component<Recorder>()->updates, before);
    p->set_active(true);  // created once only; enabled again, not started again
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"C.enable"}));
}

TEST_F(EngineTest, ComponentAddedAtRunTimeIsCreatedAtOnceAndStartedNextFrame) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "X"}]})"));
    // Create and enable run inside add_component. The following frame starts the component and
    // then updates it, so one frame gives both "X.start" and a count of 1.
    auto* r = engine->find("/X")->add_component<Recorder>();
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"X.create", "X.enable"}));
    engine->frame();
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"X.start"}));
    EXPECT_EQ(r->updates, 1);
    r->set_enabled(false);
    // Disabling and enabling again journals just those two hooks; the component has already
    // started and is not started twice.
    r->set_enabled(true);
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"X.disable", "X.enable"}));
}

TEST_F(EngineTest, DisabledBeforeStartIsStartedOnceEnabled) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "X", "components": [{"type": "Recorder", "enabled": false}]}]})"));
    engine->frame();
    auto* r = engine->find("/X")->get_component<Recorder>();
    EXPECT_FALSE(r->started());
    // The skipped start is not lost: it is made up in the first frame after enabling, and that
    // same frame already updates the component once.
    r->set_enabled(true);
    engine->frame();
    EXPECT_TRUE(r->started());
    EXPECT_EQ(r->updates, 1);
}

TEST_F(EngineTest, DestroyTakesEffectAtEndOfFrameAndSecondDestroyIsNoOp) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}],
        "children": [{"name": "Kid", "components": [{"type": "Recorder"}]}]}]})"));
    engine->frame();
    take_journal();
    SceneObject* a = engine->find("/A");
    rv::Ref<SceneObject> ref(a);
    rv::Ref<Recorder> kid(engine->find("/A/Kid")->get_component<Recorder>());
    // Asking for destruction from inside the frame shows that the object lives on for the rest of
    // the handler and is gone when frame() returns. The subscription has to stay in scope across
    // that call, or the handler would have left before it ran.
    rv::Subscription late = engine->before_end_of_frame.subscribe([&] {
        if (engine->find("/A")) {
            engine->destroy(*a);
            engine->destroy(*a);
            EXPECT_TRUE(ref);  // still there until the end of the frame
        }
    });
    engine->frame();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(kid);
    EXPECT_EQ(engine->find("/A"), nullptr);
    // The whole tree is disabled first, parent before child, and then destroyed in the same order.
    // Single lines for each object show that the second destroy call added nothing.
    EXPECT_EQ(take_journal(), (std::vector<std::string>{"A.disable", "Kid.disable", "A.destroy", "Kid.destroy"}));
}

TEST_F(EngineTest, DestroyingAComponentLeavesItsObject) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}, {"type": "Camera"}]}]})"));
    SceneObject* a = engine->find("/A");
    rv::Ref<Recorder> r(a->get_component<Recorder>());
    // The lookup stops finding the component at once, while the reference is only expected to be
    // empty after the frame that completes the destruction.
    engine->destroy(*r);
    EXPECT_EQ(a->get_component<Recorder>(), nullptr);  // lookups skip what is being destroyed
    engine->frame();
    EXPECT_FALSE(r);
    EXPECT_NE(engine->find("/A"), nullptr);
    EXPECT_NE(a->get_component<rv::Camera>(), nullptr);
}

TEST_F(EngineTest, RefToReusedSlotStaysEmpty) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "A"}]})"));
    rv::Ref<SceneObject> old(engine->find("/A"));
    engine->destroy(*engine->find("/A"));
    engine->frame();
    // Fifty new objects give the freed slot a chance to be used again; a reference that compared
    // the slot alone would then point at a stranger.
    for (int i = 0; i < 50; ++i) engine->create_object("N" + std::to_string(i));
    EXPECT_FALSE(old);
}

TEST_F(EngineTest, ComponentLookupOnAncestorsAndDescendants) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "Truck", "components": [{"type": "Camera"}], "children": [
        {"name": "Body", "children": [{"name": "Navigator", "components": [{"type": "NavAgent"}]}]}]}]})"));
    SceneObject* nav = engine->find("/Truck/Body/Navigator");
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->get_component<rv::Camera>(), nullptr);
    // The search climbs past Body, which has no camera, to reach the one on Truck. The lookup on
    // Navigator alone, just above, finds nothing.
    EXPECT_EQ(nav->get_component_in_parent<rv::Camera>(), engine->find("/Truck")->get_component<rv::Camera>());
    EXPECT_EQ(engine->find("/Truck")->get_component_in_children<rv::NavAgent>(), nav->get_component<rv::NavAgent>());
    EXPECT_EQ(engine->find("/Truck")->child(0)->find_child("Navigator"), nav);
    EXPECT_EQ(nav->path(), "/Truck/Body/Navigator");
}

TEST_F(EngineTest, TransformsComposeThroughParents) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "P", "position": [10, 0, 0], "rotation": [0, 90, 0],
        "children": [{"name": "C", "position": [0, 0, 2]}]}]})"));
    auto& c = engine->find("/P/C")->transform();
    // Yaw 90 turns +Z into +X: the child two metres ahead of its parent ends at x = 12.
    EXPECT_NEAR(c.position().x, 12, 1e-4);
    EXPECT_NEAR(c.position().z, 0, 1e-4);
    EXPECT_NEAR(c.forward().x, 1, 1e-4);
    // Positions here are in world space: x reads back as 0 although the parent stands at x = 10.
    c.set_position({0, 0, 0});
    EXPECT_NEAR(c.position().x, 0, 1e-4);
    // Seen from the pivot the child is at (-10, 0, 0). A yaw of 90 turns +Z into +X and so -X into
    // +Z, which moves the offset to (0, 0, 10) and the child to z = 10.
    c.rotate_around({10, 0, 0}, {0, 1, 0}, 90);
    EXPECT_NEAR(c.position().z, 10, 1e-4);
}
