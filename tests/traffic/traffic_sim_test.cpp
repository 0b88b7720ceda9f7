// The traffic's driving rules on small towns, and a long run of each level's streets at normal density.
#include "traffic/traffic_sim.hpp"

#include <gtest/gtest.h>

#include <map>

#include "city/city_builder.hpp"
#include "traffic_fixture.hpp"

namespace rvtest {
namespace {

using rv::Vec3;
using rv::city::Dir;
using rv::traffic::Car;
using rv::traffic::LaneGraph;
using rv::traffic::Obstacle;
using rv::traffic::TrafficSim;
using rv::traffic::TrafficTuning;
using rv::traffic::View;
using rv::traffic::Wait;

// One step is a sixtieth of a second, so loops written as 60 * n steps play n seconds.
constexpr float kDt = 1.0f / 60.0f;

// Tiles are named {col, row} from the top left. The middle street and the middle column cross at
// {4, 3}; {4, 0} and {0, 3} are T junctions.
const std::vector<std::string> kPlusTown = {"#######", "#ss.#.#", "#ss.#.#", "#######",
                                            "#...#.#", "#...#.#", "#######"};

// Finds the lane that enters tile t at side `from` and leaves at side `to`, so West to East is the
// lane heading east. If there is none, the test is marked as failed and 0 is returned just so that
// it can run on.
int segment(const LaneGraph& g, rv::city::TileCoord t, Dir from, Dir to) {
    for (int id : g.entering(t, from))
        if (g.segments[std::size_t(id)].to == to) return id;
    ADD_FAILURE() << "no lane on " << t.col << "," << t.row;
    return 0;
}

// Only cars placed with add_car drive here. The stuck limit of 1000 s lies far beyond the longest
// of these runs, 40 s, so a car that waits is left to the rule under test.
TrafficTuning by_hand() {
    TrafficTuning t;
    t.spawn = false;
    t.stuck_seconds = 1000;
    return t;
}

// Nobody watching: the view sees nothing.
View blind() {
    View v;
    v.range = 0;
    v.near = 0;
    return v;
}

// The graph is built from the town, so d must stay declared before g: members are initialised in
// that order.
struct Street : testing::Test {
    rv::city::CityDescription d = town(kPlusTown);
    LaneGraph g = LaneGraph::build(d);
};

TEST_F(Street, ACarStopsBehindAStandingTruckAndGoesOnWhenItMoves) {
    TrafficSim sim(g, 1, by_hand());
    const int start = segment(g, {1, 6}, Dir::West, Dir::East);
    const int truck_on = segment(g, {3, 6}, Dir::West, Dir::East);
    // The arguments are the lane, the distance along it and the starting speed.
    const auto id = sim.add_car(start, 5, 10);
    const auto& lane = g.segments[std::size_t(truck_on)];
    Obstacle truck{lane.point_at(lane.length * 0.5f), lane.heading_at(0), 4, 1.3f};
    std::vector<Obstacle> obstacles{truck};
    for (int i = 0; i < 60 * 12; ++i) sim.step(kDt, truck.position, blind(), obstacles);
    const Car* c = sim.find(id);
    ASSERT_TRUE(c);
    EXPECT_LT(c->speed, 0.05f);
    EXPECT_EQ(c->wait, Wait::Obstacle);
    // The distance between the two middles along the truck's heading, less half of each vehicle.
    // With the middles 9 apart and a car 4 long, the gap would be 9 - 4 - 2 = 3.
    const float gap = glm::dot(truck.position - c->position, truck.forward) - truck.half_length -
                      rv::traffic::car_size(c->kind).length * 0.5f;
    EXPECT_GT(gap, 0.5f);
    EXPECT_LT(gap, 6.0f);
    // The truck drives off: the car follows.
    obstacles.clear();
    for (int i = 0; i < 60 * 3; ++i) sim.step(kDt, truck.position, blind(), obstacles);
    EXPECT_GT(sim.find(id)->speed, 3.0f);
}

TEST_F(Street, ATruckInTheOtherLaneDoesNotStopACar) {
    TrafficSim sim(g, 1, by_hand());
    const int start = segment(g, {1, 6}, Dir::West, Dir::East);
    const int oncoming = segment(g, {3, 6}, Dir::East, Dir::West);
    const auto id = sim.add_car(start, 5, 10);
    const auto& lane = g.segments[std::size_t(oncoming)];
    const std::vector<Obstacle> obstacles{{lane.point_at(lane.length * 0.5f), lane.heading_at(0), 4, 1.3f}};
    // Starts above any speed expected here, so the first step replaces it.
    float slowest = 100;
    for (int i = 0; i < 60 * 4; ++i) {
        sim.step(kDt, Vec3(0), blind(), obstacles);
        slowest = std::min(slowest, sim.find(id)->speed);
    }
    EXPECT_GT(slowest, 8.0f);
}

// Which car goes into a junction's tile first.
std::vector<std::uint32_t> order_into(TrafficSim& sim, rv::city::TileCoord junction, float seconds) {
    // A car is noted once, in the first step that finds it on the tile. One that does not arrive
    // in time is missing from the list, so its size tells how many got in.
    std::vector<std::uint32_t> order;
    for (int i = 0; i < int(seconds * 60); ++i) {
        sim.step(kDt, Vec3(0), blind(), {});
        for (const Car& c : sim.cars())
            if (sim.graph().segments[std::size_t(c.segment)].tile == junction &&
                std::find(order.begin(), order.end(), c.id) == order.end())
                order.push_back(c.id);
    }
    return order;
}

TEST_F(Street, TwoCarsAtAJunctionWithoutLightsGoInTheOrderOfTheRuleTheOneOnTheRightFirst) {
    // At the T on the north street: one from the west heading east, one from the south heading north.
    // Heading east, the south arm is on the right; the car there goes first although it is further away.
    TrafficSim sim(g, 1, by_hand());
    const int west = segment(g, {3, 0}, Dir::West, Dir::East);
    const int south = segment(g, {4, 1}, Dir::South, Dir::North);
    // Both cars start at speed 6, this one 9 from the end of its lane and the other 15. Unhindered
    // they would arrive after 1.5 s and 2.5 s, so arrival time alone would give the opposite
    // order.
    const auto from_west = sim.add_car(west, g.segments[std::size_t(west)].length - 9, 6);
    const auto from_south = sim.add_car(south, g.segments[std::size_t(south)].length - 15, 6);
    const auto order = order_into(sim, {4, 0}, 20);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], from_south);
    EXPECT_EQ(order[1], from_west);
}

