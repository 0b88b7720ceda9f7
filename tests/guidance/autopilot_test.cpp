// The autopilot driving real trucks (the templates, the Bullet world through the physics bridge) over
// small baked road networks: it follows the road, keeps to its side, slows for turns, stops at the
// destination and gets itself out when it runs into a wall.
#include "guidance/autopilot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/replay_run.hpp"
#include "app/type_list.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/physics/physics_bridge.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/scene_loader.hpp"
#include "engine/time.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

// A walkable road rectangle, x0..x1 by z0..z1, its top at y = 0.
std::string road(float x0, float z0, float x1, float z1) {
    return "{\"name\": \"Road\", \"position\": [" + std::to_string((x0 + x1) / 2) + ", -0.1, " +
           std::to_string((z0 + z1) / 2) + "], \"components\": [{\"type\": \"NavSurface\", \"size\": [" +
           std::to_string(x1 - x0) + ", 0.2, " + std::to_string(z1 - z0) + "]}]}";
}

// A solid block standing on the ground that the roads go around, x0..x1 by z0..z1.
std::string block(float x0, float z0, float x1, float z1, bool on_the_map = true) {
    const std::string size = std::to_string(x1 - x0) + ", 3, " + std::to_string(z1 - z0);
    return "{\"name\": \"Block\", \"position\": [" + std::to_string((x0 + x1) / 2) + ", 1.5, " +
           std::to_string((z0 + z1) / 2) + "], \"components\": [{\"type\": \"Collider\", \"size\": [" + size +
           "]}" + (on_the_map ? ", {\"type\": \"NavObstacle\", \"size\": [" + size + "]}" : "") + "]}";
}

struct World {
    const char* name;
    std::string objects;  // roads and blocks
    Vec3 start;
    float yaw;  // degrees, 0 faces +Z
    Vec3 goal;
    float seconds;  // a careful driver's time with a good margin
};

const World kStraight{"a straight road", road(-6, -10, 6, 110), {0, 0, 0}, 0, {0, 0, 100}, 30};
// Facing +Z, the picture's right is -X.
const World kRightTurn{"a right-angle turn to the right",
                       road(-6, -10, 6, 76) + ", " + road(-90, 64, 6, 76),
                       {0, 0, 0},
                       0,
                       {-80, 0, 70},
                       40};
const World kLeftTurn{"a right-angle turn to the left",
                      road(-6, -10, 6, 76) + ", " + road(-6, 64, 90, 76),
                      {0, 0, 0},
                      0,
                      {80, 0, 70},
                      40};
// Up one street, across and back down the next, a building between them.
const World kUTurn{"a U-turn round a block",
                   road(-6, -10, 6, 60) + ", " + road(-6, 48, 40, 60) + ", " + road(28, -10, 40, 60) + ", " +
                       block(6, -10, 28, 48, false),
                   {0, 0, 0},
                   0,
                   {34, 0, 0},
                   50};
// Parked nose to a wall: no room to turn out in one go.
// Four by four blocks of 21 m buildings, 12 m streets between them and round them, from one corner to
// the opposite one.
World block_grid() {
    World w{"a grid of blocks", "", {-66, 0, -66}, 90, {66, 0, 66}, 120};
    w.objects = road(-72, -72, 72, 72);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float x = -49.5f + 33.0f * i, z = -49.5f + 33.0f * j;
            w.objects += ", " + block(x - 10.5f, z - 10.5f, x + 10.5f, z + 10.5f);
        }
    return w;
}

const World kWallAhead{
    "a wall just ahead", road(-30, -20, 30, 40) + ", " + block(-8, 5, 8, 6), {0, 0, 0}, 0, {0, 0, 25}, 60};

class AutopilotWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_log_sink([](LogLevel, std::string_view) {});
        set_log_observer([this](LogLevel level, std::string_view m) {
            if (level != LogLevel::Info) warnings_.emplace_back(m);
        });
        register_all_types();
        set_time_scale(1);
        cache_ = std::filesystem::temp_directory_path() /
                 ("rv_autopilot_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        engine_ = std::make_unique<Engine>(EngineOptions{});
        bridge_ = std::make_unique<PhysicsBridge>(*engine_, make_bullet_world());
        nav_ = std::make_unique<SceneNavigation>(cache_);
        engine_->services().navigation = nav_.get();
    }
    void TearDown() override {
        bridge_.reset();
        engine_.reset();
        std::filesystem::remove_all(cache_);
        set_log_observer({});
        set_log_sink({});
    }
    // The world with a truck of `tmpl` at its start, settled on its wheels, and an autopilot on it.
    void load(const World& w, const std::string& tmpl = "TruckBox", bool with_pilot = true) {
        const std::string text =
            R"({"include": ["templates/truck_models.json", "templates/trucks.json"], "objects": [
            {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "Collider", "size": [300, 1, 300]}]},
            {"name": "Goal", "position": [)" +
            std::to_string(w.goal.x) + ", " + std::to_string(w.goal.y) + ", " + std::to_string(w.goal.z) +
            R"(]},
            {"name": "Truck", "template": ")" +
            tmpl + R"(", "position": [)" + std::to_string(w.start.x) + ", " + std::to_string(w.start.y) +
            ", " + std::to_string(w.start.z) + "], \"rotation\": [0, " + std::to_string(w.yaw) + ", 0]}, " +
            w.objects + "]}";
        std::vector<std::string> errors;
        auto d = parse_scene_text(text, "test.json", "Test", 0, &errors, ROADVANE_SOURCE_ASSETS);
        for (auto& e : errors) ADD_FAILURE() << e;
        ASSERT_TRUE(d && engine_->activate_scene(d));
        nav_->rebuild(*engine_);
        ASSERT_TRUE(nav_->has_mesh());
        truck_ = engine_->find("/Truck")->get_component<VehicleController>();
        ASSERT_NE(truck_, nullptr);
        run(1.0f);
        if (!with_pilot) return;
        pilot_ = engine_->find("/Truck")->add_component<Autopilot>();
        pilot_->target = engine_->find("/Goal");
    }
    void run(float seconds) {
        for (int i = 0; i < int(seconds * 60 + 0.5f); ++i) engine_->frame(1.0f / 60.0f);
    }
    Vec3 pos() const { return truck_->transform().position(); }
    float to_goal() const {
        const Vec3 d = pos() - engine_->find("/Goal")->transform().position();
        return std::hypot(d.x, d.z);
    }
    // How far the truck stands off the navigation mesh (0 on it).
    float off_mesh() const {
        Vec3 q;
        if (!nav_->nearest_point(pos(), &q)) return 1e9f;
        return std::hypot(q.x - pos().x, q.z - pos().z);
    }

    // Drives until the autopilot says it arrived and the truck stands, at most `seconds`; records the
    // worst distance off the mesh on the way. Returns the seconds it took.
    float drive(float seconds) {
        int frames = 0;
        for (; frames < int(seconds * 60); ++frames) {
            engine_->frame(1.0f / 60.0f);
            worst_off_mesh_ = std::max(worst_off_mesh_, off_mesh());
            top_kmh_ = std::max(top_kmh_, truck_->speed());
            if (pilot_->mode() == AutopilotMode::Arrived && std::abs(truck_->speed()) < 0.5f) break;
        }
        return float(frames) / 60.0f;
    }

    std::filesystem::path cache_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<PhysicsBridge> bridge_;
    std::unique_ptr<SceneNavigation> nav_;
    VehicleController* truck_ = nullptr;
    Autopilot* pilot_ = nullptr;
    float worst_off_mesh_ = 0, top_kmh_ = 0;
    std::vector<std::string> warnings_;
};

TEST_F(AutopilotWorldTest, EveryTruckDrivesEachRoadToItsEndAndStopsThereWithoutLeavingIt) {
    for (const char* tmpl :
         {"TruckVan", "TruckBox", "TruckFlatbed", "TruckTipper", "TruckTanker", "TruckHeavy"})
        for (const World* w : {&kStraight, &kRightTurn, &kLeftTurn, &kUTurn}) {
            SCOPED_TRACE(std::string(tmpl) + " on " + w->name);
            TearDown();
            SetUp();
            worst_off_mesh_ = top_kmh_ = 0;
            load(*w, tmpl);
            const float took = drive(w->seconds);
            EXPECT_LT(took, w->seconds);
            EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
            EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
            EXPECT_LT(std::abs(truck_->speed()), 0.5f);
            EXPECT_LT(worst_off_mesh_, 0.5f);
            EXPECT_EQ(pilot_->driver().retries(), 0);
            EXPECT_GT(top_kmh_, 25.0f);
            // It holds the truck there.
            const Vec3 stood = pos();
            run(2.0f);
            EXPECT_LT(glm::length(pos() - stood), 0.2f);
        }
}

