/*
 * Drives scene loading from request to running objects, and then checks the objects' fields,
 * buttons and immediate-mode panels. Valid scenes are loaded through the fixture's engine, while
 * faulty ones go straight to parse_scene_text(), which returns null and adds its messages to a
 * list. The journal and the problems list gather entries, so a test clears them before the step it
 * wants to judge. A requested scene switch happens inside a later frame(), so the tests run frames
 * between asking and checking.
 */
#include "fixture.hpp"

using namespace rvtest;

TEST_F(EngineTest, LoadSceneSwitchesAtEndOfFrameAndKeepsSurvivors) {
    ASSERT_TRUE(engine->boot());
    engine->dont_destroy_on_load(*engine->find("/Keeper"));
    engine->frame();
    // Drops what booting and the first frame wrote, so the journal below holds only the effects of
    // the switch.
    journal().clear();
    EXPECT_TRUE(engine->load_scene("MainMenu"));
    EXPECT_EQ(engine->active_scene()->name(), "Boot");  // not yet
    engine->frame();
    EXPECT_EQ(engine->active_scene()->name(), "MainMenu");
    EXPECT_NE(engine->find("/Keeper"), nullptr);
    EXPECT_NE(engine->find("/Menu"), nullptr);
    // The exact list also shows that the surviving Keeper is not created or enabled a second time.
    EXPECT_EQ(journal(), (std::vector<std::string>{"Menu.create", "Menu.enable"}));
    // Scenes can be asked for by their place in the build list as well as by name; number 2 is
    // MainScene.
    EXPECT_TRUE(engine->load_scene(2));
    engine->frame();
    EXPECT_EQ(engine->find("/Menu"), nullptr);
    EXPECT_EQ(engine->active_scene()->name(), "MainScene");
}

TEST_F(EngineTest, NameOutsideBuildListIsRefusedAndChangesNothing) {
    ASSERT_TRUE(engine->boot());
    EXPECT_FALSE(engine->load_scene("Inside"));
    EXPECT_FALSE(engine->load_scene(7));
    // A load takes effect at the end of a frame, so one has to run before an unchanged scene
    // proves anything.
    engine->frame();
    EXPECT_EQ(engine->active_scene()->name(), "Boot");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "scene \"Inside\" is not in the build list; nothing is loaded"),
              logs.end());
}

TEST_F(EngineTest, AsyncLoadReportsProgressAndActivatesOnTheMainThread) {
    ASSERT_TRUE(engine->boot());
    auto op = engine->load_scene_async(2);
    EXPECT_FALSE(op->is_done());
    EXPECT_LT(op->progress(), 1.0f);
    engine->frame();  // the request frame: nothing switches yet
    EXPECT_EQ(engine->active_scene()->name(), "Boot");
    // Nothing here sleeps or polls, so the load must be complete by the end of this second frame.
    engine->frame();
    EXPECT_TRUE(op->is_done());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(engine->active_scene()->name(), "MainScene");
}

TEST_F(EngineTest, ReflectionSetsEveryKindOfFieldFromASceneFile) {
    ASSERT_TRUE(load(R"({"objects": [
        {"name": "R", "components": [{"type": "Recorder", "label": "rec"}]},
        {"name": "E", "components": [{"type": "Everything", "flag": true, "count": -7, "ratio": 2.5,
          "title": "hi", "where": [1, 2, 3], "tint": [1, 0, 0], "box": [10, 20, 30, 40], "mode": "Slow",
          "other": "/R", "recorder": "/R", "material": "Red", "list": ["/R", "./Kid"],
          "pairs": [{"key": "InApp0", "value": 1}]}],
         "children": [{"name": "Kid"}]}]})"));
    auto* e = engine->find("/E")->get_component<Everything>();
    EXPECT_TRUE(e->flag);
    EXPECT_EQ(e->count, -7);
    EXPECT_FLOAT_EQ(e->ratio, 2.5f);
    EXPECT_EQ(e->title, "hi");
    EXPECT_EQ(e->where, rv::Vec3(1, 2, 3));
    // The file gives three numbers; the missing alpha becomes 1.
    EXPECT_EQ(e->tint, (rv::Color{1, 0, 0, 1}));
    EXPECT_EQ(e->box, (rv::Rect{10, 20, 30, 40}));
    EXPECT_EQ(e->mode, Mode::Slow);
    EXPECT_EQ(e->other.get(), engine->find("/R"));
    // The file names only the object "/R". As the field holds a component, the path resolves to
    // the Recorder on that object.
    EXPECT_EQ(e->recorder.get(), engine->find("/R")->get_component<Recorder>());
    EXPECT_EQ(e->material.name, "Red");
    ASSERT_EQ(e->list.size(), 2u);
    // A path starting with "./" is looked up from the object that owns the component, so "./Kid"
    // is /E/Kid.
    EXPECT_EQ(e->list[1].get(), engine->find("/E/Kid"));
    ASSERT_EQ(e->pairs.size(), 1u);
    EXPECT_EQ(e->pairs[0].key, "InApp0");

    const rv::TypeInfo* ti = rv::type_registry().find("Test.Everything");
    ASSERT_NE(ti, nullptr);
    // An enum field reads back as the name of its value.
    EXPECT_EQ(ti->find_field("mode")->get(e).s, "Slow");
    // shared is a static member, so it is set without an instance. An empty text means success
    // here and for invoke(); otherwise the text is the reason for the refusal.
    EXPECT_EQ(ti->find_field("shared")->set(nullptr, rv::Value::integer(5)), "");
    EXPECT_EQ(Everything::shared, 5);
    EXPECT_EQ(ti->find_op("Take")->invoke(e, {rv::Value::integer(4)}), "");
    EXPECT_EQ(e->last_arg, 4);
    // Both calls must be refused: Take gets a text where it needs a number, and Poke gets an
    // argument although it takes none.
    EXPECT_NE(ti->find_op("Take")->invoke(e, {rv::Value::text("x")}), "");
    EXPECT_NE(ti->find_op("Poke")->invoke(e, {rv::Value::integer(1)}), "");
}

