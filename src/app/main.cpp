// roadvane: the game. With no flags it opens a window; --headless runs frames without one; --record
// keeps a run in a replay file and --replay plays one back, either way; --script plays an automation
// script (exit 0 / 1 / 2); --screenshot and --benchmark render without a player. main parses the flags,
// plan_run turns them into one plan of the run (refusing what does not go together), run_plan runs it.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <algorithm>
#include <charconv>

#include "app/frame_step.hpp"
#include "app/harness.hpp"
#include "app/level_jump.hpp"
#include "app/monkey.hpp"
#include "app/player_truck.hpp"
#include "replay/replay_file.hpp"
#include "app/replay_run.hpp"
#include "app/run_flags.hpp"
#include "app/runtime.hpp"
#include "app/window_app.hpp"
#include "city/city_scene.hpp"
#include "engine/data_dir.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/render/city_light.hpp"
#include "engine/scene_loader.hpp"
#include "services/scenes.hpp"
#include "engine/log.hpp"
#include "services/game_config.hpp"
#include "traffic/traffic_run.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace {

using rv::Flags;
using rv::conflict;

struct HeadlessRun {
    long frames = -1;
    std::optional<std::filesystem::path> record;  // written when the run ends
    std::optional<rv::Replay> replay;             // played on the player truck, then the run ends
    std::optional<rv::LevelJump> jump;            // --level: straight into that level
    std::string traffic = "off";                  // --traffic (a replay: its file's)
};

volatile std::sig_atomic_t stop_signal = 0;
void on_stop_signal(int sig) { stop_signal = sig; }

// The file --record will write, made now: a run must not learn only at its end, after all its
// frames, that its recording has nowhere to go. An existing file is left as it is until then.
std::string claim_record_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return "it is not a regular file";
    // The recording is written beside it under a temporary name and renamed over it.
    const std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    if (::access(dir.c_str(), W_OK) != 0) return std::string("its folder cannot be written: ") + std::strerror(errno);
    return {};
}

int run_headless(const std::filesystem::path& data_dir, const std::filesystem::path& assets,
                 const HeadlessRun& run) {
    rv::RuntimeOptions ro;
    ro.data_dir = data_dir;
    ro.assets_dir = assets;
    ro.baked_dir = rv::find_baked_dir(assets);
    ro.headless = true;
    if (run.replay)
        for (const rv::ReplaySeed& s : run.replay->seeds)
            if (s.name == "ads") ro.ads_seed = std::uint32_t(s.value);
    ro.traffic = run.traffic;
    if (run.replay) {
        const rv::traffic::TrafficRun t = rv::traffic::traffic_of_replay(*run.replay);
        ro.traffic = t.density;
        ro.traffic_seed = t.seed;
    }
    // Nothing here ever draws: the city is built without its drawn meshes.
    rv::city::set_city_drawn(false);
    rv::Runtime rt(ro);
    if (!rt.boot()) return 2;
    rv::Engine& e = rt.engine();
    // No window draws these frames and no script reads them.
    e.set_watched(false);
    rv::Replay recorded;
    rv::RunDriverOptions d;
    d.frames = run.frames;
    d.jump = run.jump;
    d.replay = run.replay ? &*run.replay : nullptr;
    d.record = run.record ? &recorded : nullptr;
    // A level run without a frame count is over once its outcome is out (a bot's run).
    d.stop_at_outcome = !run.replay && run.frames < 0;
    rv::RunDriver driver(std::move(d));
    // An interrupted run still ends as a run ends: its report, and its recording written.
    struct sigaction stop {}, old_int {}, old_term {};
    stop.sa_handler = on_stop_signal;
    ::sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, &old_int);
    ::sigaction(SIGTERM, &stop, &old_term);
    float dt = ro.frame_time;
    while (!e.quit_requested() && !stop_signal && rv::step_frame(e, dt, &driver)) dt = ro.frame_time;
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    if (stop_signal)
        std::fprintf(stderr, "roadvane: stopped by signal %d after %ld frames\n", int(stop_signal), driver.frames_run());
    const int status = driver.finish(e, run.record);
    return stop_signal && status == 0 ? 128 + int(stop_signal) : status;
}

