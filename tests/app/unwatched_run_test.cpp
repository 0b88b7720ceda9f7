// A headless run that nobody watches leaves out the work that only feeds drawing; it must still play
// the level exactly as a watched run does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/level_jump.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "guidance/autopilot.hpp"
#include "mission/level_manager.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {
namespace {

struct RunEnd {
    long frames = 0;  // until the outcome was out
    Vec3 truck{0};
    Quat turn{1, 0, 0, 0};
    float time_left = 0;
    int resets = 0;
    Vec3 camera_start{0}, camera_end{0};  // the level's chase camera when the autopilot took over, and at the end
};

bool same_bits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Level 1 with the autopilot; a while after it takes the wheel the truck is put back on the road as the
// reset key would (which reads where the model's wheels stand), then it drives on to the end.
RunEnd play_level(bool watched) {
    set_log_sink([](LogLevel, std::string_view) {});
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        ("rv-unwatched-" + std::to_string(getpid()) + "-XXXXXX"))
                           .string();
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    RunEnd end;
    {
        RuntimeOptions o;
        o.data_dir = dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        Runtime rt(o);
        EXPECT_TRUE(rt.boot());
        Engine& e = rt.engine();
        e.set_watched(watched);
        LevelJump jump(1, true);
        long driving_since = -1;
        for (long i = 0; i < 20000 && !jump.reported(); ++i) {
            jump.before_frame(e);
            e.frame();
            VehicleController* truck = find_player_truck(e);
            if (!truck) continue;
            if (driving_since < 0 && truck->object().get_component<Autopilot>()) {
                driving_since = i;
                for (ChaseCamera* c : e.find_all<ChaseCamera>())
                    if (c->target.get() == truck) end.camera_start = c->transform().position();
            }
            if (driving_since >= 0 && i == driving_since + 900) truck->reset_vehicle();
            end.frames = i;
        }
        EXPECT_TRUE(jump.reported()) << "level 1 had no outcome";
        if (VehicleController* truck = find_player_truck(e)) {
            end.truck = truck->transform().position();
            end.turn = truck->transform().rotation();
            end.resets = truck->resets();
            for (ChaseCamera* c : e.find_all<ChaseCamera>())
                if (c->target.get() == truck) end.camera_end = c->transform().position();
        }
        if (Managers::LevelManager* lm = Managers::LevelManager::instance.get())
            end.time_left = lm->remaining_time();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return end;
}

TEST(UnwatchedRun, PlaysALevelToTheBitAsAWatchedRunAndLeavesTheCameraAlone) {
    const RunEnd watched = play_level(true);
    const RunEnd unwatched = play_level(false);
    ASSERT_EQ(watched.resets, 1);
    EXPECT_EQ(unwatched.resets, 1);
    EXPECT_EQ(unwatched.frames, watched.frames);
    EXPECT_TRUE(same_bits(&unwatched.truck, &watched.truck, sizeof(Vec3)))
        << "unwatched " << unwatched.truck.x << " " << unwatched.truck.y << " " << unwatched.truck.z
        << ", watched " << watched.truck.x << " " << watched.truck.y << " " << watched.truck.z;
    EXPECT_TRUE(same_bits(&unwatched.turn, &watched.turn, sizeof(Quat)));
    EXPECT_TRUE(same_bits(&unwatched.time_left, &watched.time_left, sizeof(float)))
        << unwatched.time_left << " s left unwatched, " << watched.time_left << " s watched";
    // Watched, the camera followed the truck across the city; unwatched, nothing moved it.
    EXPECT_GT(glm::length(watched.camera_end - watched.camera_start), 50.0f);
    EXPECT_EQ(unwatched.camera_end, unwatched.camera_start);
}

}  // namespace
}  // namespace rv