// Numbers a double holds but the field cannot: refused with a reason, the field left as it was.
TEST_F(EngineTest, NumbersBeyondAFieldsRangeAreRefused) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "E", "components": [{"type": "Everything"}]}]})"));
    auto* e = engine->find("/E")->get_component<Everything>();
    const rv::TypeInfo* ti = rv::type_registry().find("Test.Everything");
    struct Case {
        const char* field;
        rv::Value value;
    };
    // A float ends near 3.4e38, so 1e39 is already too large, and -9.3e18 lies below even the
    // 64-bit minimum of about -9.22e18. In the vectors a single bad part is enough to refuse the
    // whole value.
    const Case cases[] = {
        {"ratio", rv::Value::number(1e300)},
        {"ratio", rv::Value::number(-1e39)},
        {"count", rv::Value::number(1e300)},
        {"count", rv::Value::number(-9.3e18)},
        {"where", rv::Value::numbers({1e300, 0, 0})},
        {"tint", rv::Value::numbers({0, 0, 1e39})},
    };
    for (const Case& c : cases) {
        EXPECT_NE(ti->find_field(c.field)->set(e, c.value), "") << c.field;
    }
    // These are the values the component starts with, so none of the refused sets, not even a
    // vector with two good parts, wrote anything.
    EXPECT_FLOAT_EQ(e->ratio, 0.5f);
    EXPECT_EQ(e->count, 3);
    EXPECT_EQ(e->where, rv::Vec3(0));
    problems.clear();
    // An object's position must keep to the same range, and here the refusal costs the whole
    // scene, not just the field.
    EXPECT_EQ(rv::parse_scene_text(R"({"objects": [{"name": "A", "position": [1e300, 0, 0]}]})", "t.json", "T", 1,
                                   &problems),
              nullptr);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "t.json: $.objects[0].position: must be [x, y, z]");
}

TEST_F(EngineTest, TemplatesExpandWithOverrides) {
    // An override key is the child's path, a colon and the component type. TruckOne gets speed 9
    // while TruckTwo keeps the template's 3, which shows that the override changes one copy and
    // not the template. Name and position are given directly on the object.
    ASSERT_TRUE(load(R"({"templates": {"Truck": {"name": "Truck", "components": [{"type": "Camera"}],
        "children": [{"name": "Navigator", "components": [{"type": "NavAgent", "speed": 3}]}]}},
      "objects": [{"template": "Truck", "name": "TruckOne", "position": [5, 0, 0],
                   "override": {"Navigator:NavAgent": {"speed": 9}}},
                  {"template": "Truck", "name": "TruckTwo"}]})"));
    EXPECT_FLOAT_EQ(engine->find("/TruckOne/Navigator")->get_component<rv::NavAgent>()->speed, 9);
    EXPECT_FLOAT_EQ(engine->find("/TruckTwo/Navigator")->get_component<rv::NavAgent>()->speed, 3);
    EXPECT_FLOAT_EQ(engine->find("/TruckOne")->transform().position().x, 5);
}

