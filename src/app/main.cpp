// roadvane: the game. With no flags it opens a window; --headless runs frames without one; --record
// keeps a run in a replay file and --replay plays one back, either way; --script plays an automation
// script (exit 0 / 1 / 2); --screenshot and --benchmark render without a player.
#include <CLI/CLI.hpp>
#include <fcntl.h>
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
#include <vector>
#include <algorithm>
#include <charconv>

#include "app/harness.hpp"
#include "app/level_jump.hpp"
#include "app/monkey.hpp"
#include "app/player_truck.hpp"
#include "app/replay_file.hpp"
#include "app/replay_run.hpp"
#include "app/runtime.hpp"
#include "app/window_app.hpp"
#include "engine/city/city_scene.hpp"
#include "engine/data_dir.hpp"
#include "engine/render/city_light.hpp"
#include "engine/scene_loader.hpp"
#include "services/scenes.hpp"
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
    while (!e.quit_requested() && !stop_signal && driver.before_frame(e, dt)) {
        e.set_frame_time(dt);
        e.frame();
        driver.after_frame(e);
        dt = ro.frame_time;
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    if (stop_signal)
        std::fprintf(stderr, "roadvane: stopped by signal %d after %ld frames\n", int(stop_signal), driver.frames_run());
    const int status = driver.finish(e, run.record);
    return stop_signal && status == 0 ? 128 + int(stop_signal) : status;
}

