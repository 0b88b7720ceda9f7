#include "app/window_app.hpp"

#include "app/frame_step.hpp"
#include "app/game_window_layers.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/replay_run.hpp"
#include "engine/input/player_input.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/log.hpp"
#include "engine/platform/desktop_platform.hpp"
#include "engine/reflect.hpp"
#include "engine/time.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_renderer.hpp"
#include "city/city_drive.hpp"
#include "city/city_scene.hpp"
#include "engine/render/window.hpp"
#include "frontend/options_screen.hpp"
#include "services/options_store.hpp"
#include "engine/ui/ui_painter.hpp"
#include "engine/ui/ui_renderer.hpp"
#include "engine/ui/window_layer.hpp"
#include "vehicle/game_actions.hpp"
#include "services/scenes.hpp"
#include "engine/scene_loader.hpp"

namespace rv {

namespace {

// How long one frame may spend uploading a loading scene's meshes: a menu frame stays well under
// 33 ms while the city's 40 MB of buffers go up over a handful of frames.
constexpr double kUploadSliceSeconds = 0.008;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// CPU seconds this thread, and the whole process, have used: on a machine shared with other work the
// wall-clock figures move with its load, these much less.
double thread_cpu_seconds() {
    timespec t{};
    return clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) * 1e-9 : 0;
}
double process_cpu_seconds() {
    timespec t{};
    return clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) * 1e-9 : 0;
}

// Seconds since the kernel started this process, so start-up figures include loading the program and
// its libraries (the record has clock-tick resolution, 10 ms, and rounds towards a longer age).
// Negative when /proc cannot tell.
double process_age_seconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');  // the command name may hold spaces and brackets
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    // After the name: state is field 3; the start time (ticks since boot) is field 22.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i < 22) continue;
        timespec boot{};
        const long ticks = sysconf(_SC_CLK_TCK);
        if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ticks <= 0) return -1;
        const double started = std::stod(field) / double(ticks);
        return double(boot.tv_sec) + double(boot.tv_nsec) * 1e-9 - started;
    }
    return -1;
}

double peak_rss_megabytes() {
    rusage u{};
    return getrusage(RUSAGE_SELF, &u) == 0 ? double(u.ru_maxrss) / 1024.0 : -1;
}

// The keys the text field and the UI understand, by the names the painter uses.
constexpr std::pair<Key, const char*> kUiKeys[] = {
    {Key::Backspace, "backspace"},
    {Key::Delete, "delete"},
    {Key::Left, "left"},
    {Key::Right, "right"},
    {Key::Up, "up"},
    {Key::Down, "down"},
    {Key::Home, "home"},
    {Key::End, "end"},
    {Key::Enter, "return"},
    {Key::Tab, "tab"},
    {Key::Escape, "escape"},
    {Key::A, "a"},
    {Key::C, "c"},
    {Key::V, "v"},
    {Key::X, "x"},
    {Key::Z, "z"},
};

// A picture's folder is made if missing; writing the file then reports what went wrong.
void make_parent_dirs(const std::filesystem::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
}

// Sprites are pictures in assets/textures, loaded on first use and kept by name.
void use_sprites(UiRenderer& ui, Renderer& renderer, const std::filesystem::path& assets_dir,
                 std::map<std::string, std::uint32_t>& cache) {
    ui.set_sprite_resolver([&renderer, assets_dir, &cache](const std::string& name) -> std::uint32_t {
        auto it = cache.find(name);
        if (it != cache.end()) return it->second;
        std::uint32_t id = 0;
        const auto file = assets_dir / "textures" / name;
        std::error_code ec;
        if (std::filesystem::exists(file, ec))
            id = renderer.load_texture(file, {.repeat = false});
        else
            log_warning("ui: no picture {} for a sprite; drawing its colour", file.string());
        cache[name] = id;
        return id;
    });
}

// The platform's toast (what the share action says it did), low over the game.
class ToastLayer : public WindowLayer {
  public:
    bool draw(UiPainter& p, Engine& e, const WindowLayerInput&) override {
        p.set_space(UiSpace::Reference);
        p.set_anchor(UiAnchor::Bottom);
        if (auto* desktop = dynamic_cast<const DesktopPlatform*>(e.services().platform))
            if (auto toast = desktop->toast()) {
                TextStyle ts{22, {1, 1, 1, 1}, HAlign::Center, VAlign::Middle, false, false, false};
                const float w = std::min(900.0f, p.measure_text(*toast, ts).x + 60);
                const Rect r{640 - w * 0.5f, 620, w, 52};
                p.fill_rect(r, {0.06f, 0.07f, 0.09f, 0.88f}, 26);
                p.text(r, *toast, ts);
            }
        p.set_anchor(UiAnchor::Center);
        return false;
    }
};

// The window's layers: the game's, with the platform's toast where the game puts it.
std::vector<std::unique_ptr<WindowLayer>> make_layers() { return game_window_layers(std::make_unique<ToastLayer>()); }

