// The traffic in a level as the game plays it: off makes nothing; normal fills the streets with cars
// on their own layer, none carrying the truck's tags; and the cars keep out of a standing truck.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/level_jump.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "engine/physics/physics_components.hpp"
#include "guidance/autopilot.hpp"
#include "traffic/traffic.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

using traffic::Car;
using traffic::Traffic;

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / ("rv-traffic-" + std::to_string(getpid()) + "-XXXXXX")).string();
        dir = mkdtemp(tmpl.data());
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Runs level N until the autopilot has the wheel, then `seconds` more of play; `each` sees every frame.
template <typename Each>
void play(const std::string& traffic, int level, bool stand, float seconds, Each each) {
    set_log_sink([](LogLevel, std::string_view) {});
    Scratch scratch;
    RuntimeOptions ro;
    ro.data_dir = scratch.dir;
    ro.assets_dir = ROADVANE_SOURCE_ASSETS;
    ro.traffic = traffic;
    Runtime rt(ro);
    ASSERT_TRUE(rt.boot());
    Engine& e = rt.engine();
    LevelJump jump(level, true);
    long frames_left = long(seconds * 60);
    for (long i = 0; i < 4000 && frames_left > 0 && !jump.reported(); ++i) {
        jump.before_frame(e);
        VehicleController* truck = find_player_truck(e);
        if (jump.driving() && truck && stand) {
            // The driver stops where it stands and waits there.
            if (auto* ap = truck->object().get_component<Autopilot>(); ap && ap->enabled()) ap->set_enabled(false);
            DriveControls hold;
            hold.handbrake = true;
            truck->scripted = true;
            truck->drive(hold);
        }
        e.frame();
        if (jump.driving()) {
            --frames_left;
            each(e, truck);
        }
    }
    set_log_sink(nullptr);
}

// Level N driven by `control` (frame since the driver got the wheel, the truck, its controls) for
// `seconds`; `each` sees every frame after.
template <typename Control, typename Each>
void play_driven(const std::string& traffic, int level, float seconds, Control control, Each each) {
    set_log_sink([](LogLevel, std::string_view) {});
    Scratch scratch;
    RuntimeOptions ro;
    ro.data_dir = scratch.dir;
    ro.assets_dir = ROADVANE_SOURCE_ASSETS;
    ro.traffic = traffic;
    Runtime rt(ro);
    ASSERT_TRUE(rt.boot());
    Engine& e = rt.engine();
    LevelJump jump(level, true);
    long frame = 0;
    for (long i = 0; i < 4000 && frame < long(seconds * 60) && !jump.reported(); ++i) {
        jump.before_frame(e);
        VehicleController* truck = find_player_truck(e);
        if (jump.driving() && truck) {
            if (auto* ap = truck->object().get_component<Autopilot>(); ap && ap->enabled()) ap->set_enabled(false);
            DriveControls drive;
            control(frame, *truck, drive);
            truck->scripted = true;
            truck->drive(drive);
        }
        e.frame();
        if (jump.driving() && truck) {
            ++frame;
            each(e, *truck);
        }
    }
    set_log_sink(nullptr);
}

Traffic* traffic_of(Engine& e) {
    SceneObject* o = e.find("/Traffic");
    return o ? o->get_component<Traffic>() : nullptr;
}

TEST(TrafficInALevel, OffMakesNothingAndNormalFillsTheStreetsOnALayerOfItsOwnWithoutTheTrucksTags) {
    bool checked = false;
    play("off", 2, false, 5, [&](Engine& e, VehicleController*) {
        Traffic* t = traffic_of(e);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->sim(), nullptr);
        EXPECT_TRUE(t->object().children().empty());
        checked = true;
    });
    EXPECT_TRUE(checked);
    std::size_t most = 0;
    int near = 0, frame = 0;
    play("normal", 2, false, 30, [&](Engine& e, VehicleController*) {
        Traffic* t = traffic_of(e);
        ASSERT_TRUE(t && t->sim());
        most = std::max(most, t->sim()->cars().size());
        near = std::max(near, t->near_cars());
        if (++frame % 600 != 0) return;
        EXPECT_GT(t->parked_cars(), 100);
        for (const auto* c : t->object().get_components_in_children<Collider>()) {
            const SceneObject& o = c->object();
            EXPECT_EQ(o.layer(), traffic::kTrafficLayer) << o.path();
            EXPECT_NE(o.tag(), "Truck");
            EXPECT_NE(o.tag(), "Player");
        }
    });
    EXPECT_GE(most, 55u);
    EXPECT_GT(near, 0);
}

TEST(TrafficInALevel, CarsStopForAStandingTruckAndNoneDrivesIntoIt) {
    int waited_for_it = 0, inside = 0;
    play("normal", 8, true, 90, [&](Engine& e, VehicleController* truck) {
        Traffic* t = traffic_of(e);
        if (!t || !t->sim() || !truck) return;
        const Vec3 at = truck->transform().position();
        const Vec3 f = truck->transform().rotation() * Vec3(0, 0, 1);
        for (const Car& c : t->sim()->cars()) {
            waited_for_it += c.wait == traffic::Wait::Obstacle;
            // The car's middle inside the truck's footprint would be a car driven into it.
            const Vec3 d = c.position - at;
            if (std::fabs(glm::dot(d, f)) < 3.0f && std::fabs(glm::dot(d, right_of_heading(f))) < 1.2f) ++inside;
        }
    });
    EXPECT_GT(waited_for_it, 0) << "no car came up behind the truck";
    EXPECT_EQ(inside, 0);
}