TEST_F(Street, ThreeCarsEachWithOneOnItsRightStillGetThrough) {
    // The crossing's lights are left out: the T at the west end, three arms each waiting on the next.
    TrafficSim sim(g, 1, by_hand());
    const rv::city::TileCoord t{0, 3};
    const int a = segment(g, {0, 2}, Dir::North, Dir::South);
    const int b = segment(g, {0, 4}, Dir::South, Dir::North);
    const int c = segment(g, {1, 3}, Dir::East, Dir::West);
    for (int s : {a, b, c}) sim.add_car(s, g.segments[std::size_t(s)].length - 8, 0);
    const auto order = order_into(sim, t, 30);
    // Which car goes first is left open; what counts is that all three get in within the 30 s and
    // none waits for good.
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(Street, AtTheLightsACarIsLetInOnlyOnGreen) {
    TrafficSim sim(g, 1, by_hand());
    const rv::city::TileCoord t{4, 3};
    int junction = -1;
    for (std::size_t j = 0; j < g.junctions.size(); ++j)
        if (g.junctions[j].tile == t) junction = int(j);
    ASSERT_GE(junction, 0);
    const int south = segment(g, {4, 4}, Dir::South, Dir::North);
    const int east = segment(g, {5, 3}, Dir::East, Dir::West);
    const auto ns = sim.add_car(south, 5, 8);
    const auto ew = sim.add_car(east, 5, 8);
    std::map<std::uint32_t, bool> was_cleared;
    int stood_at_red = 0;
    for (int i = 0; i < 60 * 40; ++i) {
        sim.step(kDt, Vec3(0), blind(), {});
        for (const Car& c : sim.cars()) {
            const Dir from = c.id == ns ? Dir::South : Dir::East;
            // A clearance belongs to the lane the car takes next, so those given for other
            // junctions along its way are not held against these lights.
            const bool for_this = c.next >= 0 && g.segments[std::size_t(c.next)].junction == junction;
            // Looks at the step in which the clearance is given. A car that was let in on green
            // and is still cleared when the light changes is no failure. An id not seen before
            // reads as false from the map.
            if (c.cleared && !was_cleared[c.id] && for_this) {
                EXPECT_TRUE(sim.green(junction, from)) << "car " << c.id << " at " << sim.clock() << " s";
            }
            was_cleared[c.id] = c.cleared;
            // Adds 1 for each car in each step it waits at a light, so the total counts steps, not
            // cars.
            stood_at_red += c.wait == Wait::Light;
        }
    }
    EXPECT_GT(stood_at_red, 0);  // one of them met a red light
    for (const Car& c : sim.cars()) EXPECT_NE(g.segments[std::size_t(c.segment)].tile, t);
    (void)ew;
}

TEST_F(Street, TheHornMovesOnACarThatGivesWayToOneThatIsNotComing) {
    TrafficSim sim(g, 1, by_hand());
    const int west = segment(g, {3, 0}, Dir::West, Dir::East);
    const int south = segment(g, {4, 1}, Dir::South, Dir::North);
    const auto waiting = sim.add_car(west, g.segments[std::size_t(west)].length - 6, 0);
    // The car on its right stands for a truck in its way and will not come.
    const auto& s = g.segments[std::size_t(south)];
    const auto blocked = sim.add_car(south, s.length - 14, 0);
    // The truck's middle is 4 from the lane's end and its half length 3, so its rear is at 7. The
    // car behind, at 14, has its middle 7 short of that.
    const std::vector<Obstacle> truck{{s.point_at(s.length - 4), s.heading_at(0), 3, 1.3f}};
    for (int i = 0; i < 60 * 3; ++i) sim.step(kDt, Vec3(0), blind(), truck);
    EXPECT_EQ(sim.find(waiting)->wait, Wait::GiveWay);
    const Car& w = *sim.find(waiting);
    // Sounded from 12 behind the waiting car and along its heading, as by a driver queuing after
    // it.
    sim.horn(w.position - w.heading * 12.0f, w.heading);
    for (int i = 0; i < 60 * 4; ++i) sim.step(kDt, Vec3(0), blind(), truck);
    EXPECT_NE(sim.find(waiting)->segment, west);
    // The car on the right is still in its lane, so the other moved on because of the horn and not
    // because its turn had come.
    EXPECT_EQ(sim.find(blocked)->segment, south);
}

TEST(TrafficSim, TheSameSeedMakesTheSameTrafficAndAnotherSeedOther) {
    const LaneGraph g = LaneGraph::build(shipped_city_description());
    TrafficTuning t;
    t.cars = 60;
    auto run = [&](std::uint64_t seed) {
        TrafficSim sim(g, seed, t);
        View v;
        for (int i = 0; i < 600; ++i) sim.step(kDt, Vec3(0), v, {});
        std::vector<float> out;
        // Positions and speeds go in one after another in the order of cars(), and the lists are
        // compared exactly. The same seed must therefore give the same cars in the same order,
        // down to the last bit.
        for (const Car& c : sim.cars()) out.insert(out.end(), {c.position.x, c.position.z, c.speed});
        return out;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

// Ten minutes of normal traffic round each level's start: never on the left of its road, never standing
// for half a minute, and the number of cars kept.
TEST(TrafficSim, TenMinutesOfEachLevelKeepRightAndNobodyStandsForHalfAMinute) {
    const auto& d = shipped_city_description();
    const LaneGraph g = LaneGraph::build(d);
    for (const auto& level : d.levels) {
        SCOPED_TRACE(testing::Message() << "level " << level.level);
        TrafficTuning t;
        t.cars = rv::traffic::cars_for_density("normal");
        // Seeded with the level's number, so a level that fails does so again in the same way on
        // the next run.
        TrafficSim sim(g, std::uint64_t(level.level), t);
        const rv::city::StartPose start = rv::city::start_pose(d, level);
        View view;
        view.eye = start.position;
        // Just a starting value: the loop sets the direction before each step, while the eye stays
        // at the level's start.
        view.forward = {0, 0, 1};
        struct Still {
            Vec3 at;
            float since;
        };
        std::map<std::uint32_t, Still> still;
        float longest = 0;
        int left = 0, fewest = 1000;
        for (int i = 0; i < 60 * 600; ++i) {
            // The camera looks round slowly, as a driver's would.
            const float a = float(i) * kDt * 0.05f;
            // The view turns at 0.05 radians a second, a full circle in about 126 s, so ten
            // minutes take it round nearly five times.
            view.forward = {std::sin(a), 0, std::cos(a)};
            sim.step(kDt, start.position, view, {});
            for (const Car& c : sim.cars()) {
                const auto& seg = g.segments[std::size_t(c.segment)];
                // Turning lanes and ramps are left out, as the tile's middle is no measure of the
                // road's side there.
                if (!seg.turns() && d.at(seg.tile) != rv::city::TileKind::Ramp) {
                    const float side = glm::dot(c.position - d.world_tile_center(seg.tile), rv::right_of_heading(c.heading));
                    if (side <= 0) ++left;
                }
                auto it = still.find(c.id);
                // The clock restarts once a car is more than 0.5 from the spot last noted, not
                // whenever it moves. A car creeping forward less than that in 30 s therefore
                // counts as standing.
                if (it == still.end() || glm::length(c.position - it->second.at) > 0.5f)
                    still[c.id] = {c.position, sim.clock()};
                else
                    longest = std::max(longest, sim.clock() - it->second.since);
            }
            // The first 30 s are not counted, which gives the streets time to fill.
            if (i > 60 * 30) fewest = std::min(fewest, int(sim.cars().size()));
        }
        EXPECT_EQ(left, 0);
        EXPECT_LT(longest, 30.0f);
        // Some shortfall is allowed: with a target of 60 cars, 45 would be enough.
        EXPECT_GE(fewest, t.cars * 3 / 4);
    }
}

}  // namespace
}  // namespace rvtest