// The covering screen one of the layers shows, by its name; "" for none.
std::string covering_of(const std::vector<std::unique_ptr<WindowLayer>>& layers, Engine& e) {
    for (const auto& l : layers)
        if (std::string c = l->covering(e); !c.empty()) return c;
    return {};
}

// Draws every layer over the UI; true when one's covering screen was asked to close.
bool draw_layers(const std::vector<std::unique_ptr<WindowLayer>>& layers, UiPainter& p, Engine& e,
                 WindowLayerInput in) {
    in.covered = !covering_of(layers, e).empty();
    bool close = false;
    for (const auto& l : layers)
        if (l->draw(p, e, in)) close = true;
    return close;
}

}  // namespace

std::unique_ptr<WindowApp> WindowApp::create(const WindowAppOptions& o, std::string* reason) {
    // The game's actions come before the options store reads the player's bindings.
    actions::register_game_actions();
    std::unique_ptr<WindowApp> app(new WindowApp());
    app->options_ = o;
    app->created_at_ = now_seconds();
    // Baking the fonts is plain CPU work: it runs beside the window and GL start-up.
    UiPainter::prepare_fonts({});
    app->options_store_ = std::make_unique<OptionsStore>();
    OptionsStore& store = *app->options_store_;
    store.load(o.data_dir);
    GameOptions saved = store.options();
    app->fullscreen_ = o.fullscreen.value_or(saved.fullscreen);
    app->render_scale_ = saved.render_scale;

    WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    wo.fullscreen = app->fullscreen_;
    wo.hidden = o.hidden;
    wo.vsync = !o.fixed_frame_time;
    WindowApp* self = app.get();
    app->driver_ = o.driver;
    const Replay* replay = o.driver ? o.driver->replay() : nullptr;
    if (replay && replay->window) {
        app->replay_size_ = *replay->window;
        wo.width = replay->window->width;
        wo.height = replay->window->height;
    }
    UiPainterOptions po;
    po.gpu = o.display;
    if (o.display) {
        app->window_ = Window::open(wo, reason);
        if (!app->window_) return nullptr;
        app->renderer_ = Renderer::create({}, reason);
        if (!app->renderer_) return nullptr;
    }
    app->painter_ = UiPainter::create(po, reason);
    if (!app->painter_) return nullptr;
    app->ui_ = std::make_unique<UiRenderer>(*app->painter_);
    if (Renderer* r = app->renderer_.get()) {
        app->painter_->set_texture_resolver([r](std::uint32_t t) { return r->native_texture(t); });
        use_sprites(*app->ui_, *r, o.assets_dir, app->sprites_);
        app->scene_ = std::make_unique<SceneRenderer>(*r, o.assets_dir);
        // The window's only scene renderer (the tuning draws through it too): the city's vertices
        // need not stay on the CPU once it has them uploaded.
        app->scene_->set_releases_uploaded_meshes(true);
        app->scene_->set_cache_dir(o.data_dir.empty() ? std::filesystem::path() : o.data_dir / "cache");
    }
    app->ui_->load_skins(o.assets_dir / "gui_skins.json");
    if (app->renderer_) {
        // The standing city's light is baked (or read back) on the loading thread of a run that
        // draws; the presets without it leave it unused.
        CityLightBaking baking;
        baking.enabled = true;
        baking.cache_dir = o.data_dir / "lightcache";
        city::CityCacheDirs cities;
        if (!o.data_dir.empty()) cities.cache_dir = o.data_dir / "citycache";
        if (const auto baked = find_baked_dir(o.assets_dir); !baked.empty()) {
            baking.shipped_dir = baked / "lightcache";
            cities.shipped_dir = baked / "citycache";
        }
        set_city_light_baking(baking);
        // The drawn city too is read back rather than built, from the same places.
        city::set_city_cache(std::move(cities));
        app->set_graphics_preset(preset_for_run(saved, o.graphics));
    }

    InputDevice* device = nullptr;
    if (replay || !o.display) {
        // A replay's game hears the recorded input only, never this window's.
        app->replay_input_ = std::make_unique<ReplayInput>();
        device = app->replay_input_.get();
    } else {
        app->sdl_input_ = std::make_unique<SdlInput>();
        app->sdl_input_->start_controllers();
        app->sdl_input_->set_window_size(app->window_->width(), app->window_->height());
        SdlInput* in = app->sdl_input_.get();
        app->window_->add_raw_listener([in](const void* e) { in->handle_event(e); });
        if (app->recording())
            in->on_change = [self](const InputChange& c) {
                ReplayEvent e(0, ReplayEventType::Input);
                e.input = c;
                self->record(std::move(e));
            };
        device = app->sdl_input_.get();
    }
    app->input_ = std::make_unique<PlayerInput>(*device, &store.mapping());
    app->input_->pump = [self] { self->pump_events(); };
    app->layers_ = make_layers();

    register_ui_types(type_registry());
    RuntimeOptions ro;
    ro.data_dir = o.data_dir;
    ro.assets_dir = o.assets_dir;
    ro.baked_dir = find_baked_dir(o.assets_dir);
    ro.headless = o.headless_game;
    ro.options = &store;
    ro.sound = o.display;
    ro.start_processes = !replay;
    ro.traffic = o.traffic;
    ro.traffic_seed = o.traffic_seed;
    if (replay)
        for (const ReplaySeed& s : replay->seeds)
            if (s.name == "ads") ro.ads_seed = std::uint32_t(s.value);
    app->runtime_ = std::make_unique<Runtime>(ro);
    Engine& e = app->runtime_->engine();
    // A headless run's replay keeps the headless run's input: none.
    if (!o.headless_game) e.services().input = app->input_.get();
    if (app->scene_) {
        // The loading thread also readies the scene's generated meshes for the GPU; the menu's frames
        // upload them a slice at a time (WindowApp::render), and the scene is taken in once they are
        // all up, so its first frame draws the city instead of uploading it.
        auto meshes = app->scene_->mesh_preparer();
        e.scene_preparer = [nav = std::move(e.scene_preparer), meshes = std::move(meshes)](const SceneData& d) {
            if (nav) nav(d);
            meshes(d);
        };
        // A headless run's replay takes its loads in as the headless run did, in the frame after the
        // request; its first frame then uploads what is left.
        if (!o.headless_game)
            e.async_gate = [self](bool read_done) { return read_done && !self->scene_->uploads_waiting(); };
    }
    if (app->recording()) {
        app->recorded_size_ = app->window_size();
        o.driver->recording()->window = app->recorded_size_;
        // The frame a load behind the loading bar is taken in depends on the loading thread: it is
        // noted, and the replay takes the load in at that frame, waiting for its read if need be.
        e.async_gate = [self](bool read_done) {
            const bool ready = read_done && !(self->scene_ && self->scene_->uploads_waiting());
            if (ready) self->record(ReplayEvent(0, ReplayEventType::Loaded));
            return ready;
        };
    } else if (app->replaying_window_run()) {
        e.async_gate = [self](bool) {
            self->load_checked_ = true;
            return self->driver_->frame_has(ReplayEventType::Loaded);
        };
    }
    app->render_sub_ = e.render.subscribe([self] { self->render(); });
    if (AudioService* a = e.services().audio) a->set_master_volume(saved.master_volume);
    for (const auto& l : app->layers_) l->options_changed(e);
    app->options_sub_ = store.options_changed.subscribe([self](const GameOptions&) { self->apply_options(); });
    // The options screen's button: measured after the frame that asked, outside the game's own frame.
    if (app->renderer_) store.request_tuning = [self] { self->tune_requested_ = true; };
    if (app->renderer_ && o.tune_on_first_start && saved.graphics.empty() && o.graphics.empty()) {
        const TuningResult r = app->tune_graphics(false);
        store.tuning_message = r.message;
        log_info("{}", r.message);
    }
    return app;
}

