#pragma once
// Joins the engine's RigidBody and Collider components to a PhysicsWorld. It creates bodies and
// colliders as components appear (lazily, at the next fixed step or query), steps the world in the
// engine's fixed steps, writes dynamic poses back to the Transforms, pushes moved static and kinematic
// objects and changed body settings, and dispatches trigger and collision events through the engine,
// never from inside the simulation. A collider destroyed or deactivated inside a trigger leaves it at
// once, while its component still exists. Static solid boxes (a city's buildings) are gathered per
// region of space into one static body each, every box still its own collider in the world.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/event.hpp"
#include "engine/handle.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/scene_object.hpp"

namespace rv {

class Engine;
class Component;
class Collider;
class RigidBody;
class SceneObject;

// Runs around every fixed step of the world (the vehicle controllers feed their inputs here).
class PhysicsStepClient {
  public:
    virtual ~PhysicsStepClient() = default;
    virtual void before_physics_step(float dt) {}
    virtual void after_physics_step(float dt) {}
};

class PhysicsBridge : private TransformWatcher {
  public:
    // Installs itself on the engine's listeners and fixed step; the destructor takes them back, so a
    // bridge must go before its engine.
    PhysicsBridge(Engine& engine, std::unique_ptr<PhysicsWorld> world);
    ~PhysicsBridge();
    PhysicsBridge(const PhysicsBridge&) = delete;
    PhysicsBridge& operator=(const PhysicsBridge&) = delete;

    PhysicsWorld& world() { return *world_; }
    Engine& engine() { return engine_; }

    // One fixed step: bring the world up to date, step it, write poses back, dispatch the events.
    void fixed_step(float dt);
    // Creates what is pending and pushes moved objects and changed settings, without stepping.
    void sync();

    // 0 while the component has no body / collider in the world (yet).
    BodyId body_of(const RigidBody& rb);
    ColliderId collider_of(const Collider& c);
    Collider* collider_by_id(ColliderId id) const;
    RigidBody* body_component_of(const Collider& c) const;

    // The first solid (non-trigger) hit along the segment, skipping the colliders of `ignore_body`.
    std::optional<RaycastHit> raycast(Vec3 from, Vec3 to, std::uint32_t layer_mask = kAllLayers,
                                      BodyId ignore_body = 0);
    void set_layer_collision(int a, int b, bool collide) { world_->set_layer_collision(a, b, collide); }

    // A fingerprint of what moves in the world: the pose and velocities of every body, to the bit, in
    // the order the bodies were made. Two runs that agree on it stand in the same physical state.
    std::uint64_t state_hash() const;

    // The object (and everything under it) was moved by hand: its bodies go there, at rest.
    void teleport(SceneObject& obj);
    void apply_force(RigidBody& rb, Vec3 force);
    void apply_impulse(RigidBody& rb, Vec3 impulse);
    void set_velocity(RigidBody& rb, Vec3 v);

    // Where the dynamic body on `obj` stood `alpha` (0..1) of the way through the last fixed step:
    // position lerped, rotation slerped. False without such a body, or when it was moved by hand since.
    bool interpolated_pose(const SceneObject& obj, float alpha, Vec3* position, Quat* rotation) const;

    void add_client(PhysicsStepClient* client);
    void remove_client(PhysicsStepClient* client);

