// The people on the shipped city's walkways: where they walk, how they meet a truck, and that the
// same seed walks the same crowd.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "city/city_description.hpp"
#include "city_test_support.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/scene_loader.hpp"
#include "people/people.hpp"

namespace rvtest {
namespace {

using rv::Vec3;
using rv::city::CityDescription;
using rv::city::Dir;
using rv::city::TileCoord;
using rv::city::TileKind;
using rv::people::People;
using rv::people::Truck;

constexpr float kStep = 1.0f / 60.0f;

float speed_xz(Vec3 v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// The walkways' mesh of the shipped city, made once for the whole binary.
rv::SceneNavigation& walkways() {
    static rv::SceneNavigation* nav = [] {
        auto* n = new rv::SceneNavigation(RV_CITY_NAV_CACHE);
        n->rebuild(*shipped_city().engine);
        return n;
    }();
    return *nav;
}

People make_people(int count, std::uint64_t seed, int capacity = 48) {
    rv::people::Settings s;
    s.count = count;
    s.seed = seed;
    return People(walkways().make_walkway_crowd(capacity), s);
}

int links(const CityDescription& d, TileCoord t) {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += d.connects(t, Dir(i)) ? 1 : 0;
    return n;
}

// Whether a person stands where people may: a street's pavement, or a crossing over a junction's arm.
// The carriageway is where the trucks' own mesh is (it keeps 0.6 m off the kerbs).
bool on_a_crossing(const CityDescription& d, Vec3 p) {
    const TileCoord t = d.tile_at_world(p);
    const TileKind k = d.at_or_grass(t);
    if (links(d, t) < 3 || (k != TileKind::Street && k != TileKind::Ring)) return false;
    const Vec3 l = p - d.world_tile_center(t);
    const float w = rv::city::road_half_width(k), slack = 0.3f;
    auto across_arm = [&](float along, float across) {
        return std::abs(across) <= w + slack && std::abs(along) >= w + 1.0f - slack &&
               std::abs(along) <= w + 3.5f + slack;
    };
    return across_arm(l.x, l.z) || across_arm(l.z, l.x);
}

std::string where_wrong(const CityDescription& d, Vec3 p) {
    const TileKind k = d.at_or_grass(d.tile_at_world(p));
    const bool road = k == TileKind::Street || k == TileKind::Ring || k == TileKind::Bridge || k == TileKind::Ramp;
    if (!road) return "on a tile that is no street";
    const bool carriageway = shipped_city().nav.nearest_point(p, Vec3(0.05f, 0.5f, 0.05f)).has_value();
    if (carriageway && !on_a_crossing(d, p)) return "out on the carriageway away from a crossing";
    return "";
}

// A straight north-south street in the middle of the town, and the point 3 m onto its west pavement.
Vec3 pavement_of_a_straight_street(const CityDescription& d, Vec3 away_from = Vec3(1e6f), float by = 0) {
    for (int row = d.rows / 3; row < d.rows; ++row)
        for (int col = d.cols / 3; col < d.cols; ++col) {
            const TileCoord t{col, row};
            if (d.at(t) != TileKind::Street) continue;
            if (!d.connects(t, Dir::North) || !d.connects(t, Dir::South) || links(d, t) != 2) continue;
            // Straight for a tile either way too, so a truck has room to come along it.
            const TileCoord n = rv::city::step(t, Dir::North), s = rv::city::step(t, Dir::South);
            if (d.at_or_grass(n) != TileKind::Street || d.at_or_grass(s) != TileKind::Street) continue;
            if (links(d, n) != 2 || links(d, s) != 2) continue;
            const Vec3 c = d.world_tile_center(t);
            if (glm::distance(c, away_from) < by) continue;
            return c + Vec3(rv::city::road_half_width(TileKind::Street) + 3.0f, 0.15f, 0);
        }
    ADD_FAILURE() << "the city has no straight street three tiles long";
    return Vec3(0);
}

TEST(Walkways, TheSceneAsReadAndTheBuiltSceneAskForOneMesh) {
    register_city_test_types();
    std::vector<std::string> problems;
    auto data = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})", "walk.json",
                                     "Walk", 2, &problems, ROADVANE_SOURCE_ASSETS);
    ASSERT_TRUE(data);
    const rv::NavMeshInput read = rv::collect_walkway_input(*data);
    const rv::NavMeshInput built = rv::collect_walkway_input(*shipped_city().engine);
    ASSERT_GT(read.triangle_count(), 1000u);
    EXPECT_EQ(read.hash(), built.hash()) << "the build's bake would not be the mesh a level asks for";
    // The roads' own mesh is another: the people's surfaces never reach the trucks' routes.
    EXPECT_NE(read.hash(), rv::collect_nav_input(*data).hash());
    ASSERT_TRUE(walkways().walkway_mesh());
}