WindowApp::~WindowApp() {
    options_sub_.reset();
    if (options_store_) options_store_->request_tuning = nullptr;
    // Later runs in this process (tests, a headless replay) draw nothing and bake no light.
    if (renderer_) {
        set_city_light_baking({});
        city::set_city_cache({});
    }
    // The game goes first: its components may still talk to the services below on the way out.
    runtime_.reset();
    // The city's drawn vertices left with this renderer's buffers: a later window in this process
    // builds the city again rather than finding its meshes gone.
    if (scene_ && scene_->released_meshes()) city::forget_built_cities();
    scene_.reset();
    ui_.reset();
    painter_.reset();
    renderer_.reset();
    input_.reset();
    sdl_input_.reset();
    window_.reset();
}

bool WindowApp::quit() const {
    return runtime_->engine().quit_requested();
}

const FrameStats& WindowApp::stats() const {
    return renderer_->stats();
}

std::string WindowApp::screenshot(const std::filesystem::path& file) const {
    if (!renderer_) return file.string() + ": nothing is drawn in a run without a display";
    if (!renderer_->drawing_to_window()) return write_current_frame(file);
    // The window's buffers have been swapped since: only a copy taken before can be written.
    if (kept_frame_.empty())
        return fmt::format("{}: the last frame went to the window and no copy was kept", file.string());
    make_parent_dirs(file);
    return write_png(file, kept_frame_);
}

std::string WindowApp::write_current_frame(const std::filesystem::path& file) const {
    make_parent_dirs(file);
    return renderer_->screenshot(file);
}

bool WindowApp::recording() const {
    return driver_ && driver_->recorder() && !driver_->replaying() && !options_.headless_game;
}

bool WindowApp::replaying_window_run() const {
    return driver_ && driver_->replaying() && driver_->replay()->window;
}

ReplayWindowSize WindowApp::window_size() const {
    if (replaying_window_run()) return replay_size_;
    if (!window_) return {1280, 720, 1280, 720};
    return {window_->width(), window_->height(), window_->drawable_width(), window_->drawable_height()};
}

