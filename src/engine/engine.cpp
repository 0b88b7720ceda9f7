/*
 * Runs the game's object world: it loads scenes, drives component hooks from create to destroy,
 * advances the clocks and resumes coroutines. An ordinary frame() moves the clocks, runs pending
 * starts, fixed steps, updates, routines, late updates and the GUI, emits the render signals, then
 * lets end_of_frame() carry out queued destroys and swap in a waiting scene. Scene slot 0 holds
 * the objects that outlive a load; the loaded scene sits after it. The per-frame lists hold raw
 * pointers, swept through dead_ and compact_lists(), while the start, destroy and routine queues
 * hold handles that are looked up again before use.
 */
#include "engine/engine.hpp"

#include <algorithm>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/log.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/prefs.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"

namespace rv {
namespace {
// The engine that the free functions forward to: the last one constructed or made current.
// engine() dereferences it unchecked, so those functions need a live engine; services() is the one
// that also answers without.
Engine* g_current = nullptr;
}

// One clock for the whole process, built on first use, so it can be read before an engine exists.
// Each Engine constructor resets it.
Time& game_time() {
    static Time t;
    return t;
}

void set_time_scale(float s) {
    // The finite test is needed as well as the sign test: NaN < 0 is false, and a NaN scale would
    // stick in the summed game time for good. Zero is allowed and stops scaled time.
    if (!std::isfinite(s) || s < 0) {
        log_warning("time scale {} refused: it must be a number of 0 or more", s);
        return;
    }
    game_time().time_scale = s;
}

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    g_current = this;
    services_.audio = &null_audio_;
    services_.input = &null_input_;
    services_.platform = &null_platform_;
    services_.navigation = &null_navigation_;
    null_prefs_ = std::make_unique<Prefs>(Prefs::in_memory());
    services_.prefs = null_prefs_.get();
    game_time() = Time{};
    game_time().fixed_delta_time = 1.0f / 60.0f;
    // Slot 0 is made here and stays as long as the engine: unload_scenes() pops down to one scene,
    // and other methods index scenes_[0] without a check. Build index -1 cannot match a build list
    // entry.
    scenes_.push_back(std::make_unique<Scene>("Survivors", -1));
}

