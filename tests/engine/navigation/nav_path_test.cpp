// Path queries on small baked meshes: routes bend around obstacles, start and end on the projected
// points, and impossible requests fail softly with one warning.
#include <gtest/gtest.h>

#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

using test::LogCapture;

// Height plays no part, and x and z share one range because the box is square. The comparisons are
// strict, so a point exactly on a wall counts as outside.
bool inside_box_xz(Vec3 p, float lo, float hi) {
    return p.x > lo && p.x < hi && p.z > lo && p.z < hi;
}

// (building as unwalkable geometry rather than a carved box, partition)
class NavObstaclePath : public ::testing::TestWithParam<std::tuple<bool, NavPartition>> {};

TEST_P(NavObstaclePath, GoesAroundTheBoxFromTheProjectedStartToTheProjectedEnd) {
    NavMeshInput in = test::plane_with_box(std::get<0>(GetParam()));
    in.partition = std::get<1>(GetParam());
    LogCapture log;
    NavMesh mesh = bake_nav_mesh(in);
    ASSERT_FALSE(mesh.empty());

    // Both points float above the ground, so the corner heights near 0 checked below show the
    // projection. At z = 20 the straight line runs through the box from x = 15 to 25, so a legal
    // route needs at least one corner between start and end, three in all.
    const Vec3 start{5, 1.0f, 20}, end{35, 0.5f, 20};
    NavPath path = mesh.query_path(start, end);
    ASSERT_GE(path.corners.size(), 3u) << "a straight line would cross the box";
    EXPECT_FALSE(path.partial);
    EXPECT_NEAR(path.corners.front().x, 5, 0.01f);
    EXPECT_NEAR(path.corners.front().z, 20, 0.01f);
    EXPECT_NEAR(path.corners.front().y, 0, 0.3f);
    EXPECT_NEAR(path.corners.back().x, 35, 0.01f);
    EXPECT_NEAR(path.corners.back().z, 20, 0.01f);
    EXPECT_NEAR(path.corners.back().y, 0, 0.3f);

    // Every point of every segment keeps clear of the box (by most of the agent radius).
    const float margin = in.agent.radius * 0.5f;
    // All corners could be clear of the box while a segment between two of them cuts through it,
    // so each segment is sampled at 21 points, both ends included.
    for (std::size_t i = 1; i < path.corners.size(); ++i) {
        for (int k = 0; k <= 20; ++k) {
            Vec3 p = glm::mix(path.corners[i - 1], path.corners[i], k / 20.f);
            EXPECT_FALSE(inside_box_xz(p, test::kBoxLo - margin, test::kBoxHi + margin))
                << "segment " << i << " at " << p.x << ", " << p.z;
        }
    }
    // The direct distance is 30 m and the allowance two box sides, 50 m in all. Rounding two box
    // corners with no clearance takes about 11.2 + 10 + 11.2 = 32.4 m, which leaves ample room for
    // the agent radius.
    EXPECT_LT(test::path_length(path.corners), 30 + 2 * 10) << "takes a detour but not a silly one";
    EXPECT_TRUE(log.warnings().empty());
}

// The partition's numeric value indexes kParts, so the names must follow the order of the enum and
// a new enumerator needs an entry here. (true, Watershed) becomes BoxGeometryWatershed; GoogleTest
// needs each name to be unique.
std::string variant_name(const ::testing::TestParamInfo<NavObstaclePath::ParamType>& info) {
    static const char* const kParts[] = {"Monotone", "Watershed", "Layers"};
    return std::string(std::get<0>(info.param) ? "BoxGeometry" : "CarvedBox") +
           kParts[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Variants, NavObstaclePath,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(NavPartition::Monotone, NavPartition::Watershed,
                                                              NavPartition::Layers)),
                         variant_name);

TEST(NavPath, FollowsAnLCorridorRoundTheInnerCorner) {
    NavMesh mesh = bake_nav_mesh(test::l_corridor());
    const std::vector<Vec3> corners = mesh.find_path({3, 0, 3}, {37, 0, 37});
    ASSERT_GE(corners.size(), 3u);
    for (const Vec3& c : corners) {
        const bool in_arm = (c.z >= 0 && c.z <= 6 && c.x >= 0 && c.x <= 40) || (c.x >= 34 && c.x <= 40);
        EXPECT_TRUE(in_arm) << c.x << ", " << c.z;
    }
    // The turn hugs the inner corner at (34, 6), kept off it by the agent radius rounded up to whole
    // cells (1 m here).
    bool near_inner_corner = false;
    // Moving the corner (34, 6) into the corridor by 1 m on both axes gives (35, 5). Height is
    // left out of the distance, and one path corner near that point is enough.
    for (const Vec3& c : corners) near_inner_corner |= glm::distance(Vec3(c.x, 0, c.z), Vec3(35, 0, 5)) < 1.f;
    EXPECT_TRUE(near_inner_corner);
}

TEST(NavPath, CrossesManyTiles) {
    NavMeshInput in;
    in.add_ground(0, 0, 200, 200);
    in.tile_size = 32.f;
    NavMesh mesh = bake_nav_mesh(in);
    // 200 m over 32 m tiles is 6.25, rounded up to 7 a side; the last row and column hold only an
    // 8 m strip.
    EXPECT_EQ(mesh.tile_count(), 7 * 7);
    const std::vector<Vec3> corners = mesh.find_path({2, 0, 2}, {198, 0, 198});
    ASSERT_GE(corners.size(), 2u);
    // 196 m on each axis makes a diagonal of about 277.2 m, so a route that stopped at a tile
    // border would fall short.
    EXPECT_NEAR(test::path_length(corners), std::sqrt(2.f) * 196, 1.0f);
}