void WindowApp::record(ReplayEvent e) {
    if (ReplayRecorder* r = driver_ ? driver_->recorder() : nullptr) r->event(std::move(e));
}

void WindowApp::pump_events() {
    const bool replay = driver_ && driver_->replaying();
    if (window_) {
        for (const WindowEvent& ev : window_->poll_events()) {
            if (ev.type == WindowEvent::Type::Quit) {
                runtime_->engine().request_quit();
                continue;
            }
            if (replay) continue;  // the file's input reaches the game, not this window's
            switch (ev.type) {
                case WindowEvent::Type::Resized:
                    sdl_input_->set_window_size(window_->width(), window_->height());
                    break;
                case WindowEvent::Type::FocusLost:
                case WindowEvent::Type::FocusGained: {
                    const bool lost = ev.type == WindowEvent::Type::FocusLost;
                    // Minimising also takes the focus: one loss, however many ways it was told.
                    if (lost == focus_lost_) break;
                    focus_lost_ = lost;
                    runtime_->engine().app_focus(lost);
                    if (recording()) record(ReplayEvent(0, ReplayEventType::Focus, lost ? "lost" : "gained"));
                    break;
                }
                default:
                    break;
            }
        }
    }
    if (!replaying_window_run()) return;
    for (const ReplayEvent* ev : driver_->frame_events()) {
        switch (ev->type) {
            case ReplayEventType::Input:
                replay_input_->apply(ev->input);
                break;
            case ReplayEventType::Window:
                replay_size_ = ev->window;
                if (window_) window_->set_size(ev->window.width, ev->window.height);
                break;
            case ReplayEventType::Focus:
                runtime_->engine().app_focus(ev->detail == "lost");
                break;
            default:
                break;
        }
    }
}

void WindowApp::apply_options() {
    const GameOptions& o = options_store_->options();
    if (o.fullscreen != fullscreen_) {
        fullscreen_ = o.fullscreen;
        if (window_) window_->set_fullscreen(fullscreen_);
    }
    render_scale_ = o.render_scale;
    // --graphics holds for the whole run; otherwise a preset picked on the options screen shows at once.
    if (options_.graphics.empty()) set_graphics_preset(preset_for_run(o, {}));
    if (AudioService* a = runtime_->engine().services().audio) a->set_master_volume(o.master_volume);
    for (const auto& l : layers_) l->options_changed(runtime_->engine());
}

void WindowApp::set_graphics_preset(GraphicsPreset p) {
    preset_ = p;
    if (renderer_) renderer_->set_look(look_for(p));
}

void WindowApp::draw_tuning_progress(float fraction, const std::string& text) {
    if (!window_ || options_.hidden) return;
    const int w = std::max(window_->drawable_width(), 1), h = std::max(window_->drawable_height(), 1);
    renderer_->set_window_size(w, h);
    renderer_->begin_frame(w, h, 0);
    painter_->begin_frame(w, h, UiInput{}, 1.0f / 60.0f);
    painter_->set_space(UiSpace::Reference);
    painter_->fill_rect({-2000, -2000, 6000, 6000}, {0.08f, 0.09f, 0.12f, 1});
    painter_->text({0, 300, 1280, 50}, text,
                   {28, {1, 1, 1, 1}, HAlign::Center, VAlign::Middle, false, false, false});
    painter_->fill_rect({340, 380, 600, 24}, {0.2f, 0.22f, 0.27f, 1}, 12);
    painter_->fill_rect({340, 380, 600 * std::clamp(fraction, 0.02f, 1.0f), 24}, {0.98f, 0.72f, 0.15f, 1}, 12);
    painter_->end_frame();
    painter_->render();
    renderer_->end_frame();
    renderer_->present(w, h);
    window_->swap_buffers();
}

