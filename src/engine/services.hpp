#pragma once
// The seams between the engine core and the platform. Game code and engine components call these
// interfaces only; the backends (SDL, OpenGL, Bullet, Detour, the simulated ad networks) implement them,
// and the null versions here serve headless runs and tests.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.hpp"
#include "engine/navigation/crowd.hpp"

namespace rv {

class InputState;

class AudioService {
public:
    virtual ~AudioService() = default;
    virtual void play_one_shot(const std::string& clip, float volume_scale) = 0;
    // Length of a clip in seconds; a source counts as playing for that long in real time.
    virtual double clip_length(const std::string& clip) const = 0;
    // The player's truck's engine: running, its revs (0 idle .. 1 at the top of a gear) and its load
    // (0 coasting .. 1 full throttle).
    virtual void set_engine_sound(bool on, float revs01, float load01) {}
    virtual void set_master_volume(float v) {}
};

class NullAudio : public AudioService {
public:
    void play_one_shot(const std::string&, float) override {}
    double clip_length(const std::string& clip) const override;
};

enum class Action : int;  // the bindable actions (engine/input/input_mapping.hpp)

// Keyboard state by key name ("escape", "up", "a", ...) and the bindable actions, read by the game
// once per frame; the game turns actions into controls of its own.
class InputService {
public:
    virtual ~InputService() = default;
    // The frame's input step: edges of the previous frame are cleared, new events applied.
    virtual void begin_frame() {}
    virtual bool key_held(std::string_view key) const = 0;
    virtual bool key_down(std::string_view key) const = 0;  // went down in this frame
    virtual bool back_held() const { return key_held("escape"); }
    // How far the player's bindings press an action this frame, 0..1, and whether it counts as held.
    // *key_like (when asked): the strongest binding is a key or a button rather than an axis.
    virtual float action_value(Action action, bool* key_like = nullptr) const {
        if (key_like) *key_like = false;
        return 0.0f;
    }
    virtual bool action_held(Action action) const { return false; }
    // A jolt the player feels through the controllers that have motors (low and high frequency 0..1,
    // for `ms`), unless the player switched it off; nothing where no controller can.
    virtual void rumble(float low, float high, int ms) {}
    // The devices' raw state (joystick axes for calibration); null for input that has none.
    virtual const InputState* device_state() const { return nullptr; }
};

// Input that never has anything pressed: the engine's own until the runtime installs one.
class IdleInput : public InputService {
public:
    bool key_held(std::string_view) const override { return false; }
    bool key_down(std::string_view) const override { return false; }
};

class PlatformService {
public:
    virtual ~PlatformService() = default;
    virtual void open_url(const std::string& url) = 0;
    virtual void set_clipboard(const std::string& text) = 0;
    // A short note on screen for a few seconds (for example "Copied to the clipboard").
    virtual void show_toast(const std::string& text) {}
    virtual void request_quit() {}
};

class NullPlatform : public PlatformService {
public:
    void open_url(const std::string&) override {}
    void set_clipboard(const std::string& text) override { clipboard = text; }
    void show_toast(const std::string& text) override { last_toast = text; }
    std::string clipboard;
    std::string last_toast;
};

// Path finding over the scene's navigation mesh. The null version walks straight lines.
class NavigationService {
public:
    virtual ~NavigationService() = default;
    // Corner points from `from` to `to` in world coordinates; empty when no route exists.
    virtual std::vector<Vec3> find_path(Vec3 from, Vec3 to) = 0;
    virtual bool nearest_point(Vec3 p, Vec3* out) { *out = p; return true; }
    // The nearest point of the mesh within `reach` metres across the ground (and the usual height).
    virtual bool nearest_point_within(Vec3 p, float reach, Vec3* out) { return nearest_point(p, out); }
    // A crowd of up to `capacity` walkers on the scene's walkways (pavements and crossings: its
    // NavWalkway surfaces); without them, or without a mesh, one that walks straight lines.
    virtual std::unique_ptr<Crowd> make_walkway_crowd(int capacity) { return std::make_unique<NullCrowd>(capacity); }
};

class NullNavigation : public NavigationService {
public:
    std::vector<Vec3> find_path(Vec3 from, Vec3 to) override { return {from, to}; }
};

class Prefs;
class PhysicsBridge;

// The engine's services of one run, set up by the composition root (the Runtime) and reached one way:
// services().X. The engine puts its null versions in the first five; the runtime replaces them and
// fills the rest. A pointer left null means the service is not part of this build or test, and the
// code that needs it logs and skips. The game's own services are beside them (game_services().X).
struct Services {
    AudioService* audio = nullptr;
    InputService* input = nullptr;
    PlatformService* platform = nullptr;  // URL opener, clipboard, notes on screen, quit
    NavigationService* navigation = nullptr;
    Prefs* prefs = nullptr;  // the persistent key-value store of the player's progress
    PhysicsBridge* physics = nullptr;  // the simulated world of the scene objects
};

}  // namespace rv
