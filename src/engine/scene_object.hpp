#pragma once
// The object tree. Every SceneObject has a Transform, a name, a tag, a layer (0-31), an own active flag
// and an ordered list of components. Active in hierarchy = active and every ancestor active.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/handle.hpp"
#include "engine/math.hpp"

namespace rv {

class Component;
class SceneObject;
class Scene;
struct TypeInfo;

// Told when a watched object's local position, rotation, scale, parent or layer is set: the physics
// bridge watches the objects of its static colliders this way rather than comparing them every frame.
// `moves` off: only the layer is of interest (an object its own physics moves every step).
class TransformWatcher {
public:
    virtual void transform_changed(const SceneObject& obj) = 0;

protected:
    ~TransformWatcher() = default;
};

// Position, rotation and scale relative to the parent; world values are derived through the parent chain.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}

    SceneObject& object() const { return owner_; }
    Vec3 local_position() const { return position_; }
    Quat local_rotation() const { return rotation_; }
    Vec3 local_scale() const { return scale_; }
    void set_local_position(Vec3 p) {
        position_ = p;
        moved();
    }
    void set_local_rotation(Quat q) {
        rotation_ = glm::normalize(q);
        moved();
    }
    // A pose played back from a recording: the rotation (already of unit length) is kept as given, since
    // normalising it again may change its last bit.
    void set_local_pose_exact(Vec3 p, Quat unit_q) {
        position_ = p;
        rotation_ = unit_q;
        moved();
    }
    void set_local_scale(Vec3 s) {
        scale_ = s;
        moved();
    }

    Vec3 position() const;
    Quat rotation() const;
    void set_position(Vec3 world);
    void set_rotation(Quat world);
    Mat4 world_matrix() const;
    Mat4 local_matrix() const;
    Vec3 forward() const { return glm::normalize(rotation() * Vec3(0, 0, 1)); }
    Vec3 right() const { return glm::normalize(rotation() * kLocalRight); }  // the picture's right
    Vec3 up() const { return glm::normalize(rotation() * Vec3(0, 1, 0)); }
    // Turns the object by angle_deg about a world axis through a world point (position and rotation).
    void rotate_around(Vec3 point, Vec3 axis, float angle_deg);
    Vec3 transform_point(Vec3 local) const { return Vec3(world_matrix() * Vec4(local, 1)); }

    // One watcher at a time; `moves` also asks for pose and parent changes, not only the layer's.
    void set_watcher(TransformWatcher* w, bool moves) {
        watcher_ = w;
        watch_moves_ = w && moves;
    }
    TransformWatcher* watcher() const { return watcher_; }
    bool watches_moves() const { return watch_moves_; }

private:
    friend class SceneObject;
    void moved() {
        if (watch_moves_) watcher_->transform_changed(owner_);
    }
    void relayered() {
        if (watcher_) watcher_->transform_changed(owner_);
    }

    SceneObject& owner_;
    TransformWatcher* watcher_ = nullptr;
    bool watch_moves_ = false;
    Vec3 position_{0};
    Quat rotation_{1, 0, 0, 0};
    Vec3 scale_{1};
};

class SceneObject : public Object {
public:
    explicit SceneObject(std::string name = "Object");
    ~SceneObject() override;

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    void set_layer(int l);  // clamped to 0-31 with a logged line

    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    // Runs the lifecycle hooks of everything whose active-in-hierarchy state changes.
    void set_active(bool on);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    SceneObject* parent() const { return parent_; }
    size_t child_count() const { return children_.size(); }
    SceneObject* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    SceneObject* find_child(std::string_view name) const;
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
    // Absolute path by names ("/Canvas/Pause"), as the harness and the scene files write references.
    std::string path() const;
    Scene* scene() const;

    // Creates a child (active, at the parent's origin).
    SceneObject& add_child(std::string name);
    // Moves this object under a new parent (nullptr: a root of its scene), keeping its local values.
    void set_parent(SceneObject* parent);

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    template <typename T>
    T* get_component() const;
    // On this object or the nearest ancestor that has one.
    template <typename T>
    T* get_component_in_parent() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (T* t = o->get_component<T>()) return t;
        return nullptr;
    }
    // On this object or its first descendant that has one, depth first.
    template <typename T>
    T* get_component_in_children(bool include_inactive = true) const {
        if (!include_inactive && !active_in_hierarchy()) return nullptr;
        if (T* t = get_component<T>()) return t;
        for (auto& ch : children_)
            if (T* t = ch->get_component_in_children<T>(include_inactive)) return t;
        return nullptr;
    }
    template <typename T>
    void get_components_in_children(std::vector<T*>& out) const;
    template <typename T>
    std::vector<T*> get_components_in_children() const {
        std::vector<T*> out;
        get_components_in_children<T>(out);
        return out;
    }

    // Adds a component; on an object active in hierarchy it is created and enabled at once and started
    // before its first update.
    template <typename T>
    T* add_component();
    Component* add_component(const TypeInfo& type);
    // Adds without running any hook: the scene loader sets fields first, then runs the lifecycle.
    Component* add_component_deferred(const TypeInfo& type);

    bool survives_scene_loads() const { return survive_; }

private:
    friend class Engine;
    friend class Scene;
    friend class Component;
    Component* attach(std::unique_ptr<Component> c, bool run_hooks);

    std::string name_;
    std::string tag_;
    int layer_ = 0;
    bool active_ = true;
    bool survive_ = false;
    Transform transform_{*this};
    SceneObject* parent_ = nullptr;
    Scene* scene_ = nullptr;  // set on roots; children ask their root
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace rv

// The member templates that look at components are defined beside Component.
#include "engine/component.hpp"