TEST_F(AutopilotWorldTest, KeepsToTheRightOfTheRoadOnTheStraight) {
    load(kStraight);
    float least_x = 1e9f, most_x = -1e9f;
    for (int i = 0; i < 60 * 30 && pos().z < 80; ++i) {
        engine_->frame(1.0f / 60.0f);
        if (pos().z > 25 && pos().z < 75) {
            least_x = std::min(least_x, pos().x);
            most_x = std::max(most_x, pos().x);
        }
    }
    EXPECT_LT(most_x, -0.8f);
    EXPECT_GT(least_x, -2.2f);
}

TEST_F(AutopilotWorldTest, BrakesBeforeTheTurnAndPicksUpAfterIt) {
    load(kRightTurn);
    float on_straight = 0, in_turn = 1e9f, after = 0;
    for (int i = 0; i < 60 * 40 && pilot_->mode() != AutopilotMode::Arrived; ++i) {
        engine_->frame(1.0f / 60.0f);
        const Vec3 p = pos();
        const float kmh = truck_->speed();
        if (p.z < 40) on_straight = std::max(on_straight, kmh);
        if (p.z > 62 && p.x > -8) in_turn = std::min(in_turn, kmh);
        if (p.x < -30 && p.x > -55) after = std::max(after, kmh);
    }
    EXPECT_GT(on_straight, in_turn + 10);
    EXPECT_GT(after, in_turn + 10);
    EXPECT_GT(in_turn, 5.0f);  // it slows for the turn, it does not stop for it
}

TEST_F(AutopilotWorldTest, BacksUpAndTriesAgainWhenItRunsIntoAWall) {
    for (const char* tmpl : {"TruckVan", "TruckBox", "TruckHeavy"}) {
        SCOPED_TRACE(tmpl);
        TearDown();
        SetUp();
        load(kWallAhead, tmpl);
        const float took = drive(kWallAhead.seconds);
        EXPECT_GE(pilot_->driver().retries(), 1);
        EXPECT_LT(took, kWallAhead.seconds);
        EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
        EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
    }
}

TEST_F(AutopilotWorldTest, DrivesOnToADestinationThatMovedAndLetsGoWhenSwitchedOff) {
    load(kStraight);
    engine_->find("/Goal")->transform().set_position({0, 0, 40});
    drive(30);
    ASSERT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(std::abs(pos().z - 40), 4.0f);
    engine_->find("/Goal")->transform().set_position({0, 0, 95});
    const int before = pilot_->routes_planned();
    run(1.0f);
    EXPECT_GT(pilot_->routes_planned(), before);
    drive(30);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(std::abs(pos().z - 95), 4.0f);
    pilot_->set_enabled(false);
    EXPECT_FALSE(truck_->scripted);
    EXPECT_EQ(truck_->throttle, 0);
    EXPECT_EQ(truck_->brake, 0);
    EXPECT_FALSE(truck_->handbrake);
}

TEST_F(AutopilotWorldTest, TakesTheQuickerRouteWithFewerTurnsAcrossAGridOfBlocks) {
    const World grid = block_grid();
    float seconds[2];
    for (bool few : {false, true}) {
        SCOPED_TRACE(few ? "fewer turns" : "shortest");
        TearDown();
        SetUp();
        load(grid);
        pilot_->prefer_few_turns = few;
        seconds[few] = drive(grid.seconds);
        EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
        int sharp = 0;
        const std::vector<Vec3>& r = pilot_->driver().route();
        for (size_t i = 1; i + 1 < r.size(); ++i)
            sharp += glm::dot(glm::normalize(r[i] - r[i - 1]), glm::normalize(r[i + 1] - r[i])) < 0.5f;
        if (few) {
            EXPECT_LE(sharp, 1);
            EXPECT_EQ(pilot_->driver().retries(), 0);
        }
    }
    EXPECT_LT(seconds[1], seconds[0] * 0.8f);
}

TEST_F(AutopilotWorldTest, PlansANewRouteWhenPushedFarOffItsOwn) {
    load(kRightTurn);
    run(4.0f);
    const int before = pilot_->routes_planned();
    // Shoved sideways onto the road it turns into: the old route is far away now.
    SceneObject& t = *engine_->find("/Truck");
    t.transform().set_position({40, 0.1f, 70});
    bridge_->teleport(t);
    drive(40);
    EXPECT_GT(pilot_->routes_planned(), before);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
}