TEST(NavPath, OffTheMeshGivesAnEmptyPathAndOneWarningEvenWhenRepeated) {
    NavMesh mesh = bake_nav_mesh(test::plane_with_box(false));
    struct Case {
        const char* name;
        Vec3 start, end;
        const char* expected;
    };
    // The last case is off in height only. The two bad starts head for different ends, because
    // off-mesh starts towards one end are counted as one line.
    const Case cases[] = {
        {"start far away", {100, 0, 100}, {5, 0, 5}, "path start (100.0, 0.0, 100.0) is off"},
        {"end far away", {5, 0, 5}, {-50, 0, 5}, "path end (-50.0, 0.0, 5.0) is off"},
        {"end inside the building", {5, 0, 5}, {20, 0, 20}, "path end (20.0, 0.0, 20.0) is off"},
        {"start far below", {5, -30, 5}, {35, 0, 35}, "path start (5.0, -30.0, 5.0) is off"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the counts apart. Five calls stay short of the
        // tenth, at which a repeat is logged again.
        LogCapture log;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(mesh.find_path(c.start, c.end).empty()) << c.name;
        ASSERT_EQ(log.warnings().size(), 1u) << c.name;
        EXPECT_NE(log.warnings()[0].find(c.expected), std::string::npos) << log.warnings()[0];
    }
}

TEST(NavPath, RepeatedWarningsAreCountedAtPowersOfTen) {
    NavMesh mesh = bake_nav_mesh(test::plane_with_box(false));
    LogCapture log;
    for (int i = 0; i < 100; ++i) mesh.find_path({100, 0, 100}, {5, 0, 5});
    // Lines come with the 1st, 10th and 100th call, so index 1 is the tenth and index 2 the
    // hundredth.
    ASSERT_EQ(log.warnings().size(), 3u);
    EXPECT_NE(log.warnings()[1].find("(repeated 10 times)"), std::string::npos);
    EXPECT_NE(log.warnings()[2].find("(repeated 100 times)"), std::string::npos);
}

// A truck driving along off the mesh asks for the same destination from a new start every time.
TEST(NavPath, AMovingStartOffTheMeshToOneEndIsCountedAsOneLine) {
    NavMesh mesh = bake_nav_mesh(test::plane_with_box(false));
    LogCapture log;
    // If the start told warnings apart, these 100 different starts would give 100 lines instead of
    // three.
    for (int i = 0; i < 100; ++i) mesh.find_path({100.0f + float(i), 0, 100}, {5, 0, 5});
    ASSERT_EQ(log.warnings().size(), 3u);
    EXPECT_NE(log.warnings()[2].find("(repeated 100 times)"), std::string::npos);
}

TEST(NavPath, UnreachableEndGivesAPartialPathToTheNearestReachablePoint) {
    NavMesh mesh = bake_nav_mesh(test::two_islands());
    LogCapture log;
    NavPath path = mesh.query_path({2, 0, 5}, {25, 0, 5});
    EXPECT_TRUE(path.partial);
    ASSERT_FALSE(path.corners.empty());
    // The end lies across the gap, so the last corner must stay on the near island, within 2 m of
    // its edge at x = 10.
    EXPECT_LT(path.corners.back().x, 10.f);
    EXPECT_GT(path.corners.back().x, 8.f) << "stops at the edge facing the end";
    EXPECT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("not reachable"), std::string::npos) << log.warnings()[0];

    // An agent driving along and asking again says nothing new.
    for (float x = 3; x < 8; x += 1) EXPECT_TRUE(mesh.query_path({x, 0, 5}, {25, 0, 5}).partial);
    // The capture still holds the first query's line, so a count of one means the five new starts
    // added none.
    EXPECT_EQ(log.warnings().size(), 1u);
}

TEST(NavPath, EmptyMeshRefusesQueriesWithOneWarning) {
    NavMesh mesh;
    LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(mesh.find_path({0, 0, 0}, {1, 0, 1}).empty());
    EXPECT_EQ(log.warnings().size(), 1u);
}

TEST(NavNearestPoint, ProjectsOntoTheMeshWithinTheSearchBox) {
    NavMesh mesh = bake_nav_mesh(test::plane_with_box(false));
    std::optional<Vec3> above = mesh.nearest_point({5, 1.5f, 7});
    ASSERT_TRUE(above);
    EXPECT_NEAR(above->x, 5, 0.01f);
    EXPECT_NEAR(above->y, 0, 0.3f);
    EXPECT_NEAR(above->z, 7, 0.01f);

    EXPECT_FALSE(mesh.nearest_point({20, 0, 20})) << "the middle of the building is 5 m from any road";
    // Extents passed with the call replace the mesh's own. The walls are 5 m from the centre, so 8
    // m reaches past them to walkable ground.
    std::optional<Vec3> edge = mesh.nearest_point({20, 0, 20}, {8, 4, 8});
    ASSERT_TRUE(edge);
    EXPECT_FALSE(inside_box_xz(*edge, test::kBoxLo, test::kBoxHi));

    // This changes the mesh's default, so the call that found nothing above now succeeds without
    // extents of its own.
    mesh.set_search_extents({8, 4, 8});
    EXPECT_TRUE(mesh.nearest_point({20, 0, 20}));
}

}  // namespace
}  // namespace rv