// What the build bakes from the assets, so that a player's first start loads as fast as the next:
// every scene of the build list is read as a level load reads it, which bakes its navigation mesh,
// its city's light and the built city itself into out/navcache, out/lightcache and out/citycache.
int bake_assets(const std::filesystem::path& out, const std::filesystem::path& assets) {
    std::string err;
    if (!rv::ensure_dir(out, &err)) {
        std::fprintf(stderr, "roadvane: --bake-into: %s cannot be used: %s\n", out.c_str(), err.c_str());
        return 2;
    }
    rv::CityLightBaking baking;
    baking.enabled = true;
    baking.cache_dir = out / "lightcache";
    rv::set_city_light_baking(baking);
    rv::city::set_city_cache({.cache_dir = out / "citycache"});
    rv::RuntimeOptions ro;
    ro.data_dir = out;
    ro.assets_dir = assets;
    rv::Runtime rt(ro);
    rv::Engine& e = rt.engine();
    const auto& list = rv::scenes::build_list();
    int status = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto data = rv::load_scene_file(assets / "scenes" / (list[i] + ".json"), list[i], int(i));
        if (!data) {
            status = 2;
            continue;
        }
        if (e.scene_preparer) e.scene_preparer(*data);
        // The people's walkways too, which a level bakes only when it has people.
        if (auto* nav = dynamic_cast<rv::SceneNavigation*>(e.services().navigation)) nav->prepare_walkways(*data);
    }
    return status;
}

// --levels: the autopilot plays each listed level in this process, each from a fresh start (one
// fresh game per level); what one level built (the city, its collision trees) serves the next.
int run_levels(const Flags& f, const std::string& text) {
    std::vector<int> levels;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        int l = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), l);
        if (ec != std::errc() || end != item.data() + item.size() || l < 1 || l > 9) {
            std::fprintf(stderr, "roadvane: --levels: \"%s\" is not a list of levels 1 to 9 (such as 1,2,3)\n",
                         text.c_str());
            return 2;
        }
        levels.push_back(l);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (!f.headless || f.level || f.frames >= 0 || f.replay || f.record || f.benchmark || f.screenshot ||
        f.monkey || f.script) {
        std::fprintf(stderr, "roadvane: --levels plays a headless autopilot run per level: it takes "
                             "--headless and no --level, --frames, --replay, --record, --benchmark, --screenshot, "
                             "--monkey or --script\n");
        return 2;
    }
    const std::filesystem::path dir =
        rv::resolve_data_dir(f.data_dir ? std::optional<std::filesystem::path>(*f.data_dir) : std::nullopt);
    std::string err;
    if (!rv::ensure_dir(dir, &err)) {
        std::fprintf(stderr, "roadvane: the data directory %s cannot be used: %s\n", dir.c_str(), err.c_str());
        return 2;
    }
    const std::filesystem::path assets = rv::find_assets_dir();
    int status = 0;
    for (int l : levels) {
        HeadlessRun run;
        run.jump.emplace(l, true);
        run.traffic = f.traffic.value_or("off");
        const int s = run_headless(dir, assets, run);
        status = std::max(status, s);
        if (s >= 128) break;  // stopped by a signal
    }
    return status;
}

enum class RunMode {
    Script,     // an automation script, headless (exit 0 / 1 / 2)
    Monkey,     // random input through the window's code
    Headless,   // frames without a window: a level's run, a recording or a headless file's replay
    Benchmark,  // the autopilot through the city, timed
    Window,     // the player's window; a window's recording replays here too (with --headless: undrawn)
};

// One run of the game, worked out from the flags before anything starts.
struct RunPlan {
    RunMode mode = RunMode::Window;
    Flags flags;
    std::filesystem::path assets, data_dir;
    std::optional<rv::LevelJump> jump;  // --level, but not the benchmark's
    std::optional<rv::Replay> replay;   // --replay, read and checked
};

// Reads and checks the --replay file: the line and false when it cannot be played.
bool read_replay(const std::string& file, std::optional<rv::Replay>* out) {
    std::string why;
    *out = rv::load_replay(file, &why);
    if (!*out) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    if ((*out)->ghost > 0) {
        std::fprintf(stderr,
                     "%s: the ghost of a level's best run (ghost %d); it starts at the level's set-up, "
                     "not at the start of the game, and does not play back as a run\n",
                     file.c_str(), (*out)->ghost);
        return false;
    }
    for (const rv::ReplaySeed& s : (*out)->seeds)
        if (s.name == "ads" && s.value > UINT32_MAX) {
            std::fprintf(stderr, "%s: seed ads %llu: the ads take a seed from 0 to 4294967295\n", file.c_str(),
                         static_cast<unsigned long long>(s.value));
            return false;
        }
    return true;
}