Engine::~Engine() {
    // Hooks still run inside shutdown(), so g_current is cleared after it. The comparison keeps an
    // engine that is no longer current from unsetting its successor.
    shutdown();
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::current() { return g_current; }
void Engine::make_current() { g_current = this; }

size_t Engine::next_attachment_index() {
    static std::atomic<size_t> next{0};
    return next++;
}

Engine& engine() { return *g_current; }
void destroy(SceneObject& obj) { engine().destroy(obj); }
void destroy(Component& c) { engine().destroy(c); }
bool load_scene(std::string_view name) { return engine().load_scene(name); }
bool load_scene(int index) { return engine().load_scene(index); }
std::shared_ptr<AsyncLoad> load_scene_async(int index) { return engine().load_scene_async(index); }
Services& services() {
    if (g_current) return g_current->services();
    // Outside a run (no engine: a tool, a type registered before the game starts) nothing is there.
    static Services none;
    // Reset on each call, so a pointer that one caller wrote into the shared object does not reach
    // the next.
    none = Services{};
    return none;
}
void dont_destroy_on_load(SceneObject& obj) { engine().dont_destroy_on_load(obj); }

void Engine::set_prefs(Prefs* p) {
    // Null brings back the in-memory preferences instead of leaving the slot empty. A pointer
    // passed in is not owned here and must outlive its use.
    services_.prefs = p ? p : null_prefs_.get();
}

std::vector<Scene*> Engine::loaded_scenes() const {
    std::vector<Scene*> out;
    // The active scene first: a search for "the first one found" looks where the player is.
    for (size_t i = 1; i < scenes_.size(); ++i) out.push_back(scenes_[i].get());
    out.push_back(scenes_[0].get());
    return out;
}

// The first match wins, so names in the build list have to be unique: load_scene(int) turns its
// index into a name and comes back through this search.
int Engine::build_index_of(std::string_view name) const {
    for (size_t i = 0; i < options_.build_list.size(); ++i)
        if (options_.build_list[i] == name) return int(i);
    return -1;
}

// Reads on the calling thread. The index is not checked here; callers pass one already known to be
// in the build list.
std::shared_ptr<SceneData> Engine::parse_scene(int index) {
    const std::string& name = options_.build_list[size_t(index)];
    return load_scene_file(options_.assets_dir / "scenes" / (name + ".json"), name, index);
}

bool Engine::boot() {
    if (options_.build_list.empty()) {
        log_error("the build list is empty");
        return false;
    }
    auto data = parse_scene(0);
    if (!data) return false;
    return activate_scene(data);
}

bool Engine::load_scene(std::string_view name) {
    trace("scene.load {}", name);
    int idx = build_index_of(name);
    if (idx < 0) {
        log_error("scene \"{}\" is not in the build list; nothing is loaded", name);
        return false;
    }
    // Only noted here: end_of_frame() does the swap, so the caller's own objects last out the
    // frame. A second request in the same frame replaces the first, and true means the scene is
    // listed, not that its file will load.
    pending_scene_ = idx;
    return true;
}

bool Engine::load_scene(int index) {
    if (index < 0 || size_t(index) >= options_.build_list.size()) {
        // Traced here for a refused index only; a good one is traced under its name by the
        // overload that takes a name.
        trace("scene.load {}", index);
        log_error("scene index {} is not in the build list; nothing is loaded", index);
        return false;
    }
    return load_scene(std::string_view(options_.build_list[size_t(index)]));
}

void Engine::start_read(AsyncLoad& op, int index) {
    op.index_ = index;
    std::filesystem::path file = options_.assets_dir / "scenes" / (options_.build_list[size_t(index)] + ".json");
    std::string name = options_.build_list[size_t(index)];
    AsyncLoad* raw = &op;  // the future is the load's own member: the load outlives the read
    // The task copies the path, name and preparer, so the reading thread does not touch the
    // engine's options. A future from std::async waits for its task when it is destroyed, so
    // dropping the last reference to an unfinished load can block.
    op.future_ = std::async(std::launch::async, [file, name, index, raw, prepare = scene_preparer] {
        auto d = load_scene_file(file, name, index, &raw->progress_);
        // Held at 0.9 while the preparer works; end_of_frame() writes 1.0 once the scene has been
        // activated.
        raw->progress_.store(0.9f);
        if (d && prepare) prepare(*d);
        return d;
    });
}

std::shared_ptr<AsyncLoad> Engine::load_scene_async(int index) {
    trace("scene.load_async {}", index);
    if (index < 0 || size_t(index) >= options_.build_list.size()) {
        log_error("scene index {} is not in the build list; nothing is loaded", index);
        return std::make_shared<AsyncLoad>();  // never done: the caller keeps polling a load that does not happen
    }
    std::shared_ptr<AsyncLoad> op;
    if (prefetching(index)) {
        // A read ahead of the same scene is taken over, finished or not, rather than started
        // again. The move empties prefetch_, so a later prefetch begins a fresh read.
        op = std::move(prefetch_);
    } else {
        op = std::make_shared<AsyncLoad>();
        start_read(*op, index);
    }
    op->requested_frame_ = game_time().frame_count;
    // A newer request takes the place of one still waiting; the engine then no longer activates
    // the earlier load, even if its read completes.
    async_ = op;
    return op;
}

void Engine::prefetch_scene(int index) {
    if (index < 0 || size_t(index) >= options_.build_list.size() || prefetching(index)) return;
    if (prefetch_ && prefetch_->future_.valid()) prefetch_->future_.wait();  // one read ahead at a time
    prefetch_ = std::make_shared<AsyncLoad>();
    start_read(*prefetch_, index);
}

bool Engine::activate_scene(const std::shared_ptr<SceneData>& data) {
    if (!data) return false;
    // Null data has already returned with the current scene untouched. From here on the old scene
    // is gone, so a failure in instantiate_scene() does not bring it back.
    unload_scenes();
    physics_accumulator_ = 0;  // a scene starts its fixed steps afresh, as on the game's first load
    scenes_.push_back(std::make_unique<Scene>(data->name, data->build_index));
    Scene* scene = scenes_.back().get();
    active_ = scene;
    if (!instantiate_scene(*data, *scene)) return false;
    scene_built.emit(*scene);
    // Every object is built and every field set before any hook runs; then create / enable object by
    // object in file order. Starts wait for the next frame.
    std::vector<SceneObject*> roots;
    // The walk uses a copy because a create hook may add roots or move one to the survivors, and
    // both change the live list. The pointers stay good since destroy() only queues.
    for (auto& r : scene->roots()) roots.push_back(r.get());
    for (SceneObject* r : roots)
        if (r->active_self() && !r->destroy_requested()) enter_active(*r);
#if defined(__GLIBC__)
    // A load frees a great deal in the loading threads' own heaps (the parsed scene, the bake's
    // buffers); without a trim those pages stay with the process while the level adds its own.
    malloc_trim(0);
#endif
    return true;
}

void Engine::unload_scenes() {
    // Everything but the survivors goes, with its disable and destroy hooks.
    for (size_t i = 1; i < scenes_.size(); ++i) {
        Scene* s = scenes_[i].get();
        // Hooks run for the roots of the scene while its objects still exist; memory is freed in
        // the second loop. destroy_now() goes through the hooks again there, but running_ and
        // destroyed_ are already settled, so none fires twice.
        for (auto& r : s->roots_) {
            if (r->active_in_hierarchy()) exit_active(*r);
            collect_destroy_hooks(*r);
        }
    }
    while (scenes_.size() > 1) {
        auto& roots = scenes_.back()->roots_;
        while (!roots.empty()) {
            // destroy_now() takes the root out of this list, which is what ends the loop. Going
            // from the back avoids shifting the rest.
            destroy_now(*roots.back());
        }
        scenes_.pop_back();
    }
    // The per-frame lists still hold the addresses of freed components until this call, so it must
    // come before anything walks them.
    compact_lists();
    active_ = nullptr;
}

SceneObject& Engine::create_object(std::string name, SceneObject* parent) {
    if (parent) return parent->add_child(std::move(name));
    // With no active scene, as before the first load, a new root lands in slot 0 and therefore
    // outlives later loads.
    Scene* s = active_ ? active_ : scenes_[0].get();
    auto o = std::make_unique<SceneObject>(std::move(name));
    o->scene_ = s;
    s->roots_.push_back(std::move(o));
    return *s->roots_.back();
}

SceneObject* Engine::find(std::string_view path) const {
    if (path.empty() || path[0] != '/') return nullptr;
    std::vector<std::string_view> parts;
    size_t i = 1;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        // Empty parts are skipped, so doubled and trailing slashes do not matter: "/Level//Door/"
        // gives "Level" and "Door".
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (parts.empty()) return nullptr;
    for (Scene* s : loaded_scenes()) {
        // One root is tried per scene. If the rest of the path fails below it, the search moves on
        // to the next scene, not to another root of the same name.
        SceneObject* o = s->find_root(parts[0]);
        for (size_t k = 1; o && k < parts.size(); ++k) o = o->find_child(parts[k]);
        if (o) return o;
    }
    return nullptr;
}

// Scenes own roots, so keeping a child means keeping its whole tree. A second call finds the root
// already in slot 0 and returns.
void Engine::dont_destroy_on_load(SceneObject& obj) {
    SceneObject* root = &obj;
    while (root->parent_) root = root->parent_;
    root->survive_ = true;
    Scene* from = root->scene_;
    Scene* to = scenes_[0].get();
    if (!from || from == to) return;
    auto& v = from->roots_;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == root; });
    if (it == v.end()) return;
    root->scene_ = to;
    // Only the owning pointer changes lists; the object stays at its address, so raw pointers to
    // it remain good. The emptied entry is erased next.
    to->roots_.push_back(std::move(*it));
    v.erase(it);
}

