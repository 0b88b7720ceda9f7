#pragma once
// Components and behaviours. The engine calls the lifecycle hooks in the order of docs/frame-order.md;
// every hook is a no-op by default. Hooks must be public overrides so the engine can tell at compile
// time which ones a type uses and keep it out of the per-frame lists it does not need.
#include <coroutine>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "engine/handle.hpp"
#include "engine/scene_object.hpp"

namespace rv {

class Collider;
class Routine;
struct TypeInfo;

struct Collision {
    Collider* other = nullptr;
    float impact_speed = 0;  // m/s along the contact normal
};

enum Hook : uint32_t {
    HookUpdate = 1,
    HookLateUpdate = 2,
    HookGui = 4,
    HookAll = 0xffffffff,
};

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& object() const { return *object_; }
    bool has_object() const { return object_ != nullptr; }
    Transform& transform() const { return object_->transform(); }
    const TypeInfo* type() const { return type_; }

    bool enabled() const { return enabled_; }
    // Runs on_enable / on_disable when the component's running state changes.
    void set_enabled(bool on);
    // Enabled, created and on an object active in hierarchy.
    bool is_running() const { return running_; }
    bool started() const { return started_; }

    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_start() {}
    virtual void on_update() {}
    virtual void on_late_update() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    virtual void on_trigger_enter(Collider&) {}
    virtual void on_trigger_exit(Collider&) {}
    virtual void on_collision_enter(const Collision&) {}
    virtual void on_gui() {}
    virtual void on_app_pause(bool paused) {}

    // Starts a routine owned by this component: its first step runs now; it ends with the object.
    void start_routine(Routine routine);
    void stop_all_routines();

    // A component that stands for `obj` without being one of its components (the harness's stand-in
    // collider for an object that has none): it answers object() and type(), runs no hook and is never
    // in the frame's lists. Whoever holds it must drop it before the object goes.
    template <typename T>
    static std::unique_ptr<T> make_detached(SceneObject& obj);

private:
    friend class Engine;
    friend class SceneObject;
    SceneObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    uint32_t hooks_ = HookAll;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool running_ = false;
    bool destroyed_ = false;  // on_destroy has run
    size_t order_ = 0;        // creation order, for stable dispatch
};

// Game components derive from Behaviour (a component with an enabled flag and per-frame calls).
class Behaviour : public Component {};

template <typename T>
constexpr uint32_t hook_mask_of() {
    uint32_t m = 0;
    if constexpr (!std::is_same_v<decltype(&T::on_update), decltype(&Component::on_update)>) m |= HookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::on_late_update), decltype(&Component::on_late_update)>)
        m |= HookLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::on_gui), decltype(&Component::on_gui)>) m |= HookGui;
    return m;
}

}  // namespace rv

namespace rv {
const TypeInfo* find_type_info(const std::type_info& t);

template <typename T>
T* SceneObject::get_component() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_requested()) return t;
    return nullptr;
}

template <typename T>
void SceneObject::get_components_in_children(std::vector<T*>& out) const {
    // Whether a concrete type is a T is asked once per type, not once per component: these walks
    // run every frame over scenes of thousands of colliders.
    // (A concrete type's type_info is one object; the last answer covers runs of one type.)
    thread_local std::unordered_map<const std::type_info*, bool> is_t;
    thread_local const std::type_info* last = nullptr;
    thread_local bool last_is = false;
    for (auto& c : components_) {
        Component* p = c.get();
        const std::type_info* ti = &typeid(*p);
        if (ti != last) {
            auto [it, fresh] = is_t.try_emplace(ti, false);
            if (fresh) it->second = dynamic_cast<T*>(p) != nullptr;
            last = ti;
            last_is = it->second;
        }
        if (last_is && !c->destroy_requested()) out.push_back(static_cast<T*>(p));
    }
    for (auto& ch : children_) ch->get_components_in_children<T>(out);
}

template <typename T>
std::unique_ptr<T> Component::make_detached(SceneObject& obj) {
    auto c = std::make_unique<T>();
    c->object_ = &obj;
    c->type_ = find_type_info(typeid(T));
    c->created_ = true;
    return c;
}

template <typename T>
T* SceneObject::add_component() {
    auto c = std::make_unique<T>();
    c->type_ = find_type_info(typeid(T));
    c->hooks_ = hook_mask_of<T>();
    return static_cast<T*>(attach(std::move(c), true));
}
}  // namespace rv