// Every problem in a scene file is one line naming the file and the JSON path; a bad scene never starts.
TEST_F(EngineTest, BadSceneFilesAreRefusedWithOneLinePerProblem) {
    struct Case {
        const char* text;
        const char* line;
    };
    // Each text holds a single mistake, so exactly one line is expected and compared in full. In
    // the "/A" case the path does lead to an object, but that object lacks the component the field
    // needs.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "test.json: $.objects[0].components[0].type: unknown component type \"Nope\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Everything", "other": "/Missing"}]}]})",
         "test.json: $.objects[0].components[0].other: no object at \"/Missing\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Everything", "count": "three"}]}]})",
         "test.json: $.objects[0].components[0].count: expected a whole number (an int)"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Everything", "recorder": "/A"}]}]})",
         "test.json: $.objects[0].components[0].recorder: \"/A\" has no Recorder"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Everything", "nofield": 1}]}]})",
         "test.json: $.objects[0].components[0].nofield: Everything has no field \"nofield\""},
        {R"({"objects": [{"components": []}]})", "test.json: $.objects[0].name: every object needs a name (a non-empty text)"},
        {R"({"objects": [{"name": "A", "layer": 40}]})", "test.json: $.objects[0].layer: must be a whole number from 0 to 31"},
    };
    for (const Case& c : cases) {
        problems.clear();
        EXPECT_EQ(rv::parse_scene_text(c.text, "test.json", "T", 1, &problems), nullptr) << c.text;
        ASSERT_EQ(problems.size(), 1u) << c.text;
        EXPECT_EQ(problems[0], c.line);
    }
    problems.clear();
    EXPECT_EQ(rv::parse_scene_text("{\"objects\": [", "test.json", "T", 1, &problems), nullptr);
    ASSERT_EQ(problems.size(), 1u);
    // Text that is not complete JSON has no path to name, so the line gives a byte position
    // instead. The test pins only the start of the message.
    EXPECT_EQ(problems[0].rfind("test.json: byte ", 0), 0u);
    // two problems, two lines
    problems.clear();
    rv::parse_scene_text(R"({"objects": [{"name": "A", "layer": -1, "active": 3}]})", "t.json", "T", 1, &problems);
    // The layer and the active flag are both wrong on the same object, so reading must go on after
    // the first problem.
    EXPECT_EQ(problems.size(), 2u);
}

// Files a damaged disk or a careless edit can produce: values of the wrong kind where the loader looks
// things up by name, numbers no double holds, nesting thousands deep. Each is refused with its line.
TEST_F(EngineTest, MalformedSceneFilesAreRefusedNotFatal) {
    std::string deep = R"({"objects": [)";
    // Each turn opens an object and a list, which leaves 100,000 brackets open at the innermost
    // point.
    for (int i = 0; i < 50000; ++i) deep += R"({"name": "N", "children": [)";
    deep += std::string(50000, ']') + "]}";
    // Twenty templates of two children each: a million objects from a file of 2 KB.
    std::string fan = R"({"templates": {"T20": {"name": "L"})";
    // T0 holds two copies of T1, T1 two of T2, and so on to the plain T20. Fully expanded that is
    // 2^20 = 1,048,576 objects at the last level alone, far over the limit of 100,000.
    for (int i = 19; i >= 0; --i)
        fan += ", \"T" + std::to_string(i) + R"(": {"name": "N", "children": [{"template": "T)" + std::to_string(i + 1) +
               R"("}, {"template": "T)" + std::to_string(i + 1) + "\"}]}";
    fan += R"(}, "objects": [{"template": "T0"}]})";
    // A few objects, each copying a template that holds 30,000 values.
    std::string heavy = R"({"templates": {"Big": {"name": "B", "comment": [)";
    for (int i = 0; i < 30000; ++i) heavy += i ? ",0" : "0";
    heavy += R"(]}}, "objects": [{"name": "R", "children": [)";
    // 40 copies of 30,000 values make 1,200,000, over the limit of 1,000,000. The object count
    // stays at 41, so only the limit on copied values can refuse this file.
    for (int i = 0; i < 40; ++i) heavy += std::string(i ? "," : "") + R"({"template": "Big"})";
    heavy += "]}]}";
    struct Case {
        std::string text;
        const char* part;  // part of one of the lines
    };
    // Several of these put a number or an object where the loader expects a text or a list. The
    // layer 4294967301 is 2^32 + 5: cut to 32 bits it would become 5, a valid layer, so the range
    // has to be checked before narrowing. The Loop template contains itself and would expand
    // without end if depth were not limited.
    const Case cases[] = {
        {R"({"objects": [{"name": 5, "children": [{"name": "B"}]}]})", "$.objects[0].name: every object needs a name"},
        {R"({"templates": {"T": {"name": "T", "children": {"a": 1}}},
             "objects": [{"template": "T", "override": {"a:Everything": {"count": 1}}}]})",
         "$.objects[0].override.a:Everything: the template has no such child and component"},
        {R"({"templates": {"T": {"name": "T", "components": [3]}},
             "objects": [{"template": "T", "override": {":Everything": {"count": 1}}}]})",
         "the template has no such child and component"},
        {R"({"templates": {"T": {"name": "T", "children": 5}},
             "objects": [{"template": "T", "children": [{"name": "B"}]}]})",
         "$.objects[0].children: the template's children is not a list"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Everything", "count": 1e999}]}]})",
         "number overflow"},
        {R"({"objects": [{"name": "A", "layer": 4294967301}]})", "$.objects[0].layer: must be a whole number"},
        {deep, "nested deeper than"},
        {R"({"templates": {"Loop": {"name": "L", "children": [{"template": "Loop"}]}},
             "objects": [{"template": "Loop"}]})",
         "objects nest deeper than 64 levels"},
        {fan, "the file makes more than 100000 objects"},
        {heavy, "copy more than 1000000 values"},
    };
    for (const Case& c : cases) {
        problems.clear();
        // The generated texts are very long, so a failure shows only their first 200 characters.
        EXPECT_EQ(rv::parse_scene_text(c.text, "test.json", "T", 1, &problems), nullptr) << c.text.substr(0, 200);
        bool found = false;
        for (auto& p : problems) {
            EXPECT_EQ(p.rfind("test.json: ", 0), 0u) << p;
            // Further lines are allowed here, unlike in the test before: one must contain the
            // expected part, but every line must begin with the file name.
            found = found || p.find(c.part) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.part << " in " << ::testing::PrintToString(problems);
    }
}