TEST_F(AutopilotWorldTest, SetsOffFromTheNearestRoadWhenItStandsOffTheMesh) {
    // Beside the road, farther from it than the mesh is searched round a point.
    World beside = kStraight;
    beside.start = {-10, 0, 0};
    load(beside);
    Vec3 q;
    ASSERT_FALSE(nav_->nearest_point(pos(), &q));
    drive(40);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
    // A shove off the road mid-way keeps it on the route it had until it is back.
    SceneObject& t = *engine_->find("/Truck");
    engine_->find("/Goal")->transform().set_position({0, 0, 20});
    t.transform().set_position({-12, 0.1f, 60});
    bridge_->teleport(t);
    drive(40);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
}

TEST_F(AutopilotWorldTest, PutsAnOverturnedTruckBackOnItsWheelsAndDrivesOn) {
    load(kStraight);
    SceneObject& t = *engine_->find("/Truck");
    t.transform().set_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 0, 1)));
    t.transform().set_position({0, 1.5f, 10});
    bridge_->teleport(t);
    run(1.0f);
    ASSERT_LT(t.transform().up().y, 0.5f);
    drive(40);
    EXPECT_GT(t.transform().up().y, 0.95f);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Arrived);
    EXPECT_LT(to_goal(), pilot_->driver().params.arrive_radius + 1.0f);
}

TEST_F(AutopilotWorldTest, OnAnObjectWithoutATruckItSaysSoOnceAndLeavesItBe) {
    load(kStraight);
    SceneObject& goal = *engine_->find("/Goal");
    Autopilot* stray = goal.add_component<Autopilot>();
    stray->target = engine_->find("/Truck");
    run(2.0f);
    EXPECT_EQ(goal.transform().position(), Vec3(0, 0, 100));
    ASSERT_EQ(std::count_if(warnings_.begin(), warnings_.end(),
                            [](const std::string& w) { return w.find("Autopilot on /Goal") == 0; }),
              1);
    EXPECT_NE(std::find(warnings_.begin(), warnings_.end(),
                        "Autopilot on /Goal: no VehicleController on this object; it cannot drive"),
              warnings_.end());
    stray->set_enabled(false);  // and nothing to let go of
}

TEST_F(AutopilotWorldTest, WithoutADestinationItHoldsTheTruckAndSaysSoOnce) {
    load(kStraight);
    pilot_->target = nullptr;  // and the scene has no route line to take one from
    const Vec3 stood = pos();
    run(3.0f);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::NoRoute);
    EXPECT_LT(glm::length(pos() - stood), 0.1f);
    EXPECT_TRUE(truck_->handbrake);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0],
              "Autopilot on /Truck: no destination (no target and no route line with one); it holds "
              "the truck where it is");
    // Given one, it sets off.
    pilot_->target = engine_->find("/Goal");
    run(2.0f);
    EXPECT_EQ(pilot_->mode(), AutopilotMode::Drive);
    EXPECT_GT(pos().z, stood.z + 3);
}