TEST(People, KeepToThePavementsAndTheCrossings) {
    const CityDescription& d = shipped_city().description;
    People people = make_people(40, 7);
    Truck truck;
    truck.present = true;
    truck.position = pavement_of_a_straight_street(d) - Vec3(9, 0.15f, 0);  // on the road beside it
    int checked = 0, on_crossings = 0;
    for (int i = 0; i < 60 * 120; ++i) {
        people.step(kStep, truck.position, truck);
        if (i % 30 != 0) continue;
        for (const rv::people::Person& p : people.people()) {
            const std::string wrong = where_wrong(d, p.position);
            ASSERT_EQ(wrong, "") << "someone at " << p.position.x << " " << p.position.y << " " << p.position.z
                                 << " after " << i * kStep << " s";
            ++checked;
            on_crossings += on_a_crossing(d, p.position);
        }
    }
    EXPECT_EQ(people.people().size(), 40u);
    EXPECT_GT(checked, 40 * 200);
    EXPECT_GT(on_crossings, 0) << "in two minutes nobody crossed a road";
}

struct Approach {
    const char* what;
    float speed;     // m/s the truck comes along the pavement
    bool jumps;      // too fast to walk aside: they jump clear
};

class TruckOnTheKerb : public ::testing::TestWithParam<Approach> {};

