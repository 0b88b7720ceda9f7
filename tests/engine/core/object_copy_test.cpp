// Copying an object with its components, and the image fill that stays within 0..1.
#include "fixture.hpp"

namespace rvtest {
namespace {

// The popup refers both into its own tree ("/Popup/Text" and itself) and out of it ("/Outside"),
// so one copy shows both ways a reference can be treated. Hidden is inactive, so its recorder
// stays uncreated until it is activated.
constexpr const char* kPopup = R"({"objects": [
    {"name": "Outside"},
    {"name": "Popup", "tag": "Hint", "layer": 5, "position": [3, 0, 0], "components": [
        {"type": "Everything", "count": 7, "title": "copied", "other": "/Popup/Text", "list": ["/Outside", "/Popup"],
         "pairs": [{"key": "a", "value": 1}]},
        {"type": "Recorder", "label": "popup"}],
     "children": [
        {"name": "Text", "position": [0, 1, 0], "components": [{"type": "Recorder", "label": "text"}]},
        {"name": "Hidden", "active": false, "components": [{"type": "Recorder", "label": "hidden"}]}]}
]})";

TEST_F(EngineTest, ACopyHasTheSourcesTreeFieldsAndLifecycleWithInnerReferencesOnTheCopy) {
    ASSERT_TRUE(load(kPopup));
    engine->frame();
    // The source has already journalled its own create, enable and start; without clearing them
    // the list below would mix both trees.
    journal().clear();
    rv::SceneObject& src = *engine->find("/Popup");
    // The given position replaces the source's (3, 0, 0). Text keeps its local offset (0, 1, 0),
    // which a yaw does not turn, so it ends at (10, 3, 0).
    rv::SceneObject& copy = engine->copy_object(src, {10, 2, 0}, rv::yaw_degrees(90));

    EXPECT_EQ(copy.name(), "Popup");
    EXPECT_EQ(copy.tag(), "Hint");
    EXPECT_EQ(copy.layer(), 5);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_NEAR(glm::length(copy.transform().position() - rv::Vec3(10, 2, 0)), 0, 1e-5f);
    ASSERT_EQ(copy.child_count(), 2u);
    EXPECT_NEAR(glm::length(copy.child(0)->transform().position() - rv::Vec3(10, 3, 0)), 0, 1e-5f);
    EXPECT_FALSE(copy.child(1)->active_self());

    auto* e = copy.get_component<Everything>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, 7);
    EXPECT_EQ(e->title, "copied");
    EXPECT_EQ(e->other.get(), copy.child(0)) << "a reference into the copied tree points into the copy";
    ASSERT_EQ(e->list.size(), 2u);
    EXPECT_EQ(e->list[0].get(), engine->find("/Outside")) << "a reference outside it stays";
    EXPECT_EQ(e->list[1].get(), &copy);
    ASSERT_EQ(e->pairs.size(), 1u);
    EXPECT_EQ(e->pairs[0].key, "a");

    // Created and enabled at once, started before the next update; the inactive child waits.
    EXPECT_EQ(journal(), (std::vector<std::string>{"popup.create", "popup.enable", "text.create", "text.enable"}));
    engine->frame();
    // Only the last line is compared; it shows that the copied child was started in this frame,
    // after whatever was journalled before it.
    EXPECT_EQ(journal().back(), "text.start");
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "hidden.create"), 0);
    // The source is untouched.
    EXPECT_EQ(src.get_component<Everything>()->other.get(), src.child(0));
}

TEST_F(EngineTest, ACopyOfAnInactiveObjectStaysInactiveUnderTheGivenParent) {
    ASSERT_TRUE(load(kPopup));
    rv::SceneObject& src = *engine->find("/Popup/Hidden");
    rv::SceneObject& parent = *engine->find("/Outside");
    // Hidden has no create line to lose here, but the load also created the popup's other
    // recorders, and those lines must go before the copy is made.
    journal().clear();
    rv::SceneObject& copy = engine->copy_object(src, {0, 0, 0}, rv::Quat(1, 0, 0, 0), &parent);
    EXPECT_EQ(copy.parent(), &parent);
    EXPECT_FALSE(copy.active_self());
    EXPECT_TRUE(journal().empty());
    // The copy behaves like a loaded inactive object: its first activation creates the component
    // and then enables it.
    copy.set_active(true);
    EXPECT_EQ(journal(), (std::vector<std::string>{"hidden.create", "hidden.enable"}));
}

TEST(ImageFill, StaysWithinZeroAndOneHoweverItIsWritten) {
    // Values outside the range go to the nearer end, so 1.5 reads as 1 and -0.03 as 0. NaN has no
    // nearer end and reads as 0.
    struct Case {
        float written;
        float reads;
    } cases[] = {{0.85f, 0.85f}, {-0.03f, 0}, {1.5f, 1}, {0, 0}, {1, 1}, {NAN, 0}, {INFINITY, 1}, {-INFINITY, 0}};
    register_fixture_types();
    const rv::FieldInfo* field = rv::type_registry().find("Image")->find_field("fill_amount");
    for (const Case& c : cases) {
        rv::Image direct;
        direct.fill_amount = c.written;
        EXPECT_EQ(float(direct.fill_amount), c.reads) << c.written;
        rv::Image reflected;
        // An empty reply means the value was accepted. NaN and the infinities are not refused on
        // this path either, but brought into range as in a direct write.
        ASSERT_EQ(field->set(&reflected, rv::Value::number(c.written)), "");
        // The reflected value is a double, so the expected float is widened, which is exact;
        // comparing with a double literal 0.85 would fail.
        EXPECT_EQ(field->get(&reflected).f, double(c.reads)) << c.written;
    }
}

}  // namespace
}  // namespace rvtest