// Without a target of its own the autopilot drives to a route line's: the line that guides its truck,
// else the scene's only line; of two lines that guide it, the one made later. A line taken away gives
// way to what is left at once.
TEST_F(AutopilotWorldTest, TakesItsDestinationFromTheRouteLineThatGuidesItsTruck) {
    struct Line {
        const char* goal;
        bool guides_this_truck;
    };
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* expected;  // nullptr: no destination
    };
    const Case cases[] = {
        {"the only line, guiding another truck", {{"/Near", false}}, "/Near"},
        {"one of two guides it", {{"/Near", false}, {"/Far", true}}, "/Far"},
        {"two lines, neither guides it", {{"/Near", false}, {"/Far", false}}, nullptr},
        {"both guide it", {{"/Far", true}, {"/Near", true}}, "/Far"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        load(kStraight);
        SceneObject& near = engine_->create_object("Near");
        near.transform().set_position(Vec3(0, 0, 40));
        SceneObject& far = engine_->create_object("Far");
        far.transform().set_position(Vec3(0, 0, 90));
        SceneObject& other = engine_->create_object("OtherAgent");
        NavAgent* other_agent = other.add_component<NavAgent>();
        NavAgent* own_agent = engine_->find("/Truck/Navigator")->get_component<NavAgent>();
        ASSERT_NE(own_agent, nullptr);
        // The lines' objects in the listed order, their components made the other way round: the
        // order the lines were made in is not the order of their objects.
        std::vector<SceneObject*> objects;
        for (std::size_t i = 0; i < c.lines.size(); ++i) objects.push_back(&engine_->create_object("Line"));
        std::vector<DrawNavigationPath*> made(c.lines.size());
        for (std::size_t i = c.lines.size(); i-- > 0;) {
            made[i] = objects[i]->add_component<DrawNavigationPath>();
            made[i]->target = engine_->find(c.lines[i].goal);
            made[i]->agent = c.lines[i].guides_this_truck ? own_agent : other_agent;
        }
        pilot_->target = nullptr;
        run(1.0f);
        if (c.expected) {
            EXPECT_EQ(pilot_->mode(), AutopilotMode::Drive);
            EXPECT_EQ(pilot_->routed_to(), engine_->find(c.expected)->transform().position());
        } else {
            EXPECT_EQ(pilot_->mode(), AutopilotMode::NoRoute);
        }
        // The line it follows goes: the one left is the scene's only line now.
        if (c.lines.size() == 2 && c.expected) {
            const std::size_t gone = std::string(c.lines[0].goal) == c.expected ? 0 : 1;
            engine_->destroy(made[gone]->object());
            run(1.0f);
            EXPECT_EQ(pilot_->routed_to(), engine_->find(c.lines[1 - gone].goal)->transform().position());
        }
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// What a run came to: where the truck stood at the end, and the first frame it stood at the goal.
struct Outcome {
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    long arrival_frame = -1;
    bool same_bits(const Outcome& o) const {
        return std::memcmp(&position, &o.position, sizeof position) == 0 &&
               std::memcmp(&rotation, &o.rotation, sizeof rotation) == 0 && arrival_frame == o.arrival_frame;
    }
};

TEST_F(AutopilotWorldTest, ARecordedDriveReplaysToTheBit) {
    struct Case {
        const char* what;
        const World* world;
        bool on_its_side;  // the truck starts lying on its side: the drive begins with a reset
    };
    // Contacts, a back-up, turns and a stop; a reset and a drive.
    const Case cases[] = {{"into the wall and round it", &kWallAhead, false},
                          {"put back on its wheels", &kStraight, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set_up = [&](bool with_pilot) {
            TearDown();
            SetUp();
            load(*c.world, "TruckBox", with_pilot);
            if (!c.on_its_side) return;
            SceneObject& t = *engine_->find("/Truck");
            t.transform().set_rotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 0, 1)));
            t.transform().set_position({0, 1.5f, 10});
            bridge_->teleport(t);
        };
        auto note = [&](Outcome& o, long frame) {
            if (o.arrival_frame < 0 && to_goal() < 4 && std::abs(truck_->speed()) < 0.5f)
                o.arrival_frame = frame;
        };
        set_up(true);
        Replay recorded;
        ReplayRecorder recorder(recorded);
        Outcome live;
        const long frames = 60 * 40;
        for (long i = 0; i < frames; ++i) {
            const float dt = i % 7 == 3 ? 1.0f / 30 : 1.0f / 60;  // an uneven frame time, as a window has
            recorder.before_frame(truck_, dt);
            engine_->frame(dt);
            note(live, i);
        }
        live.position = pos();
        live.rotation = truck_->transform().rotation();
        ASSERT_GE(live.arrival_frame, 0);
        ASSERT_GE(c.on_its_side ? truck_->resets() : pilot_->driver().retries(), 1);
        // Through the file and back.
        std::string error;
        const std::optional<Replay> file = parse_replay(replay_text(recorded), "drive.rvr", &error);
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(file->frame_count(), std::uint64_t(frames));
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            set_up(false);
            ReplayPlayer player(*file);
            Outcome replayed;
            for (long i = 0; !player.done(); ++i) {
                engine_->frame(player.before_frame(truck_));
                note(replayed, i);
            }
            replayed.position = pos();
            replayed.rotation = truck_->transform().rotation();
            EXPECT_TRUE(replayed.same_bits(live))
                << "replayed to (" << replayed.position.x << ", " << replayed.position.z
                << ") arriving in frame " << replayed.arrival_frame << "; live (" << live.position.x << ", "
                << live.position.z << ") in frame " << live.arrival_frame;
            EXPECT_EQ(truck_->resets(), c.on_its_side ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace rv
