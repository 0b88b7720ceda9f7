// Every level can be driven on the roads from its start to its destination's bay, in a route that a
// driver averaging 9 m/s covers in 60-75 % of the level's time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "city_test_support.hpp"
#include "city/city_builder.hpp"

namespace rvtest {
namespace {

using rv::city::TileKind;

struct LevelRoute {
    int level;
    float time_limit;  // s
    const char* destination;
};

// Sorted by level without gaps, because the last test looks up a level's destination as
// kLevels[level - 1].
const LevelRoute kLevels[] = {
    {1, 150, "HarrysStore"},          {2, 180, "PetersWarehouse"}, {3, 210, "GlassFactory"},
    {4, 240, "CentralShoppingStore"}, {5, 360, "RepairShop"},      {6, 270, "AmbulanceWorkshop"},
    {7, 330, "JimmysFarm"},           {8, 250, "MarrysHouse"},     {9, 250, "PetersWarehouse"},
};

// The tiles a path runs over, sampled every metre.
std::vector<rv::city::TileCoord> tiles_along(const rv::city::CityDescription& d,
                                             const std::vector<rv::Vec3>& path) {
    // Walks each segment from its first corner in steps of one metre, so a 2.5 m segment is
    // sampled at 0, 1 and 2 m. The path's last corner itself is not sampled. Two equal corners
    // give a length of 0, the inner loop is skipped and nothing is divided by zero.
    std::vector<rv::city::TileCoord> out;
    for (size_t i = 1; i < path.size(); ++i) {
        const float len = glm::distance(path[i - 1], path[i]);
        for (float s = 0; s < len; s += 1) {
            const rv::Vec3 p = glm::mix(path[i - 1], path[i], s / len);
            const rv::city::TileCoord t = d.tile_at_world(p);
            // Samples in a row on one tile are merged, but a tile the route comes back to later is
            // listed again.
            if (out.empty() || !(out.back() == t)) out.push_back(t);
        }
    }
    return out;
}

class CityRoute : public ::testing::TestWithParam<LevelRoute> {};

TEST_P(CityRoute, RunsOnTheRoadsFromTheStartToTheBayWithinTheLevelsTime) {
    const LevelRoute& lv = GetParam();
    BuiltCity& city = shipped_city();
    // When the city fails to load, shipped_city returns it with an empty mesh and possibly no
    // engine, so this check must come before the engine is used.
    ASSERT_FALSE(city.nav.empty());
    const auto& d = city.description;
    // Levels count from 1 and the list from 0. The next check makes sure the entry found really
    // belongs to this level.
    const rv::city::LevelStart& start = d.levels.at(size_t(lv.level - 1));
    ASSERT_EQ(start.level, lv.level);
    EXPECT_EQ(start.destination, lv.destination);
    const rv::city::Place* place = d.find_place(lv.destination);
    ASSERT_NE(place, nullptr);
    // Where the scene put them: the objects the level set-up reads.
    rv::SceneObject* from = city.engine->find(fmt::format("/City/Starts/Level{}", lv.level));
    rv::SceneObject* bay = city.engine->find(fmt::format("/City/Places/{}/Bay", lv.destination));
    ASSERT_NE(from, nullptr);
    ASSERT_NE(bay, nullptr);
    const rv::NavPath path = city.nav.query_path(from->transform().position(), bay->transform().position());
    ASSERT_FALSE(path.corners.empty()) << "no route for level " << lv.level;
    // A partial path still has corners, so the check above would not notice a route that stops
    // short.
    EXPECT_FALSE(path.partial) << "level " << lv.level << " ends short of the bay";
    // The path's ends lie on the mesh, so a gap of a metre or more means the object itself stands
    // off it.
    EXPECT_LT(glm::distance(path.corners.front(), from->transform().position()), 1.0f)
        << "the start is off the road";
    EXPECT_LT(glm::distance(path.corners.back(), bay->transform().position()), 1.0f)
        << "the bay is off the yard";
    const float length = path_length(path.corners);
    // The distance covered at 9 m/s in the whole time limit. Level 1 has 150 s, which gives 1350
    // m, so its route must be between 810 m and 1012.5 m long.
    const float at_9 = 9 * lv.time_limit;
    EXPECT_GE(length, 0.60f * at_9) << "level " << lv.level;
    EXPECT_LE(length, 0.75f * at_9) << "level " << lv.level;
    RecordProperty("route_m", int(length));
    std::printf("level %d: %.0f m, %zu corners, %.0f %% of the time at 9 m/s\n", lv.level, length,
                path.corners.size(), 100 * length / at_9);

    const auto tiles = tiles_along(d, path.corners);
    for (const auto& t : tiles)
        if (d.inside(t)) {
            // Off the roads, a route may touch just the destination's own tiles and, where the
            // level names one, those of its depot. Samples outside the tile grid are not judged.
            const TileKind k = d.at(t);
            EXPECT_TRUE(rv::city::is_road(k) || place->contains(t) ||
                        (!start.depot.empty() && d.find_place(start.depot)->contains(t)))
                << "level " << lv.level << " leaves the road on tile (" << t.col << ", " << t.row << ")";
        }
    // Tests the predicate on tiles inside the grid alone, so a predicate may call d.at without
    // checking the tile itself.
    auto crosses = [&](auto pred) {
        for (const auto& t : tiles)
            if (d.inside(t) && pred(t)) return true;
        return false;
    };
    if (lv.level == 4) {
        // The short cut: the service lane through the towers in the middle of the city.
        EXPECT_TRUE(crosses([&](auto t) { return d.at(t) == TileKind::FarmRoad && t.row > 16; }));
    }
    if (lv.level == 7) {
        // Out of the city over the river to the farm.
        EXPECT_TRUE(crosses([&](auto t) { return d.at(t) == TileKind::Bridge; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CityRoute, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return fmt::format("Level{}", info.param.level); });

// Compares routes with each other instead of with their time limits. Level 5 is expected to be the
// longest, ahead of level 7, in line with their limits of 360 s and 330 s. Those two levels'
// allowed lengths overlap (1944 to 2430 m and 1782 to 2227.5 m), so the per-level test alone would
// not settle their order.
TEST(CityRoutes, LaterLevelsAreLongerAndTurnMore) {
    BuiltCity& city = shipped_city();
    ASSERT_FALSE(city.nav.empty());
    auto route = [&](int level) {
        const auto* from = city.engine->find(fmt::format("/City/Starts/Level{}", level));
        const auto* bay =
            city.engine->find(fmt::format("/City/Places/{}/Bay", kLevels[level - 1].destination));
        return city.nav.find_path(from->transform().position(), bay->transform().position());
    };
    // The first three levels teach the city; the long hauls come later.
    const auto first = route(1), third = route(3), fifth = route(5), seventh = route(7);
    EXPECT_LT(path_length(first), path_length(third));
    EXPECT_LT(path_length(third), path_length(seventh));
    EXPECT_LT(path_length(seventh), path_length(fifth));
    // Corners stand in for turns here, and an equal number is accepted.
    EXPECT_LE(first.size(), fifth.size());
}

}  // namespace
}  // namespace rvtest