// The plan of the run, or the exit status when the flags or the replay file refuse it.
std::variant<RunPlan, int> plan_run(const Flags& f) {
    RunPlan plan;
    plan.flags = f;
    plan.assets = rv::find_assets_dir();
    if (f.script) {
        plan.mode = RunMode::Script;
        return plan;
    }
    plan.data_dir =
        rv::resolve_data_dir(f.data_dir ? std::optional<std::filesystem::path>(*f.data_dir) : std::nullopt);
    std::string err;
    if (!rv::ensure_dir(plan.data_dir, &err)) {
        std::fprintf(stderr, "roadvane: the data directory %s cannot be used: %s\n", plan.data_dir.c_str(),
                     err.c_str());
        return 2;
    }
    if (const char* why = conflict(f, false, false)) {
        std::fprintf(stderr, "%s\n", why);
        return 2;
    }
    if (f.level && !f.benchmark) plan.jump.emplace(*f.level, f.autopilot);
    if (f.monkey) {
        plan.mode = RunMode::Monkey;
        return plan;
    }
    if (f.replay && !read_replay(*f.replay, &plan.replay)) return 2;
    const bool window_file = plan.replay && plan.replay->window;
    if (const char* why = conflict(f, true, window_file)) {
        std::fprintf(stderr, "%s\n", why);
        return 2;
    }
    if (f.record) {
        if (std::string why = claim_record_file(*f.record); !why.empty()) {
            std::fprintf(stderr, "roadvane: --record: %s cannot be written: %s\n", f.record->c_str(), why.c_str());
            return 2;
        }
    }
    if (f.headless && !window_file)
        plan.mode = RunMode::Headless;
    else if (f.benchmark)
        plan.mode = RunMode::Benchmark;
    else
        plan.mode = RunMode::Window;
    return plan;
}

rv::WindowAppOptions window_options(const RunPlan& plan) {
    rv::WindowAppOptions wo;
    wo.data_dir = plan.data_dir;
    wo.assets_dir = plan.assets;
    if (plan.flags.fullscreen || plan.flags.windowed) wo.fullscreen = plan.flags.fullscreen;
    // The saved option fills the streets of a game a player plays; a replay has its file's traffic;
    // screenshots, counted frames, benchmarks and the monkey drive in an empty city unless told.
    const Flags& f = plan.flags;
    if (plan.replay) {
        const rv::traffic::TrafficRun t = rv::traffic::traffic_of_replay(*plan.replay);
        wo.traffic = t.density;
        wo.traffic_seed = t.seed;
    } else if (f.traffic) {
        wo.traffic = f.traffic;
    } else if (plan.mode == RunMode::Window && !f.screenshot && f.frames < 0) {
        wo.traffic = std::nullopt;
    }
    return wo;
}

int run_plan(RunPlan& plan) {
    const Flags& f = plan.flags;
    switch (plan.mode) {
        case RunMode::Script: {
            rv::ScriptOptions so;
            so.script = *f.script;
            if (f.data_dir) so.data_dir = std::filesystem::path(*f.data_dir);
            so.assets_dir = plan.assets;
            so.trace = f.trace;
            so.traffic = f.traffic.value_or("off");
            return rv::run_script(so);
        }
        case RunMode::Monkey: {
            if (f.headless) {
                // The same window code and input path, drawn on the display-less driver without sound.
                ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
                ::setenv("SDL_AUDIODRIVER", "dummy", 0);
            }
            rv::WindowAppOptions mo = window_options(plan);
            mo.hidden = f.headless;
            rv::MonkeyOptions run;
            run.seconds = *f.monkey;
            run.seed = f.seed;
            run.memory_every = f.memory_every;
            run.draw_every = f.draw_every;
            return rv::run_monkey(mo, run);
        }
        case RunMode::Headless: {
            HeadlessRun run;
            run.jump = plan.jump;
            run.frames = f.frames;
            if (f.record) run.record = std::filesystem::path(*f.record);
            run.replay = std::move(plan.replay);
            run.traffic = f.traffic.value_or("off");
            return run_headless(plan.data_dir, plan.assets, run);
        }
        case RunMode::Benchmark:
        case RunMode::Window:
            break;
    }
    // The software rasteriser's threads and the loading thread would each get a malloc arena of
    // their own, and what a load frees in one is never handed to the next: one arena for the
    // window keeps the process about 50 MB smaller, at no cost seen in its loads or frames.
    mallopt(M_ARENA_MAX, 1);
    rv::WindowAppOptions wo = window_options(plan);
    wo.graphics = f.graphics;
    std::optional<std::filesystem::path> shot;
    if (f.screenshot) shot = std::filesystem::path(*f.screenshot);
    if (plan.mode == RunMode::Benchmark) return rv::run_benchmark(wo, *f.benchmark, shot, f.level.value_or(8));
    rv::WindowRun run;
    run.frames = f.frames;
    run.screenshot = shot;
    run.jump = plan.jump;
    if (f.record) run.record = std::filesystem::path(*f.record);
    if (plan.replay) run.replay = &*plan.replay;
    // A player's first start finds the preset this machine holds 60 frames a second with.
    wo.tune_on_first_start = !plan.replay && !f.record && !f.screenshot && f.frames < 0 && !plan.jump;
    // A window's recording replayed headless: the game as the window ran it, with nothing drawn.
    wo.display = !f.headless;
    return rv::run_window(wo, run);
}