// What the build bakes from the assets, so that a player's first start loads as fast as the next:
// every scene of the build list is read as a level load reads it, which bakes its navigation mesh
// and its city's light into out/navcache and out/lightcache.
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
    }
    return status;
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
    double memory_every = 60;
    int draw_every = 1;
    std::optional<std::string> record, replay;
    std::string graphics;
    app.add_option("--data-dir", data_dir,
                   "Where the saved progress and settings live (default: $XDG_DATA_HOME/roadvane)");
    app.add_option("--script", script, "Play an automation script without a window and check what happens")
        ->check(CLI::ExistingFile);
    app.add_flag("--trace", trace, "Print every call the game makes on an outside service");
    app.add_flag("--headless", headless, "Run without a window or sound");
    app.add_option("--frames", frames, "Stop after this many frames")->check(CLI::Range(0L, rv::kMaxRunFrames));
    app.add_option(
        "--screenshot", screenshot,
        "Render --frames frames (default 60) in the window and write the last one to this PNG file "
        "(with --benchmark: the benchmark's last frame)");
    app.add_option("--benchmark", benchmark,
                   "Let the autopilot drive a level (--level, default 8) for this many seconds and print frame times")
        ->check(CLI::Range(0.1, 3600.0));
    auto* monkey_opt =
        app.add_option("--monkey", monkey,
                       "Feed random clicks, keys, controller events and resizes for this many seconds of "
                       "game time and report (with --headless: on the display-less driver)")
            ->check(CLI::Range(1.0, 30.0 * 24 * 3600));
    app.add_option("--seed", seed, "The monkey's random seed (default 1)")->needs(monkey_opt);
    app.add_option("--memory-every", memory_every,
                   "The monkey samples the memory in use every this many seconds of game time (default 60)")
        ->check(CLI::Range(1.0, 24.0 * 3600))
        ->needs(monkey_opt);
    app.add_option("--draw-every", draw_every,
                   "The monkey draws one frame in this many; the others run the game, the input and the GUI "
                   "layout without drawing (default 1: every frame)")
        ->check(CLI::Range(1, 600))
        ->needs(monkey_opt);
    auto* level_opt =
        app.add_option("--level", level,
                       "Open this level, 1 to 9, as if chosen on the level grid (saved progress stays as it "
                       "is); with --benchmark: the level the autopilot drives (0: the view from high above)")
            ->check(CLI::Range(0, 9));
    std::optional<std::string> bake_into;
    app.add_option("--bake-into", bake_into,
                   "Bake what the scenes need (navigation meshes, the city's light) into this folder and exit "
                   "(the build does this; the game looks there first)");
    std::optional<std::string> levels_text;
    app.add_option("--levels", levels_text,
                   "With --headless: the autopilot plays these levels (LIST: 1 to 9, comma separated) one after "
                   "another in this process, each from a fresh start as --level N --autopilot plays it");
    app.add_flag("--autopilot", autopilot, "With --level: the built-in driver drives the level (a demo)")
        ->needs(level_opt);
    app.add_option("--record", record,
                   "Write what the run takes from outside (the frame times, the driving controls, in a window "
                   "the input too) to this replay file (docs/replay.md)");
    app.add_option("--replay", replay,
                   "Play a replay file back in the window (with --headless: without one), then print where "
                   "the player truck ended")
        ->check(CLI::ExistingFile);
    app.add_option("--graphics", graphics,
                   "Draw this run with a graphics preset (saved option otherwise); with --benchmark: that "
                   "preset only")
        ->check(CLI::IsMember({"low", "medium", "high"}));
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
    if (bake_into) return bake_assets(*bake_into, assets);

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
    std::vector<int> levels;
    if (levels_text) {
        std::string_view rest = *levels_text;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            int l = 0;
            const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), l);
            if (ec != std::errc() || end != item.data() + item.size() || l < 1 || l > 9) {
                std::fprintf(stderr, "roadvane: --levels: \"%s\" is not a list of levels 1 to 9 (such as 1,2,3)\n",
                             levels_text->c_str());
                return 2;
            }
            levels.push_back(l);
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    if (!levels.empty()) {
        if (!headless || level || frames >= 0 || replay || record || benchmark || screenshot || monkey) {
            std::fprintf(stderr, "roadvane: --levels plays a headless autopilot run per level: it takes "
                                 "--headless and no --level, --frames, --replay, --record, --benchmark, --screenshot "
                                 "or --monkey\n");
            return 2;
        }
        // One process, one fresh game per level: the city built once serves them all.
        int status = 0;
        for (int l : levels) {
            HeadlessRun run;
            run.jump.emplace(l, true);
            status = std::max(status, run_headless(dir, assets, run));
        }
        return status;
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
        rv::MonkeyOptions run;
        run.seconds = *monkey;
        run.seed = seed;
        run.memory_every = memory_every;
        run.draw_every = draw_every;
        return rv::run_monkey(mo, run);
    }
    std::optional<rv::Replay> played;
    if (replay) {
        std::string why;
        played = rv::load_replay(*replay, &why);
        if (!played) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 2;
        }
        if (played->ghost > 0) {
            std::fprintf(stderr,
                         "%s: the ghost of a level's best run (ghost %d); it starts at the level's set-up, "
                         "not at the start of the game, and does not play back as a run\n",
                         replay->c_str(), played->ghost);
            return 2;
        }
        for (const rv::ReplaySeed& s : played->seeds)
            if (s.name == "ads" && s.value > UINT32_MAX) {
                std::fprintf(stderr, "%s: seed ads %llu: the ads take a seed from 0 to 4294967295\n",
                             replay->c_str(), static_cast<unsigned long long>(s.value));
                return 2;
            }
    }
    const bool window_file = played && played->window;
    if (record && played && (window_file || !headless)) {
        std::fprintf(stderr, "roadvane: --record with --replay records a headless run's replay only (--headless)\n");
        return 2;
    }
    if (record && autopilot && !(headless && !window_file)) {
        // The replay of a window's run gives the game the player's input; the autopilot's driving is
        // kept as controls by a headless recording.
        std::fprintf(stderr, "roadvane: --record: a run with --autopilot is recorded with --headless\n");
        return 2;
    }
    if (record) {
        if (std::string why = claim_record_file(*record); !why.empty()) {
            std::fprintf(stderr, "roadvane: --record: %s cannot be written: %s\n", record->c_str(), why.c_str());
            return 2;
        }
    }
    if (headless && !window_file) {
        HeadlessRun run;
        run.jump = jump;
        run.frames = frames;
        if (record) run.record = std::filesystem::path(*record);
        run.replay = std::move(played);
        return run_headless(dir, assets, run);
    }
    rv::WindowAppOptions wo;
    wo.data_dir = dir;
    wo.assets_dir = assets;
    wo.graphics = graphics;
    if (fullscreen || windowed) wo.fullscreen = fullscreen;
    std::optional<std::filesystem::path> shot;
    if (screenshot) shot = std::filesystem::path(*screenshot);
    if (benchmark) return rv::run_benchmark(wo, *benchmark, shot, level.value_or(8));
    rv::WindowRun run;
    run.frames = frames;
    run.screenshot = shot;
    run.jump = jump;
    if (record) run.record = std::filesystem::path(*record);
    if (played) run.replay = &*played;
    // A player's first start finds the preset this machine holds 60 frames a second with.
    wo.tune_on_first_start = !played && !record && !screenshot && frames < 0 && !jump;
    // A window's recording replayed headless: the game as the window ran it, with nothing drawn.
    wo.display = !headless;
    return rv::run_window(wo, run);
}
