#pragma once
// The game in a window: the Runtime (the same game the headless run plays) with the real services
// behind the engine's seams: SDL window and input, OpenGL scene and UI drawing, SDL sound, the options.
// The frame loop measures real frame time; physics steps stay fixed inside the engine. Also serves
// --screenshot (render N frames, write a PNG), --benchmark (frame times of a level the autopilot
// drives), --record in a window and --replay (in a window, or a window's run without one).
#include <filesystem>
#include <map>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/graphics_tuning.hpp"
#include "app/level_jump.hpp"
#include "replay/replay_file.hpp"
#include "app/runtime.hpp"
#include "engine/event.hpp"
#include "engine/render/image.hpp"

namespace rv {

class Window;
class Renderer;
class UiPainter;
class UiRenderer;
class SceneRenderer;
class SdlInput;
class PlayerInput;
class WindowLayer;
class ReplayInput;
class RunDriver;
struct FrameStats;

struct WindowAppOptions {
    std::filesystem::path data_dir;
    std::filesystem::path assets_dir;
    std::optional<bool> fullscreen;  // the flag wins over the saved option
    bool fixed_frame_time = false;   // screenshots and benchmarks: 1/60 s frames, repeatable
    bool hidden = false;             // a real context without a visible window (tests)
    // Each frame drawn into the window is also read back before it is shown, so screenshot() can write
    // the last one after the fact (--screenshot runs). F12 needs none of this.
    bool keep_last_frame = false;
    int width = 1280, height = 720;
    // Long soaks: only one frame in this many is drawn. The others still run the game, read the input
    // and lay the GUI out (so clicks land as they would); they skip the 3D walk, the GL work and the
    // swap, which on a software rasteriser under the sanitizers is most of a frame.
    int draw_every = 1;
    // false: no window and no GL, the game run as a window runs it with nothing drawn (its input, UI
    // hit-tests and self-filling ads): a window's recording replayed headless.
    bool display = true;
    // The game as a headless run plays it (its ads, its loads, no input of its own), drawn in the
    // window: a headless recording replayed in a window.
    bool headless_game = false;
    // A run from the command line that records or replays (it outlives the app): a recording takes the
    // window's input, sizes, focus, finished loads and ad closes; a window recording's replay gives
    // the game those instead of the window's own.
    RunDriver* driver = nullptr;
    // --graphics: the preset of this run only (empty: the saved one).
    std::string graphics;
    // The first start (no preset saved yet) measures the presets and saves the pick: the game a
    // player starts does; screenshots, benchmarks, replays and tests keep to the saved or low look.
    bool tune_on_first_start = false;
    double tuning_seconds = 1.5;  // frames drawn per preset when tuning
    // How full the streets are (null: the player's option) and the seed of the traffic.
    std::optional<std::string> traffic = "off";
    std::uint64_t traffic_seed = 1;
};

class WindowApp {
  public:
    // nullptr and a one-line reason when there is no display (and offscreen was not asked for) or no
    // usable OpenGL 3.3 context.
    static std::unique_ptr<WindowApp> create(const WindowAppOptions& options, std::string* reason);
    ~WindowApp();

    Runtime& runtime() { return *runtime_; }
    OptionsStore& options() { return *options_store_; }
    Engine& engine() { return runtime_->engine(); }
    Window& window() { return *window_; }
    Renderer& renderer() { return *renderer_; }

    bool boot();
    // One frame of the game, drawn and shown.
    // One frame of the window's own time through step_frame (app/frame_step.hpp), with the run's
    // driver when there is one; false when the driver ended the run.
    bool step(RunDriver* driver = nullptr);
    void frame() { step(); }
    // The same in two steps: the real time since the last frame (1/60 s with fixed_frame_time), then
    // the frame with a time that may be another (a replay's).
    float next_frame_time();
    void frame(float dt);
    bool quit() const;
    // The last finished frame as a PNG (empty string, or the reason).
    std::string screenshot(const std::filesystem::path& file) const;
    const FrameStats& stats() const;
    // Seconds from the start of the process (as the kernel recorded it) to the end of the first frame.
    double first_frame_seconds() const { return first_frame_s_; }
    // A frame took this long (wall clock) from the start of frame() to the finished picture.
    double last_frame_seconds() const { return last_frame_s_; }
    void set_wait_for_gpu(bool on) { wait_for_gpu_ = on; }
    // The next frame is also kept for screenshot(), as keep_last_frame does for every frame.
    void keep_next_frame() { keep_once_ = true; }
    // Frames drawn and shown since the window opened (fewer than frames run with draw_every > 1).
    std::uint64_t frames_drawn() const { return frames_drawn_; }