// ---- lifecycle ----
void Engine::component_attached(Component& c, bool run_hooks) {
    c.order_ = ++order_counter_;
    all_.push_back(&c);
    // Listed by hook bits whether or not the component is running; the frame loops test that each
    // time, so enabling and disabling need not touch the lists.
    if (c.hooks_ & HookUpdate) updaters_.push_back(&c);
    if (c.hooks_ & HookLateUpdate) late_updaters_.push_back(&c);
    if (c.hooks_ & HookGui) gui_drawers_.push_back(&c);
    if (run_hooks) bring_up(c);
}

void Engine::bring_up(Component& c) {
    if (c.created_ || !c.object_ || !c.object_->scene() || !c.object_->active_in_hierarchy()) return;
    // Set before the hook, so that a call leading back here from on_create() does not create the
    // component twice.
    c.created_ = true;
    c.on_create();
    component_alive.emit(c, true);
    // Everything is tested again because on_create() may have disabled the component, asked for
    // its destruction or deactivated its object.
    if (c.enabled_ && !c.running_ && !c.destroy_requested() && c.object_->active_in_hierarchy()) {
        c.running_ = true;
        c.on_enable();
        if (!c.started_) pending_start_.push_back(c.handle());
    }
}

void Engine::component_enabled_changed(Component& c) {
    // A component not yet created is left alone: bring_up() or enter_active() will read enabled_
    // when its object becomes active.
    if (!c.object_ || !c.created_ || !c.object_->active_in_hierarchy() || c.destroyed_) return;
    if (c.enabled_ && !c.running_) {
        c.running_ = true;
        c.on_enable();
        if (!c.started_) pending_start_.push_back(c.handle());
    } else if (!c.enabled_ && c.running_) {
        c.running_ = false;
        c.on_disable();
    }
}

