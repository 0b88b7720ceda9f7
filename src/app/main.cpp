// roadvane: the game. With no flags it opens a window; --headless runs frames without one (--record
// keeps them in a replay file, --replay plays one back); --script plays an automation script (exit
// 0 / 1 / 2); --screenshot and --benchmark render without a player.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/harness.hpp"
#include "app/level_jump.hpp"
#include "app/monkey.hpp"
#include "app/player_truck.hpp"
#include "app/replay_file.hpp"
#include "app/replay_run.hpp"
#include "app/runtime.hpp"
#include "app/window_app.hpp"
#include "engine/data_dir.hpp"
#include "engine/log.hpp"
#include "services/game_config.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace {

struct HeadlessRun {
    long frames = -1;
    std::optional<std::filesystem::path> record;  // written when the run ends
    std::optional<rv::Replay> replay;             // played on the player truck, then the run ends
    std::optional<rv::LevelJump> jump;            // --level: straight into that level
};

int run_headless(const std::filesystem::path& data_dir, const std::filesystem::path& assets,
                 const HeadlessRun& run) {
    rv::RuntimeOptions ro;
    ro.data_dir = data_dir;
    ro.assets_dir = assets;
    ro.headless = true;
    if (run.replay)
        for (const rv::ReplaySeed& s : run.replay->seeds)
            if (s.name == "ads") ro.ads_seed = std::uint32_t(s.value);
    rv::Runtime rt(ro);
    if (!rt.boot()) return 2;
    rv::Engine& e = rt.engine();
    // No window draws these frames and no script reads them.
    e.set_watched(false);
    rv::Replay recorded;
    // What the run draws its randomness from, so that its replay draws the same.
    if (const rv::GameConfig* config = e.services().config)
        recorded.seeds.push_back({"ads", config->ads_simulation.seed});
    rv::ReplayRecorder recorder(recorded);
    std::optional<rv::ReplayPlayer> player;
    if (run.replay) player.emplace(*run.replay);
    std::optional<rv::LevelJump> jump = run.jump;
    // A recording of a level's run makes the jump again, without the autopilot: the file drives the
    // truck, and the pop-ups are closed in the frames the recorded run closed them.
    if (run.replay && run.replay->level > 0) jump.emplace(run.replay->level, false);
    if (jump && run.record) {
        recorded.level = jump->level();
        jump->on_ui_step = [&recorder](std::string_view step) { recorder.ui_step(std::string(step)); };
    }
    long i = 0;
    for (; (run.frames < 0 || i < run.frames) && !e.quit_requested(); ++i) {
        if (jump) {
            jump->before_frame(e);
            // A level run without a frame count is over once its outcome is out (a bot's run).
            if (jump->reported() && run.frames < 0) break;
        }
        if (player && player->done()) break;
        rv::VehicleController* truck = run.record || player ? rv::find_player_truck(e) : nullptr;
        float dt = ro.frame_time;
        if (player) {
            for (const rv::ReplayEvent* ev : player->events_due())
                if (ev->type == rv::ReplayEventType::Ui && !rv::LevelJump::press(ev->detail))
                    std::fprintf(stderr, "replay: frame %ld: nothing to press for \"ui %s\"; the run went otherwise\n",
                                 i, ev->detail.c_str());
            dt = player->before_frame(truck);
            e.set_frame_time(dt);
        }
        if (run.record) recorder.before_frame(truck, dt);
        e.frame();
    }
    if (player || run.record) {
        // %.9g reads back as the same float: a replay and its recording can be compared to the bit.
        const char* what = player ? "replay" : "recorded";
        if (rv::VehicleController* truck = rv::find_player_truck(e)) {
            const rv::Vec3 p = truck->transform().position();
            std::printf("%s: %ld frames; the player truck ends at %.9g %.9g %.9g\n", what, i, p.x, p.y, p.z);
        } else {
            std::printf("%s: %ld frames; no player truck at the end\n", what, i);
        }
    }
    if (run.record) {
        if (std::string err = rv::save_replay(recorded, *run.record); !err.empty()) {
            std::fprintf(stderr, "roadvane: the replay cannot be written: %s\n", err.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Roadvane: drive a truck through the city and deliver before the clock runs out."};
    app.set_version_flag("--version", std::string("roadvane ") + ROADVANE_VERSION);
    std::optional<std::string> data_dir;
    std::optional<std::string> script;
    bool trace = false, headless = false;
    long frames = -1;
    std::optional<std::string> screenshot;
    std::optional<double> benchmark;
    std::optional<int> level;
    bool autopilot = false;
    bool fullscreen = false, windowed = false;
    std::optional<double> monkey;
    std::uint64_t seed = 1;
    std::optional<std::string> record, replay;
    app.add_option("--data-dir", data_dir,
                   "Where the saved progress and settings live (default: $XDG_DATA_HOME/roadvane)");
    app.add_option("--script", script, "Play an automation script without a window and check what happens")
        ->check(CLI::ExistingFile);
    app.add_flag("--trace", trace, "Print every call the game makes on an outside service");
    app.add_flag("--headless", headless, "Run without a window or sound");
    app.add_option("--frames", frames, "Stop after this many frames")->check(CLI::Range(0L, 1000000000L));
    app.add_option(
        "--screenshot", screenshot,
        "Render --frames frames (default 60) in the window and write the last one to this PNG file "
        "(with --benchmark: the benchmark's last frame)");
    app.add_option("--benchmark", benchmark,
                   "Drive a truck through the city for this many seconds and print frame times")
        ->check(CLI::Range(0.1, 3600.0));
    auto* monkey_opt =
        app.add_option("--monkey", monkey,
                       "Feed random clicks, keys, controller events and resizes for this many seconds of "
                       "game time and report (with --headless: on the display-less driver)")
            ->check(CLI::Range(1.0, 30.0 * 24 * 3600));
    app.add_option("--seed", seed, "The monkey's random seed (default 1)")->needs(monkey_opt);
    auto* level_opt =
        app.add_option("--level", level,
                       "Open this level, 1 to 9, as if chosen on the level grid (saved progress stays as it "
                       "is); with --benchmark: whose route the truck drives (0: the view from high above)")
            ->check(CLI::Range(0, 9));
    app.add_flag("--autopilot", autopilot, "With --level: the built-in driver drives the level (a demo)")
        ->needs(level_opt);
    app.add_option("--record", record,
                   "With --headless: write the player truck's driving controls and the frame times to this "
                   "replay file (docs/replay.md)");
    app.add_option("--replay", replay,
                   "Play a replay file back headless on the player truck, then print where it ended")
        ->check(CLI::ExistingFile);
    auto* fs_flag =
        app.add_flag("--fullscreen", fullscreen, "Open the window fullscreen (saved option otherwise)");
    app.add_flag("--windowed", windowed, "Open a 1280x720 window (saved option otherwise)")
        ->excludes(fs_flag);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "roadvane: %s (see --help)\n", e.what());
        return 2;
    }
    rv::set_trace_printing(trace);
    std::filesystem::path assets = rv::find_assets_dir();

    if (script) {
        rv::ScriptOptions so;
        so.script = *script;
        if (data_dir) so.data_dir = std::filesystem::path(*data_dir);
        so.assets_dir = assets;
        so.trace = trace;
        return rv::run_script(so);
    }

    std::filesystem::path dir =
        rv::resolve_data_dir(data_dir ? std::optional<std::filesystem::path>(*data_dir) : std::nullopt);
    std::string err;
    if (!rv::ensure_dir(dir, &err)) {
        std::fprintf(stderr, "roadvane: the data directory %s cannot be used: %s\n", dir.c_str(),
                     err.c_str());
        return 2;
    }
    if (level && *level == 0 && !benchmark) {
        std::fprintf(stderr, "roadvane: --level: 0 is a view of the benchmark only; levels are 1 to 9\n");
        return 2;
    }
    std::optional<rv::LevelJump> jump;
    if (level && !benchmark) jump.emplace(*level, autopilot);
    if (replay && level) {
        std::fprintf(stderr, "roadvane: --replay: the file drives the run; it takes no --level or --autopilot\n");
        return 2;
    }
    if (monkey) {
        if (headless) {
            // The same window code and input path, drawn on the display-less driver without sound.
            ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
            ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        }
        rv::WindowAppOptions mo;
        mo.data_dir = dir;
        mo.assets_dir = assets;
        mo.hidden = headless;
        if (fullscreen || windowed) mo.fullscreen = fullscreen;
        return rv::run_monkey(mo, *monkey, seed);
    }
    if (headless || replay) {
        HeadlessRun run;
        run.jump = jump;
        run.frames = frames;
        if (record) run.record = std::filesystem::path(*record);
        if (replay) {
            std::string why;
            run.replay = rv::load_replay(*replay, &why);
            if (!run.replay) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 2;
            }
            if (run.replay->ghost > 0) {
                std::fprintf(stderr,
                             "%s: the ghost of a level's best run (ghost %d); it starts at the level's set-up, "
                             "not at the start of the game, and does not play back as a run\n",
                             replay->c_str(), run.replay->ghost);
                return 2;
            }
            for (const rv::ReplaySeed& s : run.replay->seeds)
                if (s.name == "ads" && s.value > UINT32_MAX) {
                    std::fprintf(stderr, "%s: seed ads %llu: the ads take a seed from 0 to 4294967295\n",
                                 replay->c_str(), static_cast<unsigned long long>(s.value));
                    return 2;
                }
        }
        return run_headless(dir, assets, run);
    }
    if (record) {
        std::fprintf(stderr, "roadvane: --record works with --headless in this build\n");
        return 2;
    }
    rv::WindowAppOptions wo;
    wo.data_dir = dir;
    wo.assets_dir = assets;
    if (fullscreen || windowed) wo.fullscreen = fullscreen;
    std::optional<std::filesystem::path> shot;
    if (screenshot) shot = std::filesystem::path(*screenshot);
    if (benchmark) return rv::run_benchmark(wo, *benchmark, shot, level.value_or(8));
    return rv::run_window(wo, frames, shot, jump);
}