TuningResult WindowApp::tune_graphics(bool requested) {
    const double seconds_per_preset = options_.tuning_seconds;
    TuningResult result;
    if (!renderer_) return result;
    Engine* game = Engine::current();
    const Time clock = game_time();
    const GraphicsPreset before = preset_;
    {
        // A level of its own: the city with a truck on level 8's route under the driving camera,
        // in a short-lived engine that the game's scenes never see.
        EngineOptions eo;
        eo.assets_dir = options_.assets_dir;
        Engine tuning(eo);
        SceneNavigation nav(options_.data_dir / "navcache");
        tuning.services().navigation = &nav;
        Subscription built = tuning.scene_built.subscribe([&](Scene&) { nav.rebuild(tuning); });
        draw_tuning_progress(0, "Tuning the graphics for this machine...");
        CityDrive drive = CityDrive::build(tuning, {.level = 8});
        // Through the window's own scene renderer: the city it uploads here is the one the levels
        // draw, uploaded once.
        SceneRenderer& scene = *scene_;
        const int fw = std::max(1, window_ ? window_->drawable_width() : options_.width);
        const int fh = std::max(1, window_ ? window_->drawable_height() : options_.height);
        int frame = 0, measured = 0;
        auto measure = [&](GraphicsPreset p) {
            renderer_->set_look(look_for(p));
            std::vector<double> times;
            const double until = now_seconds() + seconds_per_preset;
            for (int i = 0; (now_seconds() < until || times.size() < 20) && i < 2000; ++i) {
                const float t = float(frame++) / 60.0f;
                drive.update(t);
                const double t0 = now_seconds();
                // Off screen: the player sees the loading bar, not the frames measured.
                renderer_->set_window_size(0, 0);
                renderer_->begin_frame(fw, fh, t);
                scene.render(tuning, t);
                renderer_->end_frame();
                renderer_->finish();
                if (i >= 5) times.push_back((now_seconds() - t0) * 1000);
                if (i % 20 == 0)
                    draw_tuning_progress((float(measured) + std::min(1.0f, float(i) / 90.0f)) / 3.0f,
                                         fmt::format("Tuning the graphics for this machine: {}",
                                                     graphics_preset_name(p)));
            }
            ++measured;
            return times;
        };
        result = tune_graphics_presets(measure);
        renderer_->set_city_light(nullptr);
        tuning.shutdown();
    }
    if (game) game->make_current();
    game_time() = clock;
    if (scene_) scene_->forget_light();
    GameOptions o = options_store_->options();
    if (apply_tuning(o, result, requested))
        options_store_->set_options(o);
    set_graphics_preset(options_.graphics.empty() ? preset_for_run(options_store_->options(), {}) : before);
    return result;
}

bool WindowApp::boot() {
    if (!runtime_->boot()) return false;
    // The gameplay scene is read in the background from the start: the city it builds takes longer
    // than the boot, and a player's (or --level's) first press on the level grid should find it read.
    Engine& e = runtime_->engine();
    if (const int gameplay = e.build_index_of(scenes::kMainScene); !options_.headless_game && gameplay >= 0)
        e.prefetch_scene(gameplay);
    return true;
}

float WindowApp::next_frame_time() {
    const double now = now_seconds();
    float dt = 1.0f / 60.0f;
    // Never 0: a frame time is above 0, also as a replay file keeps it.
    if (!options_.fixed_frame_time && last_tick_ >= 0) dt = float(std::clamp(now - last_tick_, 1e-4, 0.25));
    last_tick_ = now;
    return dt;
}

bool WindowApp::step(RunDriver* driver) {
    float dt = next_frame_time();
    return step_frame(runtime_->engine(), dt, driver, [this](float t) { frame(t); });
}

void WindowApp::frame(float dt) {
    const double start = now_seconds();
    frame_started_ = start;
    Engine& e = runtime_->engine();
    // A headless run's replay keeps to what a headless run does: neither of the two below.
    if (!options_.headless_game) {
        for (const auto& l : layers_) l->before_frame(e, first_frame_s_ >= 0);
    }
    load_checked_ = false;
    e.frame(dt);
    if (replaying_window_run() && !load_checked_ && driver_->frame_has(ReplayEventType::Loaded))
        std::fprintf(stderr, "replay: frame %ld: no load to take in; the run went otherwise\n", driver_->frames_run());
    last_frame_s_ = now_seconds() - start;
    if (tune_requested_) {
        tune_requested_ = false;
        const TuningResult r = tune_graphics(true);
        options_store_->tuning_message = r.message;
        log_info("{}", r.message);
    }
    if (first_frame_s_ < 0) {
        const double age = process_age_seconds();
        first_frame_s_ = age >= 0 ? age : now_seconds() - created_at_;
    }
}