int run(const Flags& f) {
    std::variant<RunPlan, int> plan = plan_run(f);
    if (const int* status = std::get_if<int>(&plan)) return *status;
    return run_plan(std::get<RunPlan>(plan));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Roadvane: drive a truck through the city and deliver before the clock runs out."};
    app.set_version_flag("--version", std::string("roadvane ") + ROADVANE_VERSION);
    Flags f;
    app.add_option("--data-dir", f.data_dir,
                   "Where the saved progress and settings live (default: $XDG_DATA_HOME/roadvane)");
    app.add_option("--script", f.script, "Play an automation script without a window and check what happens")
        ->check(CLI::ExistingFile);
    app.add_flag("--trace", f.trace, "Print every call the game makes on an outside service");
    app.add_flag("--headless", f.headless, "Run without a window or sound");
    app.add_option("--frames", f.frames, "Stop after this many frames")->check(CLI::Range(0L, rv::kMaxRunFrames));
    app.add_option(
        "--screenshot", f.screenshot,
        "Render --frames frames (default 60) in the window and write the last one to this PNG file "
        "(with --benchmark: the benchmark's last frame)");
    app.add_option("--benchmark", f.benchmark,
                   "Let the autopilot drive a level (--level, default 8) for this many seconds and print frame times")
        ->check(CLI::Range(0.1, 3600.0));
    auto* monkey_opt =
        app.add_option("--monkey", f.monkey,
                       "Feed random clicks, keys, controller events and resizes for this many seconds of "
                       "game time and report (with --headless: on the display-less driver)")
            ->check(CLI::Range(1.0, 30.0 * 24 * 3600));
    app.add_option("--seed", f.seed, "The monkey's random seed (default 1)")->needs(monkey_opt);
    app.add_option("--memory-every", f.memory_every,
                   "The monkey samples the memory in use every this many seconds of game time (default 60)")
        ->check(CLI::Range(1.0, 24.0 * 3600))
        ->needs(monkey_opt);
    app.add_option("--draw-every", f.draw_every,
                   "The monkey draws one frame in this many; the others run the game, the input and the GUI "
                   "layout without drawing (default 1: every frame)")
        ->check(CLI::Range(1, 600))
        ->needs(monkey_opt);
    auto* level_opt =
        app.add_option("--level", f.level,
                       "Open this level, 1 to 9, as if chosen on the level grid (saved progress stays as it "
                       "is); with --benchmark: the level the autopilot drives (0: the view from high above)")
            ->check(CLI::Range(0, 9));
    std::optional<std::string> bake_into, levels;
    app.add_option("--bake-into", bake_into,
                   "Bake what the scenes need (navigation meshes, the city's light, the built city) into this "
                   "folder and exit (the build does this; the game looks there first)");
    app.add_option("--levels", levels,
                   "With --headless: the autopilot plays these levels (LIST: 1 to 9, comma separated) one after "
                   "another in this process, each from a fresh start as --level N --autopilot plays it");
    app.add_flag("--autopilot", f.autopilot, "With --level: the built-in driver drives the level (a demo)")
        ->needs(level_opt);
    app.add_option("--record", f.record,
                   "Write what the run takes from outside (the frame times, the driving controls, in a window "
                   "the input too) to this replay file (docs/replay.md)");
    app.add_option("--replay", f.replay,
                   "Play a replay file back in the window (with --headless: without one), then print where "
                   "the player truck ended")
        ->check(CLI::ExistingFile);
    app.add_option("--graphics", f.graphics,
                   "Draw this run with a graphics preset (saved option otherwise); with --benchmark: that "
                   "preset only")
        ->check(CLI::IsMember({"low", "medium", "high"}));
    app.add_option("--traffic", f.traffic,
                   "How full the city's streets are in this run: off, light or normal (the saved option "
                   "in a game played in the window; off in other runs)")
        ->check(CLI::IsMember({"off", "light", "normal"}));
    auto* fs_flag =
        app.add_flag("--fullscreen", f.fullscreen, "Open the window fullscreen (saved option otherwise)");
    app.add_flag("--windowed", f.windowed, "Open a 1280x720 window (saved option otherwise)")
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
    rv::set_trace_printing(f.trace);
    if (bake_into) return bake_assets(*bake_into, rv::find_assets_dir());
    if (levels) return run_levels(f, *levels);
    return run(f);
}