  private:
    struct BodySettings {
        float mass = 1, drag = 0, angular_drag = 0.05f;
        bool kinematic = false, use_gravity = true;
        std::uint32_t constraints = 0;
        Vec3 com{0};
        bool operator==(const BodySettings&) const = default;
    };
    struct BodyEntry {
        RigidBody* rb = nullptr;
        BodyId id = 0;
        BodySettings settings;
        Vec3 synced_position{0};
        Quat synced_rotation{1, 0, 0, 0};
        Vec3 mirrored_velocity{0};
        Vec3 step_from_position{0};  // the pose before the last step, for drawing between steps
        Quat step_from_rotation{1, 0, 0, 0};
    };
    static constexpr std::uint64_t kNoBatch = ~std::uint64_t{0};
    static constexpr std::size_t kNoWatch = ~std::size_t{0};
    struct ColliderEntry {
        Collider* collider = nullptr;
        ColliderId id = 0;
        BodyId body = 0;
        RigidBody* owner = nullptr;  // null: static, on a body of its own or in a batch
        std::uint64_t batch = kNoBatch;
        int moves = 0;  // times found moved while static: a static that keeps moving leaves its batch
        std::size_t watch = kNoWatch;
        Vec3 synced_position{0}, synced_scale{1};  // the object's world pose and scale as built
        Quat synced_rotation{1, 0, 0, 0};
    };
    // Where a placed collider's object stood, compared every frame in one flat pass of one cache line
    // per collider (and the object's own lines): the city's static colliders cost a few reads each.
    // Shared parents are watched once, in ancestors_. The Collider's own fields are read when it is
    // built, as for every collider.
    struct alignas(64) Watch {
        const SceneObject* object;
        const SceneObject* parent;
        Vec3 position, scale;  // the object's local values
        Quat rotation;
        int layer;
        bool is_static;
    };
    struct AncestorWatch {
        Handle handle;  // checked before the pointer is read: a parent may go before we hear of it
        const SceneObject* object;
        const SceneObject* parent;
        Vec3 position, scale;
        Quat rotation;
    };
    // Static, solid boxes of one region of space share one static body, a compound of them all.
    struct Batch {
        BodyId body = 0;
        int members = 0;
    };
    void transform_changed(const SceneObject& obj) override;
    void watch_object(const SceneObject& obj, bool moves);
    void on_component(Component& c, bool alive);
    void on_running(Component& c, bool running);
    void create_body(BodyEntry& e);
    void place_collider(ColliderEntry& e);
    bool place_in_batch(ColliderEntry& e, ColliderDesc d);
    void remove_collider(ColliderEntry& e);
    void remove_body(BodyEntry& e);
    void push_body_state(BodyEntry& e);
    void check_colliders();
    bool check_ancestors();
    void push_static(ColliderEntry& e);
    void watch(ColliderEntry& e);
    void unwatch(ColliderEntry& e);
    void record(std::size_t slot);
    void watch_ancestors(const SceneObject* from);
    void mark_subtree(SceneObject& obj);
    ColliderDesc collider_desc(const Collider& c, const SceneObject* owner_obj, bool dynamic_owner) const;
    void queue_world_events();
    void dispatch_events();
    static std::uint64_t tag_of(const Component& c);

    Engine& engine_;
    std::unique_ptr<PhysicsWorld> world_;
    std::unordered_map<const RigidBody*, BodyEntry> bodies_;
    std::vector<BodyEntry*> body_order_;  // bodies_ by handle; rebuilt when a body comes or goes
    bool body_order_dirty_ = false;
    const std::vector<BodyEntry*>& ordered_bodies();
    std::unordered_map<const Collider*, ColliderEntry> colliders_;
    std::unordered_map<ColliderId, Collider*> by_id_;
    std::vector<Watch> watch_;
    std::vector<ColliderEntry*> watched_;  // beside watch_, same index
    std::vector<AncestorWatch> ancestors_;
    std::unordered_map<const SceneObject*, std::size_t> ancestor_slot_;
    std::unordered_map<std::uint64_t, Batch> batches_;
    // Pending work in the order it arose, so bodies are always created in the same order.
    std::vector<RigidBody*> pending_bodies_;
    std::vector<Collider*> pending_colliders_;
    std::vector<PhysicsStepClient*> clients_;
    std::deque<PhysicsEvent> queue_;
    bool dispatching_ = false;
    std::uint64_t statics_checked_frame_ = ~std::uint64_t{0};
    // Set when a watched object was moved, re-parented or re-layered since the last check: a frame in
    // which none was costs no look at the colliders at all.
    bool statics_changed_ = true;
    // Every object whose Transform names this bridge as its watcher, let go when the bridge goes.
    std::vector<std::pair<Handle, const SceneObject*>> watched_objects_;
    std::size_t watched_objects_kept_ = 0;  // how many survived the last sweep of the dead ones
    // Components that come and go, start and stop running, the fixed step and teleports.
    Subscription subscriptions_[4];
};

}  // namespace rv