void WindowApp::render() {
    Engine& e = runtime_->engine();
    // The UI is laid out for the window's size; a replay's for the size its recording had then.
    const ReplayWindowSize size = window_size();
    if (recording() && !(size == recorded_size_)) {
        ReplayEvent resized(0, ReplayEventType::Window);
        resized.window = size;
        record(std::move(resized));
        recorded_size_ = size;
    }
    const int ww = std::max(size.width, 1), wh = std::max(size.height, 1);
    const int dw = std::max(size.drawable_width, 1), dh = std::max(size.drawable_height, 1);
    const int fw = std::max(1, int(std::lround(dw * render_scale_)));
    const int fh = std::max(1, int(std::lround(dh * render_scale_)));
    const float t = float(game_time().time);
    const bool draw =
        renderer_ && (options_.draw_every <= 1 || render_calls_++ % std::uint64_t(options_.draw_every) == 0);
    // What a loading thread made ready for the GPU goes up a slice per frame while the menu draws.
    if (scene_) scene_->upload_prepared(kUploadSliceSeconds);
    if (draw) {
        // A hidden window's own pixels are not kept by every display server: it always draws off screen.
        const int pw = options_.hidden ? 0 : window_->drawable_width();
        const int ph = options_.hidden ? 0 : window_->drawable_height();
        renderer_->set_window_size(pw, ph);
        renderer_->begin_frame(fw, fh, t);
        scene_->render(e, t);
    }

    const InputState& st = input_->state();
    UiInput ui_in;
    // The UI is laid out and drawn at the window's full size whatever the render scale: only the 3D
    // view is drawn smaller and scaled up, so menus and text stay sharp.
    ui_in.mouse = st.mouse_position() * Vec2(float(dw) / float(ww), float(dh) / float(wh));
    ui_in.mouse_down[0] = st.mouse_held(MouseButton::Left);
    ui_in.mouse_down[1] = st.mouse_held(MouseButton::Right);
    ui_in.mouse_down[2] = st.mouse_held(MouseButton::Middle);
    ui_in.wheel = st.wheel().y;
    ui_in.text = st.text();
    for (auto [key, name] : kUiKeys)
        if (st.held(key)) ui_in.keys_down.push_back(name);
    ui_in.ctrl = st.held(Key::LeftCtrl) || st.held(Key::RightCtrl);
    ui_in.shift = st.held(Key::LeftShift) || st.held(Key::RightShift);
    painter_->begin_frame(dw, dh, ui_in, unscaled_delta_time());
    ui_->draw_canvases(e);
    ui_->draw_gui_record();
    WindowLayerInput layer_in;
    layer_in.state = &st;
    layer_in.mapping = &input_->mapping();
    layer_in.drives_game = e.services().input == input_.get();
    bool close_ad = draw_layers(layers_, *painter_, e, layer_in);
    painter_->end_frame();
    if (draw) {
        renderer_->begin_overlay(dw, dh);
        painter_->render();
        renderer_->end_frame();
    }

    if (ui_->text_input_active() != text_input_) {
        text_input_ = ui_->text_input_active();
        if (window_) window_->set_text_input(text_input_);
    }
    ui_->apply();
    // Whatever closes the full-screen ad is an event of the run: a recording notes it, and a window
    // recording's replay closes the ad where the file says, at this point of that frame.
    if (replaying_window_run()) {
        close_ad = false;
        for (const ReplayEvent* ev : driver_->frame_events()) {
            if (ev->type != ReplayEventType::AdClosed) continue;
            if (ev->detail == covering_of(layers_, e))
                close_ad = true;
            else
                std::fprintf(stderr, "replay: frame %ld: no %s ad to close; the run went otherwise\n",
                             driver_->frames_run(), ev->detail.c_str());
        }
    }
    if (close_ad) {
        if (recording()) record(ReplayEvent(0, ReplayEventType::AdClosed, covering_of(layers_, e)));
        for (const auto& l : layers_) l->close_covering(e);
    }

    if (renderer_ && options_store_->mapping().pressed(actions::Screenshot, st)) {
        const auto file = next_screenshot_path();
        if (std::string err = write_current_frame(file); err.empty())
            log_info("screenshot saved to {}", file.string());
        else
            log_warning("screenshot: {}", err);
    }
    for (const auto& l : layers_) l->after_frame(e);
    if (!draw) return;
    ++frames_drawn_;
    if ((options_.keep_last_frame || keep_once_) && renderer_->drawing_to_window())
        kept_frame_ = renderer_->read_frame();
    keep_once_ = false;
    renderer_->present(window_->drawable_width(), window_->drawable_height());
    window_->swap_buffers();
    if (wait_for_gpu_) renderer_->finish();
}

std::filesystem::path WindowApp::next_screenshot_path() const {
    const auto stamp = fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(std::time(nullptr)));
    auto dir = options_.data_dir / "screenshots";
    auto file = dir / fmt::format("roadvane-{}.png", stamp);
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(file, ec) && n < 1000; ++n)
        file = dir / fmt::format("roadvane-{}-{}.png", stamp, n);
    return file;
}

std::string render_offscreen_screenshot(Engine& engine, const std::filesystem::path& assets_dir,
                                        const std::filesystem::path& file) {
    struct Offscreen {
        std::unique_ptr<Window> window;
        std::unique_ptr<Renderer> renderer;
        std::unique_ptr<UiPainter> painter;
        std::unique_ptr<UiRenderer> ui;
        std::unique_ptr<SceneRenderer> scene;
        std::vector<std::unique_ptr<WindowLayer>> layers = make_layers();
        std::map<std::string, std::uint32_t> sprites;
        std::string failure;
    };
    // Kept for the whole process on purpose: a script may take many pictures, and tearing GL down
    // in static destructors after SDL has gone would be the riskier path.
    static Offscreen* gl = [&] {
        auto* o = new Offscreen();
        WindowOptions wo;
        wo.hidden = true;
        wo.offscreen = true;
        wo.vsync = false;
        std::string why;
        o->window = Window::open(wo, &why);
        if (o->window) o->renderer = Renderer::create({}, &why);
        if (o->renderer) o->painter = UiPainter::create({}, &why);
        if (!o->painter) {
            o->failure = "no offscreen OpenGL for a screenshot: " + why;
            return o;
        }
        Renderer* r = o->renderer.get();
        o->painter->set_texture_resolver([r](std::uint32_t t) { return r->native_texture(t); });
        o->ui = std::make_unique<UiRenderer>(*o->painter);
        use_sprites(*o->ui, *o->renderer, assets_dir, o->sprites);
        o->ui->load_skins(assets_dir / "gui_skins.json");
        o->scene = std::make_unique<SceneRenderer>(*o->renderer, assets_dir);
        return o;
    }();
    if (!gl->failure.empty()) return gl->failure;
    const float t = float(game_time().time);
    gl->renderer->begin_frame(1280, 720, t);
    gl->scene->render(engine, t);
    gl->painter->begin_frame(1280, 720, UiInput{}, 1.0f / 60.0f);
    gl->ui->draw_canvases(engine);
    gl->ui->draw_gui_record();
    draw_layers(gl->layers, *gl->painter, engine, {});  // the picture only: no button reacts
    gl->painter->end_frame();
    gl->painter->render();
    gl->renderer->end_frame();
    make_parent_dirs(file);
    return gl->renderer->screenshot(file);
}