// A car the truck knocked loose and keeps pushing ahead of it, at a pace it could push it for good,
// gets off its nose within a few seconds: it slides aside, or goes.
TEST(TrafficInALevel, ALooseCarPushedAheadOfTheTruckGetsOffItsNose) {
    set_log_sink([](LogLevel, std::string_view) {});
    Scratch scratch;
    RuntimeOptions ro;
    ro.data_dir = scratch.dir;
    ro.assets_dir = ROADVANE_SOURCE_ASSETS;
    ro.traffic = "normal";
    Runtime rt(ro);
    ASSERT_TRUE(rt.boot());
    Engine& e = rt.engine();
    LevelJump jump(2, true);
    SceneObject* loose = nullptr;
    long driving = 0, on_nose = 0, longest = 0;
    for (long i = 0; i < 3000 && driving < 60 * 10 && !jump.reported(); ++i) {
        jump.before_frame(e);
        VehicleController* truck = find_player_truck(e);
        if (jump.driving() && truck) {
            if (auto* ap = truck->object().get_component<Autopilot>(); ap && ap->enabled()) ap->set_enabled(false);
            // Straight on at about 15 km/h.
            const RigidBody* rb = truck->object().get_component<RigidBody>();
            DriveControls drive;
            drive.throttle = rb && glm::length(rb->velocity) < 4.2f ? 0.5f : 0.0f;
            truck->scripted = true;
            truck->drive(drive);
        }
        e.frame();
        if (!jump.driving() || !truck) continue;
        ++driving;
        Traffic* t = traffic_of(e);
        ASSERT_TRUE(t && t->sim());
        const Vec3 at = truck->transform().position();
        const Vec3 f = truck->transform().rotation() * Vec3(0, 0, 1);
        if (driving == 60) {
            // The nearest car is run into; it is put just ahead of the truck's nose.
            const Car* nearest = nullptr;
            for (const Car& c : t->sim()->cars())
                if (!nearest || glm::length(c.position - at) < glm::length(nearest->position - at)) nearest = &c;
            ASSERT_NE(nearest, nullptr);
            const std::string name = "Loose" + std::to_string(nearest->id);
            t->hit(nearest->id, truck->object());
            e.frame();
            SceneObject* cars = t->object().find_child("Cars");
            ASSERT_NE(cars, nullptr);
            loose = cars->find_child(name);
            ASSERT_NE(loose, nullptr) << name;
            loose->transform().set_position(at + f * 5.0f + Vec3(0, 0.05f, 0));
            continue;
        }
        if (!loose) continue;
        if (t->loose_cars() == 0) break;  // it went
        const Vec3 d = loose->transform().position() - at;
        const bool ahead = glm::dot(d, f) > 0 && glm::dot(d, f) < 8.0f && std::fabs(glm::dot(d, right_of_heading(f))) < 2.5f;
        on_nose = ahead ? on_nose + 1 : 0;
        longest = std::max(longest, on_nose);
    }
    set_log_sink(nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_GT(longest, 30) << "the truck never pushed it";
    EXPECT_LT(longest, 60 * 4) << "it rode the nose for " << longest / 60.0 << " s";
}

// The truck put somewhere by hand (R on a road full of cars) lands clear of the traffic: the cars it
// would stand among give it room rather than stay against it.
TEST(TrafficInALevel, TheTruckPutAmongCarsHasRoomRoundIt) {
    Vec3 put{0};
    float nearest_before = 1e9f, nearest_after = 1e9f;
    long driving = 0;
    play_driven("normal", 2, 4, [&](long frame, VehicleController&, DriveControls& drive) {
        driving = frame;
        drive.handbrake = true;
    }, [&](Engine& e, VehicleController& truck) {
        Traffic* t = traffic_of(e);
        if (!t || !t->sim() || t->sim()->cars().empty()) return;
        if (driving == 60) {
            // Just behind a car of the traffic, in its lane.
            const Car& c = t->sim()->cars().front();
            put = c.position - c.heading * 7.0f;
            truck.transform().set_position(put + Vec3(0, 0.05f, 0));
            truck.transform().set_rotation(glm::angleAxis(std::atan2(c.heading.x, c.heading.z), Vec3(0, 1, 0)));
            for (const Car& o : t->sim()->cars()) nearest_before = std::min(nearest_before, glm::length(o.position - put));
        }
        if (driving > 62 && driving < 120)
            for (const Car& o : t->sim()->cars())
                nearest_after = std::min(nearest_after, glm::length(o.position - truck.transform().position()));
    });
    ASSERT_LT(nearest_before, 8.0f) << "the truck was not put among cars";
    EXPECT_GT(nearest_after, 12.0f);
}
}  // namespace
}  // namespace rv