TEST_P(TruckOnTheKerb, SomeoneInItsWayStepsAsideAndIsNeverUnderIt) {
    const CityDescription& d = shipped_city().description;
    People people = make_people(0, 3);
    const Vec3 spot = pavement_of_a_straight_street(d);
    ASSERT_EQ(people.place(spot), 0);
    Truck truck;
    truck.present = true;
    truck.forward = {0, 0, 1};
    truck.position = people.people()[0].position - Vec3(0, 0, 14);
    truck.velocity = truck.forward * GetParam().speed;
    bool dodged = false;
    for (int i = 0; i < 60 * 10; ++i) {
        truck.position += truck.velocity * kStep;
        people.step(kStep, truck.position, truck);
        const rv::people::Person& p = people.people()[0];
        dodged = dodged || p.mood == rv::people::Mood::Dodging || p.mood == rv::people::Mood::Jumping;
        ASSERT_FALSE(People::under_truck(truck, p.position, 0.0f))
            << "driven through at " << i * kStep << " s: " << p.position.x << " " << p.position.z;
    }
    EXPECT_TRUE(dodged);
    EXPECT_EQ(people.jumps() > 0, GetParam().jumps);
    // Still on their walkway, off to the side of where the truck went.
    EXPECT_EQ(where_wrong(d, people.people()[0].position), "");
    EXPECT_GT(std::abs(people.people()[0].position.x - truck.position.x), truck.half.x);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TruckOnTheKerb,
                         ::testing::Values(Approach{"Slow", 3.0f, false}, Approach{"Fast", 12.0f, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(People, ATruckStandingStillMovesNobodyAside) {
    People people = make_people(0, 3);
    ASSERT_EQ(people.place(pavement_of_a_straight_street(shipped_city().description)), 0);
    Truck truck;
    truck.present = true;
    truck.position = people.people()[0].position - Vec3(0, 0, 6);  // its bumper 1.4 m short of them
    for (int i = 0; i < 120; ++i) {
        people.step(kStep, truck.position, truck);
        ASSERT_NE(people.people()[0].mood, rv::people::Mood::Dodging);
    }
}

TEST(People, TheHornHurriesTheNearOnesOnly) {
    const Vec3 spot = pavement_of_a_straight_street(shipped_city().description);
    People people = make_people(0, 5);
    ASSERT_EQ(people.place(spot + Vec3(0, 0, 8)), 0);   // 8 m from the truck
    ASSERT_EQ(people.place(spot + Vec3(0, 0, 60)), 1);  // well out of earshot
    Truck truck;
    truck.present = true;
    truck.position = spot - Vec3(9, 0.15f, 0);
    for (int i = 0; i < 60; ++i) people.step(kStep, truck.position, truck);
    const float walking = std::max(speed_xz(people.people()[0].velocity), 0.0f);
    truck.horn = true;
    people.step(kStep, truck.position, truck);
    truck.horn = false;
    float fastest_near = 0, fastest_far = 0;
    for (int i = 0; i < 60 * 3; ++i) {
        people.step(kStep, truck.position, truck);
        fastest_near = std::max(fastest_near, speed_xz(people.people()[0].velocity));
        fastest_far = std::max(fastest_far, speed_xz(people.people()[1].velocity));
    }
    EXPECT_EQ(people.people()[0].mood, rv::people::Mood::Hurrying);
    EXPECT_EQ(people.people()[1].mood, rv::people::Mood::Walking);
    EXPECT_GT(fastest_near, people.settings().walk_speed * 1.5f) << "walking at " << walking;
    EXPECT_LE(fastest_far, people.settings().walk_speed * 1.25f);
}

// The positions of every person after a drive along the town, as bytes.
std::string walk_a_drive(std::uint64_t seed) {
    People people = make_people(40, seed);
    Truck truck;
    truck.present = true;
    truck.forward = {0, 0, 1};
    truck.position = pavement_of_a_straight_street(shipped_city().description) - Vec3(9, 0.15f, 0);
    truck.velocity = truck.forward * 8.0f;
    for (int i = 0; i < 60 * 20; ++i) {
        truck.position += truck.velocity * kStep;
        people.step(kStep, truck.position, truck);
    }
    std::string bytes;
    for (const auto& p : people.people()) bytes.append(reinterpret_cast<const char*>(&p.position), sizeof(Vec3));
    return bytes;
}

TEST(People, TheSameSeedWalksTheSameCrowdToTheBit) {
    const std::string a = walk_a_drive(11), b = walk_a_drive(11);
    ASSERT_EQ(a.size(), 40 * sizeof(Vec3));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == walk_a_drive(12));
}

TEST(People, ThoseLeftBehindAreRetiredAndNewOnesComeOutOfView) {
    const Vec3 spot = pavement_of_a_straight_street(shipped_city().description);
    People people = make_people(30, 9);
    Truck truck;
    truck.present = true;
    truck.position = spot - Vec3(9, 0.15f, 0);
    for (int i = 0; i < 120; ++i) people.step(kStep, truck.position, truck);
    ASSERT_EQ(people.people().size(), 30u);
    // The truck is somewhere else (a reset, a long drive): the old crowd is gone at once, and the new
    // one comes in far off, and farther still ahead of it.
    truck.position = pavement_of_a_straight_street(shipped_city().description, spot, 400) - Vec3(9, 0.15f, 0);
    people.step(kStep, truck.position, truck);
    EXPECT_LE(people.people().size(), 3u);
    for (int i = 0; i < 600; ++i) {
        const std::size_t before = people.people().size();
        people.step(kStep, truck.position, truck);
        for (std::size_t k = before; k < people.people().size(); ++k) {
            const Vec3 d = people.people()[k].position - truck.position;
            const float dist = std::sqrt(d.x * d.x + d.z * d.z);
            EXPECT_GE(dist, people.settings().spawn_near);
            if (d.z / dist > 0.3f) EXPECT_GE(dist, people.settings().spawn_ahead) << "someone appeared close ahead";
        }
    }
    EXPECT_EQ(people.people().size(), 30u);
}

TEST(People, DensityFollowsTheTrafficOption) {
    const std::pair<const char*, int> kCases[] = {{"off", 0}, {"light", 20}, {"normal", 40}, {"", 0}, {"heavy", 0}};
    for (auto [level, count] : kCases) EXPECT_EQ(rv::people::density_for(level), count) << level;
}

}  // namespace
}  // namespace rvtest