void Engine::enter_active(SceneObject& obj) {
    // Index loops: a hook may add components or children while we walk.
    for (size_t i = 0; i < obj.components_.size(); ++i) {
        // If a hook deactivated the object, the remaining components are left for its next
        // activation.
        if (!obj.active_in_hierarchy()) return;
        Component* c = obj.components_[i].get();
        if (c->destroyed_) continue;
        if (!c->created_) {
            c->created_ = true;
            c->on_create();
            component_alive.emit(*c, true);
        }
        if (c->enabled_ && !c->running_ && obj.active_in_hierarchy() && !c->destroyed_) {
            c->running_ = true;
            c->on_enable();
            if (!c->started_) pending_start_.push_back(c->handle());
        }
    }
    for (size_t i = 0; i < obj.children_.size(); ++i) {
        SceneObject* ch = obj.children_[i].get();
        if (ch->active_ && obj.active_in_hierarchy()) enter_active(*ch);
    }
}

void Engine::exit_active(SceneObject& obj) {
    for (size_t i = 0; i < obj.components_.size(); ++i) {
        Component* c = obj.components_[i].get();
        // Routines follow the object's activity, not the component's enabled flag: disabling a
        // component leaves its routines running, while deactivating the object ends them, even for
        // a component that is not running.
        stop_routines(*c);
        if (c->running_) {
            c->running_ = false;
            c->on_disable();
        }
    }
    for (size_t i = 0; i < obj.children_.size(); ++i) {
        SceneObject* ch = obj.children_[i].get();
        if (ch->active_) exit_active(*ch);
    }
}

void Engine::object_activated(SceneObject& obj) { enter_active(obj); }
void Engine::object_deactivated(SceneObject& obj) { exit_active(obj); }

void Engine::destroy(SceneObject& obj) {
    if (obj.destroy_requested_) return;  // a second destroy is a no-op
    obj.destroy_requested_ = true;
    // The object stays usable until flush_destroys(). A handle is queued, not a pointer, because a
    // parent's destruction may free the object first.
    destroy_queue_.push_back(obj.handle());
}

void Engine::destroy(Component& c) {
    if (c.destroy_requested_) return;
    c.destroy_requested_ = true;
    destroy_queue_.push_back(c.handle());
}

void Engine::collect_destroy_hooks(SceneObject& obj) {
    // The whole subtree is disabled first, then destroyed.
    std::vector<SceneObject*> order;
    for (std::vector<SceneObject*> stack{&obj}; !stack.empty();) {
        SceneObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        // Children are pushed in reverse so the first is popped first. For A with children B and
        // C, where B has a child D, the order is A, B, D, C.
        for (size_t i = o->children_.size(); i-- > 0;) stack.push_back(o->children_[i].get());
    }
    for (SceneObject* o : order)
        for (size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            stop_routines(*c);
            if (c->running_) {
                c->running_ = false;
                c->on_disable();
            }
        }
    for (SceneObject* o : order)
        for (size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            // No on_create(), no on_destroy(): components whose object was never active are freed
            // without the hook. The destroyed_ test lets this method run more than once over the
            // same tree.
            if (c->created_ && !c->destroyed_) {
                c->destroyed_ = true;
                c->on_destroy();
            }
        }
}

