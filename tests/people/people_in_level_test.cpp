// The people in a level as the game plays it: the run's traffic decides whether there are any, and
// a level plays to the bit the same with them as without.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/level_jump.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "engine/physics/physics_components.hpp"
#include "people/street_people.hpp"
#include "traffic/traffic_run.hpp"
#include "services/options_store.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

struct LevelRun {
    Vec3 truck{0};
    Quat turn{1, 0, 0, 0};
    bool has_people = false;
    std::size_t people = 0;
    int people_layer = -1;
    bool people_have_collider = false;
};

// Level 2 with the autopilot for 40 s of play, at the given traffic level.
LevelRun play(const std::string& traffic, bool watched = true) {
    set_log_sink([](LogLevel, std::string_view) {});
    std::string tmpl =
        (std::filesystem::temp_directory_path() / ("rv-people-" + std::to_string(getpid()) + "-XXXXXX")).string();
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    LevelRun end;
    {
        // As the player left the option on the options screen, and a game in the window takes it.
        OptionsStore options;
        options.load(dir);
        GameOptions o = options.options();
        o.traffic = traffic;
        options.set_options(o);
        RuntimeOptions ro;
        ro.data_dir = dir;
        ro.assets_dir = ROADVANE_SOURCE_ASSETS;
        Runtime rt(ro);
        EXPECT_TRUE(rt.boot());
        Engine& e = rt.engine();
        traffic::traffic_run(e).density = std::nullopt;
        e.set_watched(watched);
        LevelJump jump(2, true);
        for (long i = 0; i < 2400 && !jump.reported(); ++i) {
            jump.before_frame(e);
            e.frame();
        }
        if (VehicleController* truck = find_player_truck(e)) {
            end.truck = truck->transform().position();
            end.turn = truck->transform().rotation();
        }
        if (SceneObject* o = e.find("/People")) {
            end.has_people = true;
            end.people_layer = o->layer();
            if (auto* p = o->get_component<people::StreetPeople>())
                end.people = p->people() ? p->people()->people().size() : 0;
            end.people_have_collider = !o->get_components_in_children<Collider>().empty();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    set_log_sink(nullptr);
    return end;
}

TEST(PeopleInALevel, TrafficOffGivesNobodyAndNormalFortyWithoutBodies) {
    const LevelRun off = play("off"), normal = play("normal");
    EXPECT_FALSE(off.has_people);
    ASSERT_TRUE(normal.has_people);
    // Forty round the player; one left behind may be waiting for a place out of view.
    EXPECT_GE(normal.people, 36u);
    EXPECT_LE(normal.people, 40u);
    EXPECT_EQ(normal.people_layer, people::kPeopleLayer);
    EXPECT_FALSE(normal.people_have_collider);
}

// A run nobody watches (a headless level, a recording) leaves the people out: they only feed the
// picture, and headless play keeps its speed. The level, cars and all, plays the same with them about.
TEST(PeopleInALevel, AnUnwatchedRunWalksNobodyAndPlaysTheSame) {
    const LevelRun watched = play("normal"), unwatched = play("normal", false);
    ASSERT_TRUE(unwatched.has_people);
    EXPECT_EQ(unwatched.people, 0u);
    EXPECT_EQ(std::memcmp(&watched.truck, &unwatched.truck, sizeof(Vec3)), 0)
        << "the truck ends elsewhere with people about";
    EXPECT_EQ(std::memcmp(&watched.turn, &unwatched.turn, sizeof(Quat)), 0);
}

}  // namespace
}  // namespace rv
