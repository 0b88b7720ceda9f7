// The lane graph: right-hand lanes that join up, on the roads that carry traffic only, and the rule
// that decides which junctions have lights.
#include "traffic/lane_graph.hpp"

#include <gtest/gtest.h>

#include "traffic_fixture.hpp"

namespace rvtest {
namespace {

using rv::city::Dir;
using rv::traffic::LaneGraph;
using rv::traffic::LaneSegment;

const std::vector<std::string> kPlusTown = {"#######", "#ss.#.#", "#ss.#.#", "#######",
                                            "#...#.#", "#...#.#", "#######"};

TEST(LaneGraph, TheRightOfEachHeadingIsThePicturesRight) {
    struct Case {
        Dir heading, right;
    };
    for (const Case& c : {Case{Dir::North, Dir::East}, Case{Dir::East, Dir::South}, Case{Dir::South, Dir::West},
                          Case{Dir::West, Dir::North}})
        EXPECT_EQ(LaneGraph::right_side_of(c.heading), c.right) << rv::city::dir_name(c.heading);
}

// Checked on the shipped city and on a small town alike.
void expect_sound_lanes(const rv::city::CityDescription& d) {
    const LaneGraph g = LaneGraph::build(d);
    ASSERT_FALSE(g.segments.empty());
    for (std::size_t i = 0; i < g.segments.size(); ++i) {
        const LaneSegment& seg = g.segments[i];
        SCOPED_TRACE(testing::Message() << "segment " << i << " on tile " << seg.tile.col << "," << seg.tile.row);
        EXPECT_TRUE(rv::traffic::carries_traffic(d.at(seg.tile)));
        EXPECT_GT(seg.length, 1.0f);
        // Straight through a tile: on the right of the road's middle, at the lane's offset.
        if (!seg.turns() && d.at(seg.tile) != rv::city::TileKind::Ramp) {
            const rv::Vec3 centre = d.world_tile_center(seg.tile);
            for (const rv::Vec3& p : seg.points) {
                const float side = glm::dot(p - centre, rv::right_of_heading(seg.heading_at(0)));
                EXPECT_NEAR(side, rv::traffic::lane_offset(d.at(seg.tile)), 1e-3f);
            }
        }
        // Each way on starts where this one ends, heading the same way.
        for (int n : seg.next) {
            const LaneSegment& o = g.segments[std::size_t(n)];
            EXPECT_LT(glm::length(o.points.front() - seg.points.back()), 0.01f);
            EXPECT_GT(glm::dot(o.heading_at(0), seg.heading_at(seg.length)), 0.98f);
        }
    }
}

TEST(LaneGraph, LanesKeepRightAndJoinUpInATown) { expect_sound_lanes(town(kPlusTown)); }

TEST(LaneGraph, LanesKeepRightAndJoinUpInTheShippedCity) { expect_sound_lanes(shipped_city_description()); }

TEST(LaneGraph, EveryLaneOfTheShippedCityLeadsOn) {
    const LaneGraph g = LaneGraph::build(shipped_city_description());
    for (const LaneSegment& seg : g.segments) EXPECT_FALSE(seg.next.empty());
}

TEST(LaneGraph, CrossingsHaveLightsAndTJunctionsGiveWay) {
    const auto d = town(kPlusTown);
    const LaneGraph g = LaneGraph::build(d);
    struct Case {
        int col, row;
        bool lights;
    };
    for (const Case& c : {Case{4, 3, true}, Case{4, 0, false}, Case{0, 3, false}, Case{4, 6, false}}) {
        const auto it = std::find_if(g.junctions.begin(), g.junctions.end(), [&](const rv::traffic::Junction& j) {
            return j.tile == rv::city::TileCoord{c.col, c.row};
        });
        ASSERT_NE(it, g.junctions.end()) << c.col << "," << c.row;
        EXPECT_EQ(it->lights, c.lights) << c.col << "," << c.row;
    }
    // A crossing: twelve ways through (no turning back); a T: six; a straight: two.
    EXPECT_EQ(g.on_tile({4, 3}).size(), 12u);
    EXPECT_EQ(g.on_tile({4, 0}).size(), 6u);
    EXPECT_EQ(g.on_tile({2, 0}).size(), 2u);
    EXPECT_TRUE(g.on_tile({1, 1}).empty());
}

TEST(LaneGraph, TheRingRoadsJunctionsHaveLights) {
    const auto& d = shipped_city_description();
    const LaneGraph g = LaneGraph::build(d);
    int ring = 0;
    for (const auto& j : g.junctions)
        if (d.at(j.tile) == rv::city::TileKind::Ring) {
            ++ring;
            EXPECT_TRUE(j.lights);
        }
    EXPECT_GT(ring, 4);
}

TEST(LaneGraph, TileAtFindsTheTileOfAPoint) {
    const auto d = town(kPlusTown);
    const LaneGraph g = LaneGraph::build(d);
    for (int row = 0; row < d.rows; ++row)
        for (int col = 0; col < d.cols; ++col) {
            const rv::city::TileCoord t = g.tile_at(d.world_tile_center({col, row}) + rv::Vec3(0.3f, 0, -0.2f));
            EXPECT_EQ(t, (rv::city::TileCoord{col, row}));
        }
}

}  // namespace
}  // namespace rvtest