void Engine::destroy_now(SceneObject& obj) {
    collect_destroy_hooks(obj);
    for (std::vector<SceneObject*> stack{&obj}; !stack.empty();) {
        SceneObject* o = stack.back();
        stack.pop_back();
        for (auto& c : o->components_) {
            Component* p = c.get();
            if (p->created_) component_alive.emit(*p, false);
            // The address is recorded while the component still exists; later it is only compared,
            // not dereferenced.
            dead_.insert(p);
        }
        for (auto& ch : o->children_) stack.push_back(ch.get());
    }
    // Ownership moves to a local before the erase, so the list no longer contains the object when
    // its destructor runs.
    std::unique_ptr<SceneObject> owned;
    if (obj.parent_) {
        auto& v = obj.parent_->children_;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == &obj; });
        if (it != v.end()) {
            owned = std::move(*it);
            v.erase(it);
        }
    } else if (obj.scene_) {
        auto& v = obj.scene_->roots_;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == &obj; });
        if (it != v.end()) {
            owned = std::move(*it);
            v.erase(it);
        }
    }
    // owned goes out of scope here: handles of the object and its components turn stale.
}

void Engine::destroy_component_now(Component& c) {
    stop_routines(c);
    if (c.running_) {
        c.running_ = false;
        c.on_disable();
    }
    if (c.created_ && !c.destroyed_) {
        c.destroyed_ = true;
        c.on_destroy();
    }
    Component* p = &c;
    if (c.created_) component_alive.emit(c, false);
    // Recorded before the erase below, which frees c; nothing may use c after that.
    dead_.insert(p);
    auto& v = c.object_->components_;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& q) { return q.get() == p; });
    if (it != v.end()) v.erase(it);
}

void Engine::flush_destroys() {
    bool any = !dead_.empty();
    while (!destroy_queue_.empty()) {
        any = true;
        std::vector<Handle> batch;
        // Destroy hooks may queue more, so each round works on its own batch and the loop goes on
        // until no new requests appear.
        batch.swap(destroy_queue_);
        for (Handle h : batch) {
            Object* o = handle_table().get(h);
            // Stale handles are expected: with a parent and then its child queued, destroying the
            // parent frees both, and the child's handle finds nothing.
            if (!o) continue;
            if (auto* so = dynamic_cast<SceneObject*>(o))
                destroy_now(*so);
            else if (auto* c = dynamic_cast<Component*>(o))
                destroy_component_now(*c);
        }
    }
    if (!any) return;  // the common frame: nothing was destroyed
    compact_lists();
}

void Engine::compact_lists() {
    // Destroyed components leave the per-frame lists in one pass, not one search each.
    auto compact = [this](std::vector<Component*>& v) {
        std::erase_if(v, [this](Component* c) { return c == nullptr || dead_.count(c) != 0; });
    };
    compact(all_);
    compact(updaters_);
    compact(late_updaters_);
    compact(gui_drawers_);
    // Cleared once all the lists are swept, since a leftover address could match a later component
    // placed in the same memory.
    dead_.clear();
}

size_t Engine::live_component_count() const {
    return size_t(std::count_if(all_.begin(), all_.end(), [](Component* c) { return c != nullptr; }));
}

void Engine::for_each_component(const std::function<void(Component&)>& fn) const {
    for (size_t i = 0; i < all_.size(); ++i)
        if (all_[i]) fn(*all_[i]);
}

// ---- routines ----
void Engine::schedule(RoutineSlot& slot) {
    const RoutineWait& w = slot.h.promise().wait;
    const Time& t = game_time();
    // Remembers the frame in which the wait began, and run_routines() wants a later one. A scaled
    // wait of 0.5 begun at time 2.0 wakes at 2.5.
    slot.frame = int64_t(t.frame_count);
    slot.wake_scaled = t.time + (w.kind == WaitKind::Scaled ? w.seconds : 0);
    slot.wake_real = t.realtime + (w.kind == WaitKind::Realtime ? w.seconds : 0);
}

