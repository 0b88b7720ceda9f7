#pragma once
// A headless run of the game booted as `--headless --level N --autopilot` boots it, played until the
// autopilot holds the wheel of the level's truck: where the level benchmarks start their minute.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/level_jump.hpp"
#include "app/player_truck.hpp"
#include "app/runtime.hpp"
#include "engine/log.hpp"
#include "guidance/autopilot.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv::bench {

constexpr int kMinute = 3600;  // frames of 1/60 s

struct LevelRun {
    std::filesystem::path dir;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<LevelJump> jump;

    LevelRun() {
        set_log_sink([](LogLevel, std::string_view) {});
        std::string tmpl = (std::filesystem::temp_directory_path() / "rv-bench-level-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    ~LevelRun() {
        jump.reset();
        rt.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    LevelRun(const LevelRun&) = delete;
    LevelRun& operator=(const LevelRun&) = delete;

    Engine& engine() { return rt->engine(); }
    void frame() {
        jump->before_frame(rt->engine());
        rt->engine().frame();
    }
    // Boots a fresh run and plays until the autopilot holds the wheel of the level's truck.
    bool start(int level) {
        jump.reset();
        rt.reset();
        RuntimeOptions o;
        o.data_dir = dir;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        rt = std::make_unique<Runtime>(o);
        if (!rt->boot()) return false;
        // As `--headless` runs it: nothing looks at the frames.
        rt->engine().set_watched(false);
        jump = std::make_unique<LevelJump>(level, true);
        for (int i = 0; i < 3000; ++i) {
            frame();
            if (autopilot()) return true;
        }
        return false;
    }
    Autopilot* autopilot() {
        VehicleController* truck = find_player_truck(rt->engine());
        return truck ? truck->object().get_component<Autopilot>() : nullptr;
    }
};

}  // namespace rv::bench
