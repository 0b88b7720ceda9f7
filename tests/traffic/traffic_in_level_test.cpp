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

}  // namespace
}  // namespace rv