void Engine::start_routine(Component& owner, Routine r) {
    // The coroutine is owned here from now on: each path below either destroys it or stores it in
    // routines_.
    Routine::handle_type h = r.release();
    if (!h) return;
    if (!owner.has_object() || !owner.object().active_in_hierarchy() || owner.destroyed_) {
        log_warning("a routine cannot start on a component whose object is inactive or destroyed");
        h.destroy();
        return;
    }
    h.promise().wait = {};
    h.resume();  // the first step runs at once
    if (h.done()) {
        h.destroy();
        return;
    }
    RoutineSlot slot{h, owner.handle(), owner.object().handle()};
    // For a routine started by an update in frame 11, slot.frame is 11, so that frame's
    // run_routines() passes over it and it resumes in frame 12.
    schedule(slot);
    // Started between frames (a script's call, a scene load), "the next frame" is the one about to run.
    if (!in_frame_) slot.frame -= 1;
    routines_.push_back(slot);
}

void Engine::stop_routines(const Component& owner) {
    for (auto& r : routines_)
        if (r.h && r.owner == owner.handle()) {
            r.h.destroy();
            // The slot is emptied, not erased, because run_routines() may be walking the vector by
            // index; it removes empty slots when it finishes.
            r.h = {};
        }
}

void Engine::run_routines() {
    // Every routine of this frame reads the same clock.
    const Time t = game_time();
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // A copy, since a resumed routine may start others and make the vector reallocate. Those
        // new entries lie past n and are left for the next frame.
        RoutineSlot slot = routines_[i];
        if (!slot.h) continue;
        auto* owner = dynamic_cast<Component*>(handle_table().get(slot.owner));
        if (!owner || !owner->object().active_in_hierarchy() || owner->destroyed_) {
            slot.h.destroy();
            routines_[i].h = {};
            continue;
        }
        const RoutineWait& w = slot.h.promise().wait;
        const int64_t now = int64_t(t.frame_count);
        bool due = false;
        switch (w.kind) {
            case WaitKind::None:
            case WaitKind::NextFrame: due = now > slot.frame; break;
            // The small slack absorbs rounding in the clock, so a wait ending on this frame is not
            // pushed to the next. The frame test makes even a wait of zero seconds last until a
            // later frame.
            case WaitKind::Scaled: due = t.time + 1e-9 >= slot.wake_scaled && now > slot.frame; break;
            case WaitKind::Realtime: due = t.realtime + 1e-9 >= slot.wake_real && now > slot.frame; break;
        }
        if (!due) continue;
        slot.h.resume();
        // The routine may have stopped itself (or its owner's routines) while it ran.
        if (!routines_[i].h) continue;
        if (slot.h.done()) {
            slot.h.destroy();
            routines_[i].h = {};
        } else {
            schedule(routines_[i]);
        }
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutineSlot& s) { return !s.h; }),
                    routines_.end());
}

// ---- the frame ----
void Engine::run_pending_starts() {
    // The size is read on each turn, so a component enabled by another's on_start() starts in this
    // same pass.
    for (size_t i = 0; i < pending_start_.size(); ++i) {
        auto* c = dynamic_cast<Component*>(handle_table().get(pending_start_[i]));
        // A component enabled, disabled and enabled again before its start is queued twice;
        // started_ drops the second entry.
        if (!c || c->started_ || !c->running_ || c->destroyed_) continue;
        c->started_ = true;
        c->on_start();
    }
    // Components disabled before their start keep waiting: they are queued again when enabled.
    pending_start_.clear();
}

void Engine::run_updates(uint32_t hook) {
    std::vector<Component*>& list = hook == HookUpdate ? updaters_ : late_updaters_;
    for (size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i];
        // A component attached during this walk is appended and reached, but it has not started,
        // so its first update waits for a later frame.
        if (!c || !c->running_ || !c->started_) continue;
        if (hook == HookUpdate)
            c->on_update();
        else
            c->on_late_update();
    }
}

void Engine::run_gui() {
    Gui& g = gui();
    g.begin_frame();
    // Read once before the passes, so nothing done during Layout changes whether Input runs. A
    // drawer thus gets on_gui() two or three times a frame and should not advance state per call.
    bool input_pass = g.has_pending_click();
    for (GuiPass pass : {GuiPass::Layout, GuiPass::Input, GuiPass::Repaint}) {
        if (pass == GuiPass::Input && !input_pass) continue;
        g.begin_pass(pass);
        for (size_t i = 0; i < gui_drawers_.size(); ++i) {
            Component* c = gui_drawers_[i];
            if (!c || !c->running_ || !c->started_) continue;
            c->on_gui();
        }
    }
    g.end_frame();
}