namespace {

// The exit status of a command-line run that ends with a picture.
int save_screenshot(const WindowApp& app, const std::filesystem::path& file) {
    if (std::string err = app.screenshot(file); !err.empty()) {
        std::fprintf(stderr, "roadvane: screenshot: %s\n", err.c_str());
        return 1;
    }
    log_info("screenshot saved to {}", file.string());
    return 0;
}

}  // namespace

int run_window(const WindowAppOptions& o, const WindowRun& run) {
    std::string why;
    WindowAppOptions wo = o;
    if (run.screenshot) wo.fixed_frame_time = wo.keep_last_frame = true;
    long frames = run.frames;
    if (run.screenshot && frames < 0) frames = 60;
    Replay recorded;
    RunDriverOptions d;
    d.frames = frames;
    d.jump = run.jump;
    d.replay = run.replay;
    d.record = run.record ? &recorded : nullptr;
    RunDriver driver(std::move(d));
    if (run.replay) {
        wo.fixed_frame_time = true;  // the file's frame times, as fast as they draw
        wo.headless_game = !run.replay->window;
    }
    if (run.replay || run.record) wo.driver = &driver;
    auto app = WindowApp::create(wo, &why);
    if (!app) {
        std::fprintf(stderr, "roadvane: %s\n", why.c_str());
        return 2;
    }
    if (!app->boot()) return 2;
    Engine& e = app->engine();
    // A replay a player watches keeps the recorded pace; one drawn off screen runs as fast as it draws.
    const bool paced = run.replay && wo.display && !wo.hidden && !app->window().offscreen();
    while (!app->quit()) {
        float dt = app->next_frame_time();
        const auto started = std::chrono::steady_clock::now();
        if (!step_frame(e, dt, &driver, [&](float t) { app->frame(t); })) break;
        if (paced) std::this_thread::sleep_until(started + std::chrono::duration<double>(dt));
    }
    int status = driver.finish(e, run.record);
    if (run.screenshot && status == 0) status = save_screenshot(*app, *run.screenshot);
    return status;
}

