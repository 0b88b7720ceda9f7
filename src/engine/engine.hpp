#pragma once
// The runtime: scenes, the frame loop, the lifecycle of components, deferred destruction, routines,
// time and the services. One Engine runs at a time; game code reaches it through the free functions
// below. The frame order is written down in docs/frame-order.md.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/gui.hpp"
#include "engine/routine.hpp"
#include "engine/scene.hpp"
#include "engine/services.hpp"
#include "engine/time.hpp"

namespace rv {

class Prefs;
class Collider;
struct SceneData;

// The running asynchronous load of a scene: progress 0..1 and done once the scene is active.
class AsyncLoad {
public:
    float progress() const { return progress_.load(); }
    bool is_done() const { return done_; }
    // The scene could not be read or built: the load is over and will never be done.
    bool failed() const { return failed_; }

private:
    friend class Engine;
    std::atomic<float> progress_{0};
    bool done_ = false;
    bool failed_ = false;
    int index_ = -1;
    uint64_t requested_frame_ = 0;
    std::future<std::shared_ptr<SceneData>> future_;
};

struct EngineOptions {
    std::filesystem::path assets_dir;  // holds scenes/
    std::vector<std::string> build_list{"Boot", "MainMenu", "MainScene"};
    bool headless = true;       // fixed frame time, async loads activate on a fixed frame
    float frame_time = 1.0f / 60.0f;
    // Something looks at the frames: a window draws them, or a script or test reads what is only
    // drawn (the chase camera, the visual wheels, the minimap's shapes, the HUD's readouts). A headless
    // run without a script clears it, and the work that only feeds drawing is left out: nothing the
    // game's logic reads depends on it, so such a run plays to the bit as a watched one does.
    bool watched = true;
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    // The engine that engine() and services() answer with becomes this one again (after a short-lived
    // second engine, such as the graphics tuning's, has come and gone).
    void make_current();
    static Engine* current();

    const EngineOptions& options() const { return options_; }
    Services& services() { return services_; }
    // What a layer above the engine keeps for one run (the game's own services): one T per engine,
    // value-initialised on first use and gone with the engine, so a new run starts without the last
    // one's. A lookup is an index into a vector.
    template <class T>
    T& attachment() {
        const size_t i = attachment_index<T>();
        if (i >= attachments_.size()) attachments_.resize(i + 1);
        if (!attachments_[i]) attachments_[i] = std::make_shared<T>();
        return *static_cast<T*>(attachments_[i].get());
    }
    // The preferences store; until one is set (or with null), an in-memory store of this engine.
    void set_prefs(Prefs* p);
    Prefs& prefs() { return *services_.prefs; }

    // Loads build index 0 at once (objects created and enabled; started in the first frame).
    bool boot();
    // Runs one frame with the given real frame time (headless runs pass the fixed time).
    void frame(float unscaled_dt);
    void frame() { frame(options_.frame_time); }
    void set_frame_time(float dt) { options_.frame_time = dt; }
    bool watched() const { return options_.watched; }
    void set_watched(bool on) { options_.watched = on; }
    // Disables and destroys every object, the survivors included, as a quitting application does.
    void shutdown();
    void request_quit();
    bool quit_requested() const { return quit_requested_; }
    void app_pause(bool paused);
    // The application loses focus (its window, or minimised) or gets it back: the components' pause
    // step, and on a loss the focus_lost event, to which the game answers with its pause pop-up.
    void app_focus(bool lost);
    // Another screen covers the game (a full-screen ad), as on a phone: from the next frame on the game
    // gets its application-pause step and stands still (no clock, no physics, no start, update, routine
    // or GUI pass) while the frame still reads the input and draws, so the covering screen takes the
    // input; in the first frame after it is uncovered the game gets its resume step and goes on.
    void set_covered(bool covered) { covered_ = covered; }
    bool covered() const { return covered_; }
    bool suspended() const { return suspended_; }

