/*
 * Implements the object tree: poses derived through the parent chain, ownership of children and
 * components, and the passing of state changes to the engine. Only local poses are stored, so
 * world getters walk up to the root on each call and world setters convert back through the
 * parent. An object is owned by its parent's child list or, as a root, by its scene's list. When
 * no engine is current, flags and lists still change but no engine call is made.
 */
#include "engine/scene_object.hpp"

#include <algorithm>

#include "engine/component.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/reflect.hpp"
#include "engine/scene.hpp"

namespace rv {

// ---- Transform ----
Mat4 Transform::local_matrix() const {
    // A point is scaled first, then rotated, then moved: with scale 2, position (5, 0, 0) and no
    // rotation, local (1, 0, 0) lands at (7, 0, 0).
    Mat4 m = glm::translate(Mat4(1), position_) * glm::mat4_cast(rotation_);
    return glm::scale(m, scale_);
}

Mat4 Transform::world_matrix() const {
    Mat4 m = local_matrix();
    // Each ancestor multiplies from the left, so the product grows outwards from this object to
    // its root.
    for (SceneObject* p = owner_.parent(); p; p = p->parent()) m = p->transform().local_matrix() * m;
    return m;
}

Vec3 Transform::position() const {
    SceneObject* p = owner_.parent();
    return p ? Vec3(p->transform().world_matrix() * Vec4(position_, 1)) : position_;
}

Quat Transform::rotation() const {
    Quat q = rotation_;
    // Composes the quaternions alone, leaving scale out, since a non-uniformly scaled world matrix
    // need not hold a pure rotation.
    for (SceneObject* p = owner_.parent(); p; p = p->parent()) q = p->transform().local_rotation() * q;
    return glm::normalize(q);
}

void Transform::set_position(Vec3 world) {
    SceneObject* p = owner_.parent();
    position_ = p ? Vec3(glm::inverse(p->transform().world_matrix()) * Vec4(world, 1)) : world;
    moved();
}

void Transform::set_rotation(Quat world) {
    SceneObject* p = owner_.parent();
    // Undoes the parent's world rotation, so that parent times local gives back the requested one.
    rotation_ = glm::normalize(p ? glm::inverse(p->transform().rotation()) * world : world);
    moved();
}

void Transform::rotate_around(Vec3 point, Vec3 axis, float angle_deg) {
    if (glm::length(axis) < 1e-6f) return;
    Quat q = glm::angleAxis(glm::radians(angle_deg), glm::normalize(axis));
    Vec3 pos = position();
    // Turns the offset from the point: (1, 0, 0) turned 90 degrees about +Y becomes (0, 0, -1).
    set_position(point + q * (pos - point));
    set_rotation(q * rotation());
}

// ---- SceneObject ----
SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}
SceneObject::~SceneObject() {
    // Components go first: their destructors may still look at the object.
    components_.clear();
    children_.clear();
}

void SceneObject::set_layer(int l) {
    if (l < 0 || l > 31) {
        log_warning("object {}: layer {} is outside 0-31; clamped", path(), l);
        l = std::clamp(l, 0, 31);
    }
    layer_ = l;
    transform_.relayered();
}

bool SceneObject::active_in_hierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void SceneObject::set_active(bool on) {
    if (active_ == on) return;
    // Under an inactive ancestor only the flag is stored, because the state in the hierarchy stays
    // false either way.
    bool parents_active = !parent_ || parent_->active_in_hierarchy();
    active_ = on;
    Engine* e = Engine::current();
    if (!parents_active || !e || !scene()) return;
    if (on)
        e->object_activated(*this);
    else
        e->object_deactivated(*this);
}

SceneObject* SceneObject::find_child(std::string_view name) const {
    // The first match in child order wins; objects already marked for destruction are passed over.
    for (auto& c : children_)
        if (c->name_ == name && !c->destroy_requested()) return c.get();
    return nullptr;
}

std::string SceneObject::path() const {
    std::string p;
    for (const SceneObject* o = this; o; o = o->parent_) p = "/" + o->name_ + p;
    return p;
}

Scene* SceneObject::scene() const {
    const SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o->scene_;
}

SceneObject& SceneObject::add_child(std::string name) {
    auto c = std::make_unique<SceneObject>(std::move(name));
    c->parent_ = this;
    children_.push_back(std::move(c));
    return *children_.back();
}

void SceneObject::set_parent(SceneObject* np) {
    if (np == parent_) return;
    // The walk starts at the new parent itself, so making an object its own parent is refused too.
    for (SceneObject* a = np; a; a = a->parent_)
        if (a == this) {
            log_warning("object {}: cannot become a child of its own descendant", path());
            return;
        }
    std::unique_ptr<SceneObject> self;
    if (parent_) {
        auto& v = parent_->children_;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == this; });
        if (it == v.end()) return;
        // Ownership moves out before the erase; erasing a slot that still held the pointer would
        // destroy this object in the middle of the call.
        self = std::move(*it);
        v.erase(it);
    } else if (scene_) {
        auto& v = scene_->roots_;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == this; });
        if (it == v.end()) return;
        self = std::move(*it);
        v.erase(it);
    } else {
        return;
    }
    // Must be read before the links change: the old chain still leads to the scene that receives
    // the object when it becomes a root.
    Scene* sc = scene();
    if (np) {
        parent_ = np;
        scene_ = nullptr;
        np->children_.push_back(std::move(self));
    } else {
        parent_ = nullptr;
        scene_ = sc;
        sc->roots_.push_back(std::move(self));
    }
    transform_.moved();
}

Component* SceneObject::attach(std::unique_ptr<Component> c, bool run_hooks) {
    // The back pointer and the list entry are in place before the engine hears of the component.
    c->object_ = this;
    components_.push_back(std::move(c));
    Component* raw = components_.back().get();
    if (Engine* e = Engine::current()) e->component_attached(*raw, run_hooks);
    return raw;
}

Component* SceneObject::add_component(const TypeInfo& type) {
    auto c = type.create();
    // Type and hooks are set before attaching, since attach hands the component straight to the
    // engine.
    c->type_ = &type;
    c->hooks_ = type.hooks;
    return attach(std::move(c), true);
}

Component* SceneObject::add_component_deferred(const TypeInfo& type) {
    auto c = type.create();
    c->type_ = &type;
    c->hooks_ = type.hooks;
    return attach(std::move(c), false);
}

SceneObject* Scene::find_root(std::string_view name) const {
    for (auto& r : roots_)
        if (r->name() == name && !r->destroy_requested()) return r.get();
    return nullptr;
}

// ---- Component ----
Component::~Component() = default;

void Component::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (Engine* e = Engine::current()) e->component_enabled_changed(*this);
}

void Component::start_routine(Routine r) {
    if (Engine* e = Engine::current()) e->start_routine(*this, std::move(r));
}

void Component::stop_all_routines() {
    if (Engine* e = Engine::current()) e->stop_routines(*this);
}

}  // namespace rv