int run_benchmark(const WindowAppOptions& o, double seconds, const std::optional<std::filesystem::path>& shot,
                  int level) {
    std::string why;
    WindowAppOptions wo = o;
    wo.fixed_frame_time = true;
    auto app = WindowApp::create(wo, &why);
    if (!app) {
        std::fprintf(stderr, "roadvane: %s\n", why.c_str());
        return 2;
    }
    // Frames end with the picture finished, so the start-up figure is the first menu really drawn.
    app->set_wait_for_gpu(true);
    if (!app->boot()) return 2;
    double menu_drawn_s = -1;
    for (int i = 0; i < 600 && !app->quit(); ++i) {
        app->step();
        const Scene* s = app->engine().active_scene();
        if (s && s->name() == scenes::kMainMenu) {
            const double age = process_age_seconds();
            menu_drawn_s = i == 0 ? app->first_frame_seconds() : age;
            break;
        }
    }
    // A level is played as `--level N --autopilot` plays it: from the menu into the level, the
    // instructions closed, the autopilot at the wheel under the game's own camera; the timing starts
    // once it drives. Level 0 is the city from high above, the camera circling with nothing culled.
    std::optional<CityDrive> city;
    if (level == 0) {
        city = CityDrive::build(app->engine(), {.level = 0});
        if (!city->ok()) {
            std::fprintf(stderr, "roadvane: the city could not be built (the lines above say why)\n");
            return 2;
        }
    } else {
        // The menu is taken in at the end of the frame above: a player presses on a menu already
        // drawn, so the menu's first frame comes before the press.
        if (!app->quit()) app->step();
        LevelJump jump(level, true);
        const double give_up = now_seconds() + 300;
        // The level's load as a player meets it: from the grid's press to the end of the first frame
        // drawn of the level, and the longest frame the menu took meanwhile.
        double asked_at = -1, load_ms = -1, longest_ms = 0, main_cpu = 0, process_cpu = 0;
        while (!jump.driving() && !app->quit() && now_seconds() < give_up) {
            const bool was_loading = jump.loading();
            const double frame_start = now_seconds();
            jump.before_frame(app->engine());
            if (!was_loading && jump.loading()) {
                asked_at = frame_start;
                main_cpu = thread_cpu_seconds();
                process_cpu = process_cpu_seconds();
            }
            const bool first_level_frame = asked_at >= 0 && load_ms < 0 && jump.in_level();
            app->step();
            if (asked_at >= 0 && load_ms < 0) {
                longest_ms = std::max(longest_ms, (now_seconds() - frame_start) * 1000);
                if (first_level_frame) {
                    load_ms = (now_seconds() - asked_at) * 1000;
                    main_cpu = thread_cpu_seconds() - main_cpu;
                    process_cpu = process_cpu_seconds() - process_cpu;
                }
            }
        }
        if (load_ms >= 0) {
            std::printf("level load: %.0f ms, longest frame while loading: %.0f ms\n", load_ms, longest_ms);
            // What the load cost in CPU from the press on (the read started at boot is partly before it).
            std::printf("level load CPU: main thread %.0f ms, whole process %.0f ms\n", main_cpu * 1000,
                        process_cpu * 1000);
        }
        if (!jump.driving()) {
            std::fprintf(stderr, "roadvane: level %d never started for the autopilot (the lines above say why)\n",
                         level);
            return 2;
        }
    }
    std::vector<double> times;
    int64_t triangles_max = 0, triangles_sum = 0, calls_sum = 0;
    // Each preset plays the same stretch: the presets take turns in short blocks of frames, so all
    // of them see the same streets and the same moments of a shared machine.
    std::vector<GraphicsPreset> presets;
    if (auto one = parse_graphics_preset(o.graphics))
        presets.push_back(*one);
    else
        presets.assign(std::begin(kGraphicsPresets), std::end(kGraphicsPresets));
    std::vector<std::vector<double>> by_preset(presets.size());
    constexpr int kBlockFrames = 24;
    const double start = now_seconds();
    int i = 0;
    // A busy machine can spend the whole period on the warm-up frames: a few timed frames always run.
    constexpr int kWarmUpFrames = 5, kMinTimedFrames = 20;
    const double total_seconds = seconds * double(presets.size());
    const int min_frames = (kWarmUpFrames + kMinTimedFrames) * int(presets.size()) +
                           kBlockFrames * int(presets.size());
    std::size_t current = presets.size();
    for (; (now_seconds() - start < total_seconds || i < min_frames) && !app->quit(); ++i) {
        const std::size_t which = std::size_t(i / kBlockFrames) % presets.size();
        if (which != current) {
            current = which;
            app->set_graphics_preset(presets[which]);
        }
        if (city) city->update(float(i) / 60.0f);
        app->step();
        // The first frames build meshes and warm the driver up; a preset's first block compiles its
        // shaders and bakes or reads the city's light.
        if (i < kWarmUpFrames || i < kBlockFrames * int(presets.size())) continue;
        if (i % kBlockFrames < 2) continue;  // the frame a preset came in on changed the look
        by_preset[which].push_back(app->last_frame_seconds() * 1000);
        times.push_back(app->last_frame_seconds() * 1000);
        triangles_max = std::max(triangles_max, app->stats().triangles);
        triangles_sum += app->stats().triangles;
        calls_sum += app->stats().draw_calls;
    }
    if (times.empty()) {
        std::fprintf(stderr, "roadvane: the benchmark ran no frame\n");
        return 1;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5))];
    };
    std::printf("benchmark: %zu frames at %dx%d on %s (%s)\n", times.size(), app->renderer().frame_width(),
                app->renderer().frame_height(), app->renderer().gpu_name().c_str(),
                app->window().video_driver().c_str());
    std::printf("frame time: median %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99), sorted.back());
    for (std::size_t k = 0; k < presets.size(); ++k) {
        std::vector<double> v = by_preset[k];
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        auto q = [&](double p) { return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))]; };
        std::printf("preset %s: median %.2f ms, p99 %.2f ms\n", graphics_preset_name(presets[k]), q(0.5), q(0.99));
    }
    std::printf("triangles drawn: mean %lld, max %lld per frame; draw calls: mean %lld\n",
                (long long)(triangles_sum / int64_t(times.size())), (long long)triangles_max,
                (long long)(calls_sum / int64_t(times.size())));
    if (menu_drawn_s >= 0)
        std::printf("main menu first drawn %.0f ms after the process started\n", menu_drawn_s * 1000);
    else
        std::printf("main menu never shown; first frame drawn %.0f ms after the process started\n",
                    app->first_frame_seconds() * 1000);
    std::printf("peak RSS %.0f MB\n", peak_rss_megabytes());
    if (shot) {
        // One more frame of the drive, outside the timings, is the picture.
        if (city) city->update(float(i) / 60.0f);
        app->keep_next_frame();
        app->step();
        return save_screenshot(*app, *shot);
    }
    return 0;
}

}  // namespace rv
