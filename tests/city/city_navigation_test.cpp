// The navigation mesh of a scene loaded behind the loading bar is baked from the scene as read, on the
// loading thread; the built scene must then ask for exactly that mesh, or the bake runs twice.
#include <gtest/gtest.h>

#include "city_test_support.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/scene_loader.hpp"

namespace rvtest {
namespace {

// One scene to run the test on. The text in what also decides the generated test's name, see the
// suite below.
struct Case {
    const char* what;
    const char* scene;
};

// The second scene nests turned surfaces under an unevenly scaled parent. A's scale of [2, 1, 1.5]
// acts on B and C along axes they are turned against, so both readings must combine the parents'
// transforms in the same way to place the children alike.
const Case kScenes[] = {
    {"the city", R"({"objects": [{"name": "City", "city": "city/city.json"}]})"},
    {"turned and scaled surfaces under turned parents",
     R"({"objects": [{"name": "A", "position": [3, 0.5, -2], "rotation": [0, 30, 0], "scale": [2, 1, 1.5],
         "components": [{"type": "NavSurface", "size": [10, 0.2, 6]}],
         "children": [{"name": "B", "position": [12, 0, 4], "rotation": [0, -75, 0],
           "components": [{"type": "NavSurface", "size": [8, 0.2, 20], "center": [1, 0, 2]}],
           "children": [{"name": "C", "position": [0, 0, 15], "rotation": [0, 45, 0],
             "components": [{"type": "NavSurface", "size": [6, 0.2, 6]}]}]}]}]})"},
};

class PreparedNavigation : public ::testing::TestWithParam<Case> {};

TEST_P(PreparedNavigation, TheSceneAsReadGivesTheInputOfTheBuiltScene) {
    register_city_test_types();
    std::vector<std::string> problems;
    auto data =
        rv::parse_scene_text(GetParam().scene, "nav.json", "Nav", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data) << (problems.empty() ? "" : problems.front());
    const rv::NavMeshInput read = rv::collect_nav_input(*data);
    rv::EngineOptions o;
    o.assets_dir = ROADVANE_SOURCE_ASSETS;
    rv::Engine engine(o);
    rv::SceneNavigation nav(RV_CITY_NAV_CACHE);
    // The mesh has to be waiting before activate_scene, since the rebuild that should pick it up
    // runs from scene_built during the activation.
    nav.prepare(*data);
    auto on_built = engine.scene_built.subscribe([&](rv::Scene&) { nav.rebuild(engine); });
    ASSERT_TRUE(engine.activate_scene(data));
    const rv::NavMeshInput built = rv::collect_nav_input(engine);
    // Two empty inputs would also compare equal, so the scene must yield some triangles first.
    ASSERT_GT(read.triangle_count(), 0u);
    EXPECT_EQ(read.triangle_count(), built.triangle_count());
    // Equal counts could still hide surfaces placed differently, so the hashes are compared as
    // well.
    EXPECT_EQ(read.hash(), built.hash());
    EXPECT_TRUE(nav.last_rebuild_used_prepared()) << "the mesh was baked again on the main thread";
    EXPECT_TRUE(nav.has_mesh());
}

INSTANTIATE_TEST_SUITE_P(Scenes, PreparedNavigation, ::testing::ValuesIn(kScenes), [](const auto& info) {
    // Character 4 tells the cases apart: 'c' in "the city", 'e' in "turned and ...". A new case or
    // a reworded text needs this looked at again, because test names must be unique.
    return std::string(info.param.what[4] == 'c' ? "City" : "NestedTurnedSurfaces");
});

// A mesh prepared for another scene is not used, and waits for its own: a scene read ahead is
// prepared before the menu in between is built.
TEST(PreparedNavigationMiss, AMeshPreparedForAnotherSceneIsNotUsedButKeptForItsOwn) {
    register_city_test_types();
    std::vector<std::string> problems;
    auto a = rv::parse_scene_text(R"({"objects": [{"name": "A", "components": [{"type": "NavSurface"}]}]})",
                                  "a.json", "A", 2, &problems);
    auto b = rv::parse_scene_text(
        R"({"objects": [{"name": "B", "position": [40, 0, 0], "components": [{"type": "NavSurface"}]}]})",
        "b.json", "B", 2, &problems);
    ASSERT_TRUE(a && b);
    rv::EngineOptions o;
    rv::Engine engine(o);
    rv::SceneNavigation nav("");
    nav.prepare(*a);
    auto on_built = engine.scene_built.subscribe([&](rv::Scene&) { nav.rebuild(engine); });
    // Scene b is built while the mesh waiting is a's.
    ASSERT_TRUE(engine.activate_scene(b));
    EXPECT_FALSE(nav.last_rebuild_used_prepared());
    rv::Vec3 on;
    // A stands at the origin and B at x = 40, so a point found near 40 shows that b got a mesh of
    // its own.
    ASSERT_TRUE(nav.nearest_point({40, 0, 0}, &on));
    EXPECT_NEAR(on.x, 40, 0.5f);
    // The menu has no NavSurface, so building it must drop b's mesh.
    auto menu = rv::parse_scene_text(R"({"objects": [{"name": "Menu"}]})", "menu.json", "Menu", 1, &problems);
    ASSERT_TRUE(menu && engine.activate_scene(menu));
    EXPECT_FALSE(nav.has_mesh());
    // Two other scenes have been rebuilt since prepare, and a's mesh must still be there.
    ASSERT_TRUE(engine.activate_scene(a));
    EXPECT_TRUE(nav.last_rebuild_used_prepared());
    ASSERT_TRUE(nav.nearest_point({0, 0, 0}, &on));
}

}  // namespace
}  // namespace rvtest