TEST_F(EngineTest, UiButtonRunsItsBindingsAndRefusesWhenHidden) {
    // The type in an op may be written short, as in "Everything.Poke", or with its group, as in
    // "Test.Everything.Take".
    ASSERT_TRUE(load(R"({"objects": [{"name": "E", "components": [{"type": "Everything"}]},
        {"name": "B", "components": [{"type": "Button", "on_click": [
            {"target": "/E", "op": "Everything.Poke"}, {"target": "/E", "op": "Test.Everything.Take", "args": [9]}]}]}]})"));
    auto* e = engine->find("/E")->get_component<Everything>();
    auto* b = engine->find("/B")->get_component<rv::Button>();
    EXPECT_EQ(b->click(), "");
    // One click ran both bindings: Poke raised the count and Take stored its argument 9.
    EXPECT_EQ(e->calls, 1);
    EXPECT_EQ(e->last_arg, 9);
    engine->find("/B")->set_active(false);
    // A button on an inactive object returns a reason instead of running its bindings, so the
    // count below stays at 1.
    EXPECT_NE(b->click(), "");
    EXPECT_EQ(e->calls, 1);
}

TEST_F(EngineTest, ImmediateGuiRecordsPassesAndReportsAClickInTheInputPass) {
    class Panel : public rv::Behaviour {
    public:
        int presses = 0;
        void on_gui() override {
            rv::Gui& g = rv::gui();
            g.begin_group({100, 50, 200, 100});
            g.box({0, 0, 200, 100}, "Go inside?");
            // on_gui() runs for more than one pass in a frame, so button() may return true in just
            // one of them; otherwise a single click would count several times.
            if (g.button({10, 60, 80, 30}, "Enter")) ++presses;
            g.end_group();
        }
    };
    static bool reg = false;
    if (!reg) {
        rv::type_registry().component<Panel>("Test", "Panel");
        reg = true;
    }
    ASSERT_TRUE(load(R"({"objects": [{"name": "P"}]})"));
    auto* p = engine->find("/P")->add_component<Panel>();
    engine->frame();
    // The box and the button are recorded, the group calls are not. Two entries in each of two
    // passes give the four below.
    EXPECT_EQ(rv::gui().last_frame_repaint().size(), 2u);
    EXPECT_EQ(rv::gui().last_frame_all().size(), 4u);  // layout + repaint
    // Recorded rectangles are in screen coordinates: the group's corner (100, 50) plus the
    // button's (10, 60) gives (110, 110).
    EXPECT_EQ(rv::gui().last_frame_repaint()[1].rect, (rv::Rect{110, 110, 80, 30}));
    rv::gui().queue_click_caption("Enter");
    engine->frame();
    EXPECT_EQ(p->presses, 1);
    // A frame without a new click shows that the queued one was used up and does not press again.
    engine->frame();
    EXPECT_EQ(p->presses, 1);
    // The point is in screen coordinates too, and (120, 120) lies inside the button, which spans
    // 110 to 190 across and 110 to 140 down.
    rv::gui().queue_click_point({120, 120});
    engine->frame();
    EXPECT_EQ(p->presses, 2);
}