    // Draws a few seconds of a level per preset off screen, behind a loading bar, and picks the
    // highest preset whose frames hold 60 a second. `requested`: the player asked (the options
    // screen), so the pick replaces the saved preset; otherwise only a missing one is filled in.
    TuningResult tune_graphics(bool requested);
    // The preset the frames are drawn with now.
    GraphicsPreset graphics_preset() const { return preset_; }
    void set_graphics_preset(GraphicsPreset p);

  private:
    WindowApp() = default;
    void render();
    void pump_events();
    bool recording() const;
    bool replaying_window_run() const;
    ReplayWindowSize window_size() const;  // what the UI is laid out for: the window's, or the replay's
    void record(ReplayEvent e);
    void apply_options();
    void draw_tuning_progress(float fraction, const std::string& text);
    std::filesystem::path next_screenshot_path() const;
    std::string write_current_frame(const std::filesystem::path& file) const;

    WindowAppOptions options_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<UiPainter> painter_;
    std::unique_ptr<UiRenderer> ui_;
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<SdlInput> sdl_input_;
    std::unique_ptr<ReplayInput> replay_input_;  // a replay's input, or none at all without a display
    std::unique_ptr<PlayerInput> input_;
    // What the game draws and plays beside its scenes, in order (engine/ui/window_layer.hpp).
    std::vector<std::unique_ptr<WindowLayer>> layers_;
    std::unique_ptr<OptionsStore> options_store_;  // read before the window opens; the runtime's too
    std::unique_ptr<Runtime> runtime_;
    Subscription render_sub_, options_sub_;
    std::map<std::string, std::uint32_t> sprites_;
    RunDriver* driver_ = nullptr;
    ReplayWindowSize replay_size_, recorded_size_;
    ImageRgba kept_frame_;
    float render_scale_ = 1;
    GraphicsPreset preset_ = GraphicsPreset::Low;
    bool fullscreen_ = false;
    bool text_input_ = false;
    bool focus_lost_ = false;
    bool wait_for_gpu_ = false;
    bool keep_once_ = false;
    bool tune_requested_ = false;  // the options screen asked for the graphics tuning
    bool load_checked_ = false;  // the engine asked whether to take a load in during this frame
    uint64_t render_calls_ = 0, frames_drawn_ = 0;
    double created_at_ = 0, frame_started_ = 0, last_frame_s_ = 0, first_frame_s_ = -1, last_tick_ = -1;
};

// Draws the engine's current state (3D view, retained UI, GUI record) without running a frame, on
// SDL's display-less driver, and writes it as a PNG: the harness's `screenshot FILE`. The GL context
// is made on first use and kept for the process. Empty string, or a one-line reason.
std::string render_offscreen_screenshot(Engine& engine, const std::filesystem::path& assets_dir,
                                        const std::filesystem::path& file);

struct WindowRun {
    long frames = -1;  // < 0: until quit (or, replaying, the file's end)
    std::optional<std::filesystem::path> screenshot;  // the last frame goes there
    std::optional<LevelJump> jump;                    // --level
    std::optional<std::filesystem::path> record;      // --record: the run is written there at its end
    const Replay* replay = nullptr;                   // --replay: played back, then the run ends
};
// `roadvane` with no mode flag: plays in the window until quit (frames < 0) or for N frames; with a
// screenshot file, writes the last frame there. With options.display off (a window recording
// replayed headless) nothing is drawn. Returns the exit status.
int run_window(const WindowAppOptions& options, const WindowRun& run);
// --benchmark: the autopilot drives level `level` in the game's city for `seconds` (level 0: the
// camera circles high over the city) and the frame-time figures are printed; with a screenshot file,
// the last frame is written there.
// With options.graphics empty every preset is played in turn (one line each), else that one only.
int run_benchmark(const WindowAppOptions& options, double seconds,
                  const std::optional<std::filesystem::path>& screenshot = std::nullopt, int level = 8);

}  // namespace rv