void Engine::frame(float unscaled_dt) {
    // A NaN or negative length would spoil the running clocks, so it counts as an empty frame.
    if (!std::isfinite(unscaled_dt) || unscaled_dt < 0) unscaled_dt = 0;
    // The change of cover takes effect only here, at the top of a frame, so components hear of it
    // once per change and not in the middle of their updates.
    if (covered_ != suspended_) {
        suspended_ = covered_;
        app_pause(suspended_);
    }
    if (suspended_) {
        frame_under_cover(unscaled_dt);
        return;
    }
    in_frame_ = true;
    Time& t = game_time();
    t.unscaled_delta_time = unscaled_dt;
    t.delta_time = float(unscaled_dt * t.time_scale);
    t.time += t.delta_time;
    t.realtime += unscaled_dt;
    if (services_.input) services_.input->begin_frame();

    run_pending_starts();

    // Fixed steps in scaled time; at time scale 0 nothing steps. The scale is read after the starts: a
    // level whose first start pauses it (its instructions) takes no step in that frame, whatever the
    // scale was when it was loaded.
    physics_accumulator_ += float(unscaled_dt * t.time_scale);
    const double fixed = t.fixed_delta_time;
    int steps = 0;
    // A frame of 0.04 s at scale 1 with steps of 1/60 s, starting from zero, takes two steps and
    // keeps about 0.0067 s. The slack accepts a sum a hair short of a step, which is why the
    // remainder is clamped at zero below. Testing fixed > 0 prevents an endless loop.
    while (physics_accumulator_ + 1e-7 >= fixed && fixed > 0) {
        physics_accumulator_ -= fixed;
        if (physics_accumulator_ < 0) physics_accumulator_ = 0;
        fixed_step.emit(float(fixed));
        // Eight steps of 1/60 s cover about 0.13 s, so after a one-second hitch the other 0.87 s
        // or so is never simulated.
        if (++steps >= 8) {  // a long hitch must not spiral: drop the rest
            physics_accumulator_ = 0;
            break;
        }
    }

    run_updates(HookUpdate);
    run_routines();
    run_updates(HookLateUpdate);
    run_gui();
    render.emit();
    before_end_of_frame.emit();
    // Comes after rendering, so an object destroyed during this frame is still there for its last
    // draw.
    end_of_frame();
    in_frame_ = false;
}

void Engine::frame_under_cover(float unscaled_dt) {
    in_frame_ = true;
    Time& t = game_time();
    // Neither clock moves: the level's countdown, its real-time waits and the physics all stand where
    // the cover found them. The frame's own length still reaches whatever draws.
    t.unscaled_delta_time = unscaled_dt;
    t.delta_time = 0;
    // The input moves on, so what arrives under the cover goes to it and never reaches the game later.
    if (services_.input) services_.input->begin_frame();
    suspended_frame.emit();
    render.emit();
    before_end_of_frame.emit();
    // Counted here because end_of_frame() is not called under the cover: queued destroys and scene
    // swaps wait until it lifts.
    t.frame_count += 1;
    in_frame_ = false;
}

float Engine::physics_alpha() const {
    const double fixed = game_time().fixed_delta_time;
    if (!(fixed > 0)) return 0;
    // How far the present lies between two fixed steps: 0.0067 s left over out of a 0.0167 s step
    // gives about 0.4.
    return float(std::clamp(physics_accumulator_ / fixed, 0.0, 1.0));
}

bool Engine::interpolated_pose(const SceneObject& obj, Vec3* position, Quat* rotation) const {
    if (options_.headless || !pose_lookup) return false;
    return pose_lookup(obj, physics_alpha(), position, rotation);
}