    // ---- scenes ----
    // Switches at the end of the frame. A name or index outside the build list is refused with a
    // logged error and changes nothing.
    bool load_scene(std::string_view name);
    bool load_scene(int index);
    std::shared_ptr<AsyncLoad> load_scene_async(int index);
    // Starts reading a scene of the build list off the main thread; the next asynchronous load of that
    // scene takes what was read instead of reading the file again (a window reads the gameplay scene
    // while the menu is up, so a chosen level opens sooner).
    void prefetch_scene(int index);
    bool prefetching(int index) const { return prefetch_ && prefetch_->index_ == index; }
    // The read ahead of that scene has finished (its load will not wait for the file).
    bool prefetched(int index) const {
        return prefetching(index) && prefetch_->future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    bool loading_async() const { return async_ != nullptr; }
    // The build index of the latest scene that could not be loaded, or -1 (cleared by a load that works).
    int last_failed_load() const { return failed_load_; }
    Scene* active_scene() const { return active_; }
    std::vector<Scene*> loaded_scenes() const;
    int build_index_of(std::string_view name) const;
    // Loads a parsed scene right now (used by boot, the switch and tests).
    bool activate_scene(const std::shared_ptr<SceneData>& data);

    // ---- objects ----
    SceneObject& create_object(std::string name, SceneObject* parent = nullptr);
    SceneObject* find(std::string_view path) const;  // "/Root/Child/..."
    void destroy(SceneObject& obj);
    void destroy(Component& c);
    void dont_destroy_on_load(SceneObject& obj);
    // Copies an object with its children and components (every reflected field; references into the
    // copied tree point at the copy) to a world position and rotation, under `parent` (nullptr: a root
    // of the active scene). Its components are created and enabled at once if it is active, and
    // started before their first update.
    SceneObject& copy_object(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
    template <typename T>
    std::vector<T*> find_all() const {
        std::vector<T*> out;
        for (Scene* s : loaded_scenes())
            for (auto& r : s->roots()) r->get_components_in_children<T>(out);
        return out;
    }
    void for_each_component(const std::function<void(Component&)>& fn) const;

    // ---- internals the components and backends call ----
    void object_activated(SceneObject& obj);    // active in hierarchy turned true
    void object_deactivated(SceneObject& obj);  // active in hierarchy turned false
    void component_attached(Component& c, bool run_hooks);
    // Runs the creation step (and enable) of a component added without hooks, as for one added at run
    // time: created and enabled now, started before its first update.
    void bring_up(Component& c);
    void component_enabled_changed(Component& c);
    void start_routine(Component& owner, Routine r);
    void stop_routines(const Component& owner);
    // Trigger enter/exit with the dispatch the physics uses: the components of both objects hear it.
    void dispatch_trigger(Collider& trigger, Collider& other, bool enter);
    void dispatch_collision(Collider& a, Collider& b, float impact_speed);

    // ---- events: backends and services subscribe (any number, each with a Subscription) ----
    // The fixed step: physics and trigger dispatch, once per step with the step's length.
    Event<float> fixed_step;
    // The frame's drawing (a window subscribes; nothing headless).
    Event<> render;
    // The application lost focus (app_focus).
    Event<> focus_lost;
    // Each frame in which the game stands still under a covering screen, before its drawing: what
    // serves that screen (the simulated ad networks) runs here.
    Event<> suspended_frame;
    // A scene was built (fields set, no hook run yet): the navigation mesh is baked here.
    Event<Scene&> scene_built;
    // A scene read by load_scene_async, on its loading thread before it counts as done: what can be
    // made from the file alone (the navigation mesh) is made here, off the main thread. One function,
    // not an event: it runs on that thread, copied when the load is asked for.
    std::function<void(const SceneData&)> scene_preparer;
    // Whether an asynchronous load is taken in at this frame's end, told whether its read (and
    // preparation) has finished. Unset: a window takes it in once it has; a headless run always in the
    // frame after the request, waiting for it. Set by a recording, which notes the frame, and by its
    // replay, which answers from the file: true before the read has finished waits for it.
    std::function<bool(bool read_done)> async_gate;
    // A component appeared (created: true) or went (destroyed: false).
    Event<Component&, bool> component_alive;
    // A Collider or RigidBody started or stopped running (their on_enable / on_disable raise it), so a
    // deactivated collider leaves its triggers at once.
    Event<Component&, bool> component_running;
    // A script or the game moved an object by hand (teleport): the physics backend moves its body too.
    Event<SceneObject&> object_teleported;
    // The harness may look at a frame before its end-of-frame work.
    Event<> before_end_of_frame;

    // Leftover scaled time after this frame's fixed steps, as a fraction of a step (0 up to 1).
    float physics_alpha() const;
    // A window draws (and the chase camera follows) a dynamic body's object between its last two
    // fixed-step poses by physics_alpha(), so motion stays smooth while frame times vary. False for an
    // object without a dynamic body, and always in headless runs, which keep the last step's pose.
    bool interpolated_pose(const SceneObject& obj, Vec3* position, Quat* rotation) const;
    // The physics backend answers the above: the object's pose `alpha` of the way through the last step.
    // A query with one answerer, not an event: the bridge that owns the world sets it and clears it.
    std::function<bool(const SceneObject&, float alpha, Vec3*, Quat*)> pose_lookup;

    size_t live_component_count() const;

private:
    struct RoutineSlot {
        Routine::handle_type h;
        Handle owner;
        Handle owner_object;
        int64_t frame = 0;  // the frame in which it last suspended
        double wake_scaled = 0, wake_real = 0;
    };
    void run_pending_starts();
    void run_updates(uint32_t hook);
    void run_routines();
    void run_gui();
    void end_of_frame();
    void frame_under_cover(float unscaled_dt);
    void flush_destroys();
    void destroy_now(SceneObject& obj);
    void destroy_component_now(Component& c);
    void collect_destroy_hooks(SceneObject& obj);
    void enter_active(SceneObject& obj);
    void exit_active(SceneObject& obj);
    void unload_scenes();
    void compact_lists();
    void schedule(RoutineSlot& slot);
    std::shared_ptr<SceneData> parse_scene(int index);
    void start_read(AsyncLoad& op, int index);

    EngineOptions options_;
    Services services_;
    template <class T>
    static size_t attachment_index() {
        static const size_t index = next_attachment_index();
        return index;
    }
    static size_t next_attachment_index();
    std::vector<std::shared_ptr<void>> attachments_;
    NullAudio null_audio_;
    IdleInput null_input_;
    NullPlatform null_platform_;
    NullNavigation null_navigation_;
    std::unique_ptr<Prefs> null_prefs_;
    std::vector<std::unique_ptr<Scene>> scenes_;  // [0] is the scene of the survivors
    Scene* active_ = nullptr;
    std::vector<Component*> all_;  // creation order; null once destroyed
    std::vector<Component*> updaters_, late_updaters_, gui_drawers_;
    std::unordered_set<Component*> dead_;  // destroyed since the lists were last compacted
    std::vector<Handle> pending_start_;
    std::vector<Handle> destroy_queue_;
    std::vector<RoutineSlot> routines_;
    int pending_scene_ = -1;
    int failed_load_ = -1;
    std::shared_ptr<AsyncLoad> async_;
    std::shared_ptr<AsyncLoad> prefetch_;  // a scene read ahead, not yet asked for
    double physics_accumulator_ = 0;
    size_t order_counter_ = 0;
    bool quit_requested_ = false;
    bool in_frame_ = false;
    bool covered_ = false, suspended_ = false;
};

// ---- what game code calls ----
Engine& engine();
// The running game's services: the one way to reach any of them. Without a running engine every
// pointer is null.
Services& services();
void destroy(SceneObject& obj);
void destroy(Component& c);
bool load_scene(std::string_view name);
bool load_scene(int index);
std::shared_ptr<AsyncLoad> load_scene_async(int index);
void dont_destroy_on_load(SceneObject& obj);
SceneObject& copy_object(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent = nullptr);

}  // namespace rv