void Engine::end_of_frame() {
    flush_destroys();
    // A load asked for during frame 10 can be swapped in at the end of frame 11 at the earliest,
    // which leaves at least one full frame after the request.
    if (async_ && async_->future_.valid() && game_time().frame_count > async_->requested_frame_) {
        // Headless runs wait for the parse so that a load always takes the same number of frames.
        const bool read_done = async_->future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        bool ready = options_.headless || read_done;
        // The gate overrides both headless mode and the finished read. If it says yes early, get()
        // below blocks until the read ends.
        if (async_gate) ready = async_gate(read_done);
        if (ready) {
            auto op = async_;
            // Emptied before activation, so that a load requested by the new scene's create hooks
            // is kept and not wiped afterwards.
            async_.reset();
            auto data = op->future_.get();
            if (data) {
                // The finished async load beats a plain request made earlier. Cleared before
                // activation, so a request from the new scene's hooks survives and is served just
                // below.
                pending_scene_ = -1;
                failed_load_ = -1;
                activate_scene(data);
                op->progress_.store(1.0f);
                op->done_ = true;
            } else {
                op->failed_ = true;
                failed_load_ = op->index_;
                log_error("scene \"{}\" could not be loaded; staying in the current scene",
                          options_.build_list[size_t(op->index_)]);
            }
        }
    }
    if (pending_scene_ >= 0) {
        int idx = pending_scene_;
        pending_scene_ = -1;
        auto data = parse_scene(idx);
        failed_load_ = data ? -1 : idx;
        if (data)
            activate_scene(data);
        else
            log_error("scene \"{}\" could not be loaded; staying in the current scene", options_.build_list[size_t(idx)]);
    }
    game_time().frame_count += 1;
}

void Engine::request_quit() {
    if (!quit_requested_) trace("app.quit");
    quit_requested_ = true;
    if (services_.platform) services_.platform->request_quit();
}

void Engine::app_pause(bool paused) {
    for (size_t i = 0; i < all_.size(); ++i)
        if (all_[i] && all_[i]->running_) all_[i]->on_app_pause(paused);
}

void Engine::app_focus(bool lost) {
    // Focus reaches components through the same hook as the cover, but suspended_ is untouched, so
    // the clocks keep running.
    app_pause(lost);
    if (lost) focus_lost.emit();
}

void Engine::shutdown() {
    // Quit: every object is disabled and destroyed, the survivors last.
    if (async_ && async_->future_.valid()) async_->future_.wait();
    async_.reset();
    if (prefetch_ && prefetch_->future_.valid()) prefetch_->future_.wait();
    prefetch_.reset();
    unload_scenes();
    Scene* keep = scenes_[0].get();
    // All survivors are disabled before the first of them gets its destroy hook.
    for (auto& r : keep->roots_)
        if (r->active_in_hierarchy()) exit_active(*r);
    for (auto& r : keep->roots_) collect_destroy_hooks(*r);
    while (!keep->roots_.empty()) destroy_now(*keep->roots_.back());
    compact_lists();
    for (auto& r : routines_)
        if (r.h) r.h.destroy();
    routines_.clear();
    // Destroy hooks above may have queued further requests; they are settled before the lists are
    // emptied.
    flush_destroys();
    all_.clear();
    updaters_.clear();
    late_updaters_.clear();
    gui_drawers_.clear();
    pending_start_.clear();
}

void Engine::dispatch_trigger(Collider& trigger, Collider& other, bool enter) {
    auto send = [&](SceneObject& obj, Collider& arg) {
        for (size_t i = 0; i < obj.components_.size(); ++i) {
            Component* c = obj.components_[i].get();
            if (!c->running_) continue;
            if (enter)
                c->on_trigger_enter(arg);
            else
                c->on_trigger_exit(arg);
        }
    };
    Component& t = trigger;
    Component& o = other;
    Handle th = t.handle(), oh = o.handle();
    send(t.object(), other);
    // The hooks just run may have ended either collider, so both handles are looked up again. When
    // both colliders sit on one object, it is told only once.
    if (handle_table().get(th) && handle_table().get(oh) && &o.object() != &t.object()) send(o.object(), trigger);
}

void Engine::dispatch_collision(Collider& a, Collider& b, float impact_speed) {
    Component& ca = a;
    Component& cb = b;
    // Each side receives the other's collider together with the same impact speed.
    for (auto& c : ca.object().components_)
        if (c->running_) c->on_collision_enter(Collision{&b, impact_speed});
    for (auto& c : cb.object().components_)
        if (c->running_) c->on_collision_enter(Collision{&a, impact_speed});
}

}  // namespace rv
