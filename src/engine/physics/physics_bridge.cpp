/*
 * Mirrors the scene's RigidBody and Collider components into a PhysicsWorld and brings the results
 * back. Component callbacks only queue new arrivals; sync builds them, bodies before colliders,
 * and pushes settings and poses changed by hand. fixed_step syncs, runs the step clients around
 * the world's step, copies dynamic poses and velocities to the components, then delivers events. A
 * collider without an owning body becomes static, either in a batch body shared by its 256 m cube
 * or on a body of its own, and a table of watched transforms tells when it has moved. Handles
 * packed into user data lead from world events back to components.
 */
#include "engine/physics/physics_bridge.hpp"

#include "engine/mesh_library.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/physics/desc_checks.hpp"
#include "engine/physics/physics_components.hpp"

namespace rv {
namespace {

// The product of the local scales up the chain (rotated non-uniform scales are not modelled).
Vec3 world_scale(const SceneObject& obj) {
    // glm::abs keeps sizes positive under mirrored scales: a local scale of -2 below a parent of 3
    // gives 6.
    Vec3 s(1.0f);
    for (const SceneObject* o = &obj; o; o = o->parent()) s *= glm::abs(o->transform().local_scale());
    return s;
}

// An object counts as under itself; a null obj gives false.
bool under(const SceneObject* obj, const SceneObject& root) {
    for (; obj; obj = obj->parent())
        if (obj == &root) return true;
    return false;
}

// The inverse of tag_of: the low 32 bits are the index, the high 32 the generation, so
// 0x0000000300000007 is index 7, generation 3. The result is null when the handle finds nothing or
// the object is no Component; callers must test it.
Component* component_from_tag(std::uint64_t tag) {
    Handle h{std::uint32_t(tag & 0xffffffffu), std::uint32_t(tag >> 32)};
    return dynamic_cast<Component*>(handle_table().get(h));
}

// A mesh collider without a generated mesh of that name reads the triangles of its box.
std::shared_ptr<const TriangleMesh> box_triangles(Vec3 half) {
    // The bits of the corner number choose the signs: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5
    // (binary 101) is (+x, -y, +z).
    auto m = std::make_shared<TriangleMesh>();
    for (int i = 0; i < 8; ++i)
        m->vertices.emplace_back(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                                 i & 4 ? half.z : -half.z);
    // Corners run so that the normals point outwards; keep that order when editing a face.
    const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Splits a quad along its first diagonal: {0, 2, 3, 1} becomes triangles 0 2 3 and 0 3 1,
    // making 12 triangles in all.
    for (auto& f : faces)
        for (std::uint32_t t : {f[0], f[1], f[2], f[0], f[2], f[3]}) m->indices.push_back(t);
    return m;
}

// Bitwise differences, so that a NaN read from bad data compares equal to itself and is not rebuilt
// every frame; without branches, as thousands of them are taken every frame.
std::uint32_t diff(float a, float b) {
    // Zero only for identical bit patterns, so 0.0 and -0.0 count as different.
    return std::bit_cast<std::uint32_t>(a) ^ std::bit_cast<std::uint32_t>(b);
}
std::uint32_t diff(Vec3 a, Vec3 b) {
    // OR keeps any differing bit, so the result is zero only when all components match.
    return diff(a.x, b.x) | diff(a.y, b.y) | diff(a.z, b.z);
}
std::uint32_t diff(Quat a, Quat b) {
    return diff(a.x, b.x) | diff(a.y, b.y) | diff(a.z, b.z) | diff(a.w, b.w);
}
template <typename T>
bool same(const T& a, const T& b) {
    return diff(a, b) == 0;
}

// Batches are cubes of this size; a box larger than one keeps a body of its own (a ground slab gains
// nothing from sharing and would make its batch's bounds cover everything).
constexpr float kBatchSize = 256.0f;
// A static box found moved this many times leaves its batch for a body of its own, which moves cheaply.
constexpr int kMovesBeforeSolo = 2;
// Cells run from -2^20 to 2^20 - 1; shifted by 2^20 they fit exactly into 21 bits.
constexpr int kBatchRange = 1 << 20;  // batch coordinates per axis, either side of the origin

// Packs three 21-bit cell numbers into 63 bits. For (300, -10, 0) the cells are 1, -1 and 0,
// stored as 1048577, 1048575 and 1048576. Points beyond the range share the edge cell. p must be
// finite, since a NaN cannot be cast to an integer; place_in_batch checks that first.
std::uint64_t batch_key(Vec3 p) {
    std::uint64_t key = 0;
    for (int i = 0; i < 3; ++i) {
        const float cell =
            std::clamp(std::floor(p[i] / kBatchSize), float(-kBatchRange), float(kBatchRange - 1));
        key |= std::uint64_t(std::int64_t(cell) + kBatchRange) << (21 * i);
    }
    return key;
}

// Undoes batch_key and returns the middle of the cube: cell 1 gives 1.5 * 256 = 384, cell -1 gives
// -128.
Vec3 batch_origin(std::uint64_t key) {
    Vec3 o;
    for (int i = 0; i < 3; ++i)
        o[i] = (float(std::int64_t(key >> (21 * i) & ((1u << 21) - 1)) - kBatchRange) + 0.5f) * kBatchSize;
    return o;
}

}  // namespace

PhysicsBridge::PhysicsBridge(Engine& engine, std::unique_ptr<PhysicsWorld> world)
    : engine_(engine), world_(std::move(world)) {
    // With this fallback world_ is never null, so the rest of the class uses it untested.
    if (!world_) world_ = std::make_unique<NullPhysicsWorld>();
    subscriptions_[0] = engine_.component_alive.subscribe([this](Component& c, bool alive) { on_component(c, alive); });
    subscriptions_[1] =
        engine_.component_running.subscribe([this](Component& c, bool running) { on_running(c, running); });
    subscriptions_[2] = engine_.fixed_step.subscribe([this](float dt) { fixed_step(dt); });
    subscriptions_[3] = engine_.object_teleported.subscribe([this](SceneObject& obj) { teleport(obj); });
    // The lookup captures this, so the destructor has to clear it before the bridge is gone.
    engine_.pose_lookup = [this](const SceneObject& obj, float alpha, Vec3* p, Quat* q) {
        return interpolated_pose(obj, alpha, p, q);
    };
    engine_.services().physics = this;
}

PhysicsBridge::~PhysicsBridge() {
    // Subscriptions go first, so that no engine callback reaches a half-destroyed bridge.
    for (Subscription& s : subscriptions_) s.reset();
    engine_.pose_lookup = nullptr;
    for (auto& [rb, e] : bodies_) const_cast<RigidBody*>(rb)->backend_id = 0;
    for (auto& [c, e] : colliders_) const_cast<Collider*>(c)->backend_id = 0;
    // The handle test must come before obj is dereferenced, as the object may have died since it
    // was listed. A transform that has another watcher by now is left alone.
    for (auto& [h, obj] : watched_objects_)
        if (handle_table().get(h) == static_cast<const Object*>(obj) && obj->transform().watcher() == this)
            const_cast<SceneObject*>(obj)->transform().set_watcher(nullptr, false);
    // Cleared only if it still points here; another bridge may have taken the place.
    if (engine_.services().physics == this) engine_.services().physics = nullptr;
}


std::uint64_t PhysicsBridge::tag_of(const Component& c) {
    // The generation makes the tag differ from that of an earlier object in the same handle slot.
    // It also serves as a sort key that does not depend on addresses.
    const Handle h = c.handle();
    return std::uint64_t{h.generation} << 32 | h.index;
}

// ---------------------------------------------------------------- components coming and going

void PhysicsBridge::on_component(Component& c, bool alive) {
    // A new component gets just an entry and a place in the queue; sync builds it later, so a body
    // and its colliders may arrive in either order. A dying one is taken out of the world at once,
    // because its pointer is the key of its entry.
    if (auto* rb = dynamic_cast<RigidBody*>(&c)) {
        if (alive) {
            BodyEntry& e = bodies_[rb];
            e.rb = rb;
            body_order_dirty_ = true;
            pending_bodies_.push_back(rb);
            return;
        }
        auto it = bodies_.find(rb);
        if (it == bodies_.end()) return;
        // Must run while the entry is still in the map: it finds the body's colliders through
        // e.rb.
        remove_body(it->second);
        bodies_.erase(it);
        body_order_dirty_ = true;
        // A component can die before any sync has built it, and its pointer must not stay queued.
        std::erase(pending_bodies_, rb);
        rb->backend_id = 0;
        dispatch_events();
        return;
    }
    auto* col = dynamic_cast<Collider*>(&c);
    if (!col) return;
    if (alive) {
        ColliderEntry& e = colliders_[col];
        e.collider = col;
        pending_colliders_.push_back(col);
        return;
    }
    auto it = colliders_.find(col);
    if (it == colliders_.end()) return;
    remove_collider(it->second);
    colliders_.erase(it);
    std::erase(pending_colliders_, col);
    col->backend_id = 0;
    // Sends out the exits caused by the removal now, instead of at the next sync.
    dispatch_events();
}

void PhysicsBridge::on_running(Component& c, bool running) {
    if (auto* rb = dynamic_cast<RigidBody*>(&c)) {
        auto it = bodies_.find(rb);
        // Without an id nothing is built yet. Nothing is lost by returning, as create_body and
        // place_collider read is_running themselves.
        if (it == bodies_.end() || !it->second.id) return;
        world_->set<BodyParam::Enabled>(it->second.id, running);
    } else if (auto* col = dynamic_cast<Collider*>(&c)) {
        auto it = colliders_.find(col);
        if (it == colliders_.end() || !it->second.id) return;
        world_->set<ColliderParam::Enabled>(it->second.id, running);
    } else {
        return;
    }
    // Leaving while deactivated: the exits go out now, while the component is still whole.
    dispatch_events();
}

// Leaves the entry as if never built, so place_collider can build it again; e.moves is kept, so
// the count towards a body of its own survives. Exits are queued but not delivered: that is left
// to a later dispatch_events.
void PhysicsBridge::remove_collider(ColliderEntry& e) {
    if (!e.id) return;
    by_id_.erase(e.id);
    unwatch(e);
    if (e.batch != kNoBatch) {
        // The batch's compound is rebuilt before the next step or query; the collider stops at once.
        world_->destroy_collider(e.id);
        // The last member takes the batch body with it, so no empty batch stays in the world.
        auto it = batches_.find(e.batch);
        if (it != batches_.end() && --it->second.members == 0) {
            world_->destroy_body(it->second.body);
            batches_.erase(it);
        }
    } else if (!e.owner) {
        world_->destroy_body(e.body);  // its own static body, with the collider
    } else if (world_->collider_exists(e.id)) {
        // The test before this avoids a stale-id report when the collider has already gone from
        // the world.
        world_->destroy_collider(e.id);
    }
    queue_world_events();
    e.id = 0;
    e.body = 0;
    e.owner = nullptr;
    e.batch = kNoBatch;
    if (e.collider) e.collider->backend_id = 0;
}

// The bodies in the order of their components' handles. The map's own order follows heap addresses,
// which differ from one process to the next; the world takes what it is given in the order it comes, so
// a replay in another process would simulate a hair differently.
const std::vector<PhysicsBridge::BodyEntry*>& PhysicsBridge::ordered_bodies() {
    // The sorted list is reused until a RigidBody component appears or dies. It holds pointers to
    // entries of bodies_, so whoever adds or erases one must set body_order_dirty_. Rebuilding a
    // body in place keeps its entry and thus the list.
    if (body_order_dirty_) {
        body_order_.clear();
        for (auto& [rb, e] : bodies_) body_order_.push_back(&e);
        std::sort(body_order_.begin(), body_order_.end(),
                  [](const BodyEntry* a, const BodyEntry* b) { return tag_of(*a->rb) < tag_of(*b->rb); });
        body_order_dirty_ = false;
    }
    return body_order_;
}

void PhysicsBridge::remove_body(BodyEntry& e) {
    if (!e.id) return;
    // Its colliders leave first, while they can still be named; any that live on find a new home.
    std::vector<Collider*> orphans;
    // Gathered first and removed afterwards, because remove_collider clears the owner this search
    // relies on, and the removals should follow the sorted order.
    for (auto& [col, ce] : colliders_)
        if (ce.owner == e.rb && ce.id) orphans.push_back(ce.collider);
    // The map's order differs between runs; the handles' does not.
    std::sort(orphans.begin(), orphans.end(),
              [](const Collider* a, const Collider* b) { return tag_of(*a) < tag_of(*b); });
    for (Collider* c : orphans) {
        remove_collider(colliders_[c]);
        // Queued again: the next placing attaches it to a body further up or makes it static. One
        // about to be destroyed is skipped there.
        pending_colliders_.push_back(c);
    }
    world_->destroy_body(e.id);
    queue_world_events();
    e.id = 0;
    e.rb->backend_id = 0;
}

// Queues every known collider at or below obj. place_collider leaves those whose owner is
// unchanged alone, so static colliders move over to a new body and colliders of a nearer one stay
// put.
void PhysicsBridge::mark_subtree(SceneObject& obj) {
    for (Collider* c : obj.get_components_in_children<Collider>())
        if (colliders_.count(c)) pending_colliders_.push_back(c);
}

// ---------------------------------------------------------------- building

void PhysicsBridge::create_body(BodyEntry& e) {
    // Expects an entry without a body. Bad numbers are logged with the object's path and replaced,
    // so a body is asked for in any case.
    RigidBody& rb = *e.rb;
    SceneObject& obj = rb.object();
    const std::string where = obj.path();
    BodyDesc d;
    d.type = rb.is_kinematic ? BodyType::Kinematic : BodyType::Dynamic;
    d.mass = rb.mass;
    // Written as a negated comparison so that NaN fails too. Kinematic bodies skip the test.
    if (!rb.is_kinematic && !(rb.mass > 0.0f && std::isfinite(rb.mass))) {
        log_warning("physics: {}: RigidBody mass {} is not a positive number; using 1 kg", where, rb.mass);
        d.mass = 1.0f;
    }
    d.drag = rb.drag;
    d.angular_drag = rb.angular_drag;
    for (float* v : {&d.drag, &d.angular_drag})
        if (!(*v >= 0.0f && std::isfinite(*v))) {
            log_warning("physics: {}: RigidBody drag {} is not a number of 0 or more; using 0", where, *v);
            *v = 0.0f;
        }
    d.position = obj.transform().position();
    d.rotation = obj.transform().rotation();
    d.center_of_mass = physics_checks::is_finite(rb.center_of_mass) ? rb.center_of_mass : Vec3(0);
    d.freeze = rb.constraints & kFreezeAll;
    d.use_gravity = rb.use_gravity;
    d.user_data = tag_of(rb);
    e.id = world_->create_body(d);
    rb.backend_id = e.id;
    rb.dirty = false;
    // The component's own values, not the corrected ones: a mass of -5 is noted as -5 although the
    // body weighs 1 kg, so push_body_state sees no change and does not warn again. The order must
    // match the list there.
    e.settings = {rb.mass,        rb.drag,        rb.angular_drag,  rb.is_kinematic,
                  rb.use_gravity, rb.constraints, rb.center_of_mass};
    // The reference for spotting a hand-made move: a Transform that later differs from it was
    // moved by someone else.
    e.synced_position = d.position;
    e.synced_rotation = d.rotation;
    e.mirrored_velocity = rb.velocity = Vec3(0);
    if (!rb.is_running()) world_->set<BodyParam::Enabled>(e.id, false);
    // Colliders already below this object may be static or belong to a body higher up; they are
    // looked at again now that this body exists.
    mark_subtree(obj);
}

ColliderDesc PhysicsBridge::collider_desc(const Collider& c, const SceneObject* owner_obj,
                                          bool dynamic_owner) const {
    // Sizes come out in world units with the scale applied. The pose is relative to the owner, or
    // to the collider's own object when there is none. Unusable sizes are logged and replaced.
    const SceneObject& obj = c.object();
    const std::string where = obj.path();
    const Vec3 s = world_scale(obj);
    ColliderDesc d;
    // The negated test catches NaN, and isfinite catches infinity.
    auto too_small = [&](float v) { return !(v >= physics_checks::kMinColliderSize) || !std::isfinite(v); };
    switch (c.shape) {
        case ColliderShape::Box:
        case ColliderShape::Mesh: {
            Vec3 size = c.size * s;
            if (too_small(size.x) || too_small(size.y) || too_small(size.z)) {
                log_warning(
                    "physics: {}: Collider size [{}, {}, {}] is not a usable size; using at least 1 mm",
                    where, size.x, size.y, size.z);
                // An axis that is not finite becomes 1 m, any other at least 0.002 m, which is the
                // smallest half size of 0.001 on either side.
                for (int i = 0; i < 3; ++i)
                    size[i] = std::isfinite(size[i]) ? std::max(size[i], physics_checks::kMinColliderSize * 2)
                                                     : 1.0f;
            }
            // Stands as the result for a Box and for a mesh on a dynamic body; the branches below
            // replace it in the other mesh cases.
            d = ColliderDesc::box_size(size);
            if (c.shape == ColliderShape::Mesh) {
                auto made = c.mesh.empty() ? nullptr : find_generated_mesh(c.mesh);
                if (!c.mesh.empty() && !made)
                    log_warning("physics: {}: no mesh \"{}\" for the Collider; using its box", where, c.mesh);
                if (dynamic_owner) {
                    log_warning("physics: {}: a mesh Collider on a moving body works as its box", where);
                } else if (made) {
                    // A generated mesh (the city's standing solids), in the object's frame and scale.
                    auto m = std::make_shared<TriangleMesh>();
                    // The vertices are scaled here, as the ColliderDesc gets no scale of its own.
                    m->vertices.reserve(made->positions.size());
                    for (const Vec3& p : made->positions) m->vertices.push_back(p * s);
                    m->indices = made->indices;
                    d = ColliderDesc::triangle_mesh(std::move(m));
                } else {
                    d = ColliderDesc::triangle_mesh(box_triangles(size * 0.5f));
                }
            }
            break;
        }
        case ColliderShape::Sphere:
        case ColliderShape::Capsule: {
            // A sphere cannot stretch, so the largest axis decides. With scale (1, 3, 2), radius
            // 0.5 becomes 1.5 and a capsule height of 2 becomes 6.
            float r = c.radius * std::max({s.x, s.y, s.z});
            float h = c.height * s.y;
            if (too_small(r)) {
                log_warning("physics: {}: Collider radius {} is not a usable size; using 1 mm", where, r);
                r = physics_checks::kMinColliderSize;
            }
            // A capsule is at least 2 * r high, the height at which it is just a sphere; a height
            // that is not finite falls back to that as well.
            if (c.shape == ColliderShape::Sphere)
                d = ColliderDesc::sphere(r);
            else
                d = ColliderDesc::capsule(r, std::isfinite(h) ? std::max(h, 2 * r) : 2 * r);
            break;
        }
    }
    d.is_trigger = c.is_trigger;
    d.layer = obj.layer();
    d.user_data = tag_of(c);
    const Vec3 center =
        obj.transform().transform_point(physics_checks::is_finite(c.center) ? c.center : Vec3(0));
    if (owner_obj) {
        // Goes from world space to the owner's frame by rotation and translation alone: the offset
        // already contains the scale, and a body has none.
        const Quat inv = glm::inverse(owner_obj->transform().rotation());
        d.position = inv * (center - owner_obj->transform().position());
        d.rotation = physics_checks::normalized_or_identity(inv * obj.transform().rotation());
    } else {
        // The body will take the object's own pose, so only the turned-back offset of the centre
        // remains and the rotation is left at its default.
        d.position = glm::inverse(obj.transform().rotation()) * (center - obj.transform().position());
    }
    return d;
}

// Can be called as often as wanted: a collider already on the right owner is left alone, any other
// is removed and built anew.
void PhysicsBridge::place_collider(ColliderEntry& e) {
    Collider& c = *e.collider;
    if (c.destroy_requested() || !c.has_object()) return;
    // The nearest RigidBody on this object or above that already has a body is the owner.
    RigidBody* owner = nullptr;
    for (SceneObject* o = &c.object(); o && !owner; o = o->parent())
        if (RigidBody* rb = o->get_component<RigidBody>()) {
            // A RigidBody whose body is not built is passed over and the search goes on upwards;
            // once built, create_body queues this collider again.
            auto it = bodies_.find(rb);
            if (it != bodies_.end() && it->second.id) owner = rb;
        }
    // Without an id there is nothing to keep, so an unbuilt collider always goes on, even when the
    // owner matches.
    if (e.id && e.owner == owner) return;
    remove_collider(e);
    if (owner) {
        BodyEntry& be = bodies_[owner];
        e.body = be.id;
        e.owner = owner;
        // The last argument makes a mesh fall back to its box on a dynamic owner; on a kinematic
        // one it stays a mesh.
        e.id = world_->create_collider(be.id, collider_desc(c, &owner->object(), !owner->is_kinematic));
    } else {
        const Transform& t = c.object().transform();
        e.owner = nullptr;
        // Has to be set before place_in_batch, which works out the box's centre from it.
        e.synced_position = t.position();
        e.synced_rotation = t.rotation();
        e.synced_scale = world_scale(c.object());
        const ColliderDesc cd = collider_desc(c, nullptr, false);
        if (!place_in_batch(e, cd)) {
            BodyDesc d;
            d.type = BodyType::Static;
            d.position = e.synced_position;
            d.rotation = e.synced_rotation;
            d.user_data = tag_of(c);
            e.body = world_->create_body(d);
            e.id = world_->create_collider(e.body, cd);
        }
    }
    c.backend_id = e.id;
    // A refused collider keeps id 0 and is neither registered nor watched.
    if (e.id) {
        by_id_[e.id] = &c;
        watch(e);
        if (!c.is_running()) world_->set<ColliderParam::Enabled>(e.id, false);
    }
}

// True means the collider has been dealt with, even if the world refused it and e.id stayed 0.
// False tells the caller to give it a static body of its own.
bool PhysicsBridge::place_in_batch(ColliderEntry& e, ColliderDesc d) {
    const Collider& c = *e.collider;
    if (c.shape != ColliderShape::Box || c.is_trigger || e.moves >= kMovesBeforeSolo) return false;
    const Vec3 center = e.synced_position + e.synced_rotation * d.position;
    const Vec3 half = d.half_extents;
    // A box may be at most 256 m long on any axis. The centre must be finite before batch_key
    // turns it into cell numbers.
    if (!physics_checks::is_finite(center) || !(std::max({half.x, half.y, half.z}) <= kBatchSize * 0.5f))
        return false;
    const std::uint64_t key = batch_key(center);
    Batch& batch = batches_[key];
    if (!batch.body) {
        BodyDesc bd;
        bd.type = BodyType::Static;
        bd.position = batch_origin(key);
        batch.body = world_->create_body(bd);
    }
    // The batch body is unrotated at the middle of its cube, so the offset is a plain difference
    // and the object's rotation can be used as it is. For a centre at (300, -10, 0) the origin is
    // (384, -128, 128) and the offset (-84, 118, -128).
    d.position = center - batch_origin(key);
    d.rotation = e.synced_rotation;
    e.id = world_->create_collider(batch.body, d);
    if (!e.id) {
        // A batch begun for this box alone is taken away again; one with other members stays.
        if (batch.members == 0) {
            world_->destroy_body(batch.body);
            batches_.erase(key);
        }
        return true;
    }
    // Counts only colliders really made; remove_collider counts them down and drops the batch at
    // zero.
    ++batch.members;
    e.batch = key;
    e.body = batch.body;
    return true;
}

// ---------------------------------------------------------------- keeping up with the objects

void PhysicsBridge::push_body_state(BodyEntry& e) {
    RigidBody& rb = *e.rb;
    const BodySettings now{rb.mass,        rb.drag,        rb.angular_drag,  rb.is_kinematic,
                           rb.use_gravity, rb.constraints, rb.center_of_mass};
    // dirty alone only wakes the body: the parameters below are still sent just where they differ
    // from the last seen settings.
    if (rb.dirty || !(now == e.settings)) {
        if (now.kinematic != e.settings.kinematic) {
            // A body cannot change its kind in place: build it again, colliders and all.
            remove_body(e);
            create_body(e);
            return;
        }
        const std::string where = rb.object().path();
        // A refused value leaves the world's old one in force, and e.settings takes it over
        // further down all the same, so that a value like -5 is reported once.
        if (now.mass != e.settings.mass && !now.kinematic) {
            if (now.mass > 0.0f && std::isfinite(now.mass))
                world_->set<BodyParam::Mass>(e.id, now.mass);
            else
                log_warning("physics: {}: RigidBody mass {} is not a positive number; keeping {}", where,
                            now.mass, world_->get<BodyParam::Mass>(e.id));
        }
        auto drag_ok = [&](float v) {
            if (v >= 0.0f && std::isfinite(v)) return true;
            log_warning("physics: {}: RigidBody drag {} is not a number of 0 or more; ignored", where, v);
            return false;
        };
        if (now.drag != e.settings.drag && drag_ok(now.drag)) world_->set<BodyParam::Drag>(e.id, now.drag);
        if (now.angular_drag != e.settings.angular_drag && drag_ok(now.angular_drag))
            world_->set<BodyParam::AngularDrag>(e.id, now.angular_drag);
        if (now.use_gravity != e.settings.use_gravity) world_->set<BodyParam::UseGravity>(e.id, now.use_gravity);
        if (now.constraints != e.settings.constraints) world_->set<BodyParam::Freeze>(e.id, now.constraints & kFreezeAll);
        if (now.com != e.settings.com) {
            if (physics_checks::is_finite(now.com))
                world_->set<BodyParam::CenterOfMass>(e.id, now.com);
            else
                log_warning("physics: {}: RigidBody center_of_mass is not finite; ignored", where);
        }
        e.settings = now;
        rb.dirty = false;
        // A sleeping body would otherwise not respond to its new settings until something touched
        // it.
        world_->wake(e.id);
    }
    // Moved by hand since the last step (a level set-up placing its truck): the body goes there.
    Transform& t = rb.transform();
    const Vec3 p = t.position();
    const Quat q = t.rotation();
    // Exact comparison works because the synced values were read back from this same Transform.
    if (p != e.synced_position || q != e.synced_rotation) {
        world_->set_pose(e.id, Pose{p, q});
        // Both ends of the interpolation move together, so the body is not drawn sliding from its
        // old place.
        e.synced_position = e.step_from_position = p;
        e.synced_rotation = e.step_from_rotation = q;
        e.mirrored_velocity = rb.velocity = Vec3(0);
    }
    // A difference means that a script wrote rb.velocity since it was last mirrored. After a
    // hand-made move both are zero, so a velocity written along with the move is dropped.
    if (rb.velocity != e.mirrored_velocity && !rb.is_kinematic) {
        world_->set_linear_velocity(e.id, rb.velocity);
        e.mirrored_velocity = rb.velocity;
    }
}

void PhysicsBridge::transform_changed(const SceneObject&) {
    // Just raises a flag, as it may be called for many objects; sync does the comparing, at most
    // once per frame.
    statics_changed_ = true;
}

void PhysicsBridge::watch_object(const SceneObject& obj, bool moves) {
    Transform& t = const_cast<SceneObject&>(obj).transform();
    if (t.watcher() == this) {
        // Once asked for, moves stay watched while the object lives: a spare look costs little.
        if (moves && !t.watches_moves()) t.set_watcher(this, true);
        return;
    }
    t.set_watcher(this, moves);
    // Dead objects are swept out only once the list has doubled: after a sweep that kept 100, the
    // next comes when there are more than 264. This keeps the cost per added object small.
    if (watched_objects_.size() > 2 * watched_objects_kept_ + 64) {
        std::erase_if(watched_objects_, [](const std::pair<Handle, const SceneObject*>& w) {
            return handle_table().get(w.first) != static_cast<const Object*>(w.second);
        });
        watched_objects_kept_ = watched_objects_.size();
    }
    watched_objects_.emplace_back(obj.handle(), &obj);
}

void PhysicsBridge::record(std::size_t slot) {
    // The snapshot check_colliders compares against. It must be renewed after a change is handled,
    // or the collider would count as changed at every check.
    Watch& w = watch_[slot];
    const SceneObject& o = *w.object;
    const Transform& t = o.transform();
    w.parent = o.parent();
    w.position = t.local_position();
    w.rotation = t.local_rotation();
    w.scale = t.local_scale();
    w.layer = o.layer();
}

void PhysicsBridge::watch(ColliderEntry& e) {
    // watch_ and watched_ run in parallel, and e.watch is the slot in both. Colliders with an
    // owner are watched for their layer alone; static ones also for moves of their object and its
    // ancestors.
    e.watch = watch_.size();
    Watch& w = watch_.emplace_back();
    w.object = &e.collider->object();
    w.is_static = e.owner == nullptr;
    watched_.push_back(&e);
    record(e.watch);
    watch_object(*w.object, w.is_static);
    if (w.is_static) watch_ancestors(w.parent);
}

void PhysicsBridge::unwatch(ColliderEntry& e) {
    if (e.watch == kNoWatch) return;
    // The last slot fills the gap and its entry learns the new number: with five slots, removing
    // slot 1 brings slot 4 there. Slot numbers held elsewhere are therefore no longer valid after
    // this call.
    if (e.watch + 1 != watch_.size()) {
        watch_[e.watch] = watch_.back();
        watched_[e.watch] = watched_.back();
        watched_[e.watch]->watch = e.watch;
    }
    watch_.pop_back();
    watched_.pop_back();
    e.watch = kNoWatch;
}

void PhysicsBridge::watch_ancestors(const SceneObject* from) {
    for (const SceneObject* o = from; o; o = o->parent()) {
        // The size is the index push_back will use if the object is new, so map and array agree.
        auto [it, added] = ancestor_slot_.try_emplace(o, ancestors_.size());
        // Watched already, and so are its parents; unless the slot is a dead object's at the same address.
        if (!added && ancestors_[it->second].handle == o->handle()) return;
        // Moves of an ancestor must raise the flag too, since they shift static colliders whose
        // own local pose stays the same.
        watch_object(*o, true);
        const Transform& t = o->transform();
        const AncestorWatch a{.handle = o->handle(),
                              .object = o,
                              .parent = o->parent(),
                              .position = t.local_position(),
                              .scale = t.local_scale(),
                              .rotation = t.local_rotation()};
        if (added)
            ancestors_.push_back(a);
        else
            ancestors_[it->second] = a;
    }
}

// Tells whether a living ancestor moved, turned, scaled or got another parent. The old snapshots
// are left in place; check_colliders throws the whole table away after a true.
bool PhysicsBridge::check_ancestors() {
    bool changed = false;
    for (std::size_t i = 0; i < ancestors_.size();) {
        AncestorWatch& a = ancestors_[i];
        if (handle_table().get(a.handle) != static_cast<const Object*>(a.object)) {
            // Gone: whatever static collider it held went with it or was moved out from under it first.
            auto it = ancestor_slot_.find(a.object);
            if (it != ancestor_slot_.end() && it->second == i) ancestor_slot_.erase(it);
            if (i + 1 != ancestors_.size()) {
                // The last entry fills the gap, and i is not advanced, so that this entry is
                // examined as well.
                a = ancestors_.back();
                ancestor_slot_[a.object] = i;
            }
            ancestors_.pop_back();
            continue;
        }
        const Transform& t = a.object->transform();
        if (a.object->parent() != a.parent || !same(t.local_position(), a.position) ||
            !same(t.local_rotation(), a.rotation) || !same(t.local_scale(), a.scale))
            changed = true;
        ++i;
    }
    return changed;
}

void PhysicsBridge::check_colliders() {
    // A moved ancestor makes every static collider a candidate, without working out which ones lie
    // below it; push_static then sorts out those whose world pose really changed.
    const bool parents_moved = check_ancestors();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < watch_.size(); ++i) {
        const Watch& w = watch_[i];
        const SceneObject& o = *w.object;
        const Transform& t = o.transform();
        // Differences are ORed into one number instead of being tested one by one, as this runs
        // over the whole table.
        const std::uint32_t d =
            std::uint32_t(o.layer() ^ w.layer) |
            (w.is_static ? diff(t.local_position(), w.position) | diff(t.local_rotation(), w.rotation) |
                               diff(t.local_scale(), w.scale) | std::uint32_t(o.parent() != w.parent)
                         : 0u);
        if (d || (parents_moved && w.is_static)) changed.push_back(i);
    }
    if (parents_moved) {
        // Watched again from scratch below, as the colliders are brought up to date.
        ancestors_.clear();
        ancestor_slot_.clear();
    }
    // Entries are collected before any is pushed: push_static may remove and add watch slots,
    // after which the indices in changed would point at other colliders.
    std::vector<ColliderEntry*> entries;
    entries.reserve(changed.size());
    for (std::size_t i : changed) {
        Watch& w = watch_[i];
        // A layer can be changed in place, without building the collider again, while the slot
        // numbers still hold.
        if (w.object->layer() != w.layer) {
            world_->set<ColliderParam::Layer>(watched_[i]->id, w.object->layer());
            w.layer = w.object->layer();
        }
        if (w.is_static) entries.push_back(watched_[i]);
    }
    for (ColliderEntry* e : entries) push_static(*e);
}

void PhysicsBridge::push_static(ColliderEntry& e) {
    if (!e.id || e.owner) return;
    Collider& c = *e.collider;
    SceneObject& obj = c.object();
    const Transform& t = obj.transform();
    const Vec3 p = t.position();
    const Quat q = t.rotation();
    const bool moved = !same(p, e.synced_position) || !same(q, e.synced_rotation);
    // A batched box is put into a batch again after its first move; the second brings the count to
    // 2, so it gets a body of its own, and later moves take the cheap set_pose path below.
    if (moved) ++e.moves;
    // A new scale needs a new shape, and a batched collider cannot be moved through its body,
    // which it shares with others.
    if (!same(world_scale(obj), e.synced_scale) || (moved && e.batch != kNoBatch)) {
        // Built again from the component as it is now: in a batch, or on a body of its own.
        remove_collider(e);
        place_collider(e);
        return;
    }
    if (moved) {
        world_->set_pose(e.body, Pose{p, q});
        e.synced_position = p;
        e.synced_rotation = q;
    }
    // Needed even if nothing moved: the snapshot may be out of date, and check_colliders may have
    // emptied the ancestor table. The rebuild path above gets both through watch.
    record(e.watch);
    watch_ancestors(watch_[e.watch].parent);
}

void PhysicsBridge::sync() {
    // Bodies first, so that colliders created in the same frame find their owners.
    while (!pending_bodies_.empty() || !pending_colliders_.empty()) {
        // The queues are swapped out before they are walked, because create_body queues the
        // colliders below it; the outer loop runs until neither queue has anything left.
        std::vector<RigidBody*> bodies;
        bodies.swap(pending_bodies_);
        for (RigidBody* rb : bodies) {
            auto it = bodies_.find(rb);
            // Skips components that have died, are about to, or were queued twice and already have
            // a body.
            if (it != bodies_.end() && !it->second.id && !rb->destroy_requested()) create_body(it->second);
        }
        std::vector<Collider*> cols;
        cols.swap(pending_colliders_);
        for (Collider* c : cols) {
            auto it = colliders_.find(c);
            if (it != colliders_.end()) place_collider(it->second);
        }
    }
    for (BodyEntry* e : ordered_bodies())
        if (e->id) push_body_state(*e);
    // Static colliders rarely move; looking once per frame keeps a city of them cheap.
    const std::uint64_t frame = frame_count();
    // A change after this frame's check keeps the flag up, so the first sync of a later frame
    // finds it.
    if (frame != statics_checked_frame_ && statics_changed_) {
        statics_checked_frame_ = frame;
        // Lowered before the check, so that a change reported while it runs is not lost.
        statics_changed_ = false;
        check_colliders();
    }
    dispatch_events();
}

void PhysicsBridge::fixed_step(float dt) {
    // Brings the world up to date before the clients and the step see it.
    sync();
    for (BodyEntry* b : ordered_bodies()) {
        // The pose before the step is where interpolated_pose starts from; the pose read back
        // below is where it ends.
        b->step_from_position = b->synced_position;
        b->step_from_rotation = b->synced_rotation;
    }
    // Walked by index, since a client that adds another one may make the vector move its storage.
    for (size_t i = 0; i < clients_.size(); ++i) clients_[i]->before_physics_step(dt);
    world_->step(dt);
    // The list is fetched again because a client may have created or destroyed bodies meanwhile.
    // Kinematic bodies are skipped: they follow their object, not the other way round.
    for (BodyEntry* b : ordered_bodies()) {
        BodyEntry& e = *b;
        if (!e.id || e.rb->is_kinematic || !world_->get<BodyParam::Enabled>(e.id)) continue;
        const Pose p = world_->pose(e.id);
        Transform& t = e.rb->transform();
        t.set_position(p.position);
        t.set_rotation(p.rotation);
        // Kept as the Transform reads them back, so the next step can tell a hand-made move.
        e.synced_position = t.position();
        e.synced_rotation = t.rotation();
        // Mirrored in both places, so push_body_state does not take the world's own result for a
        // script's wish.
        e.mirrored_velocity = e.rb->velocity = world_->linear_velocity(e.id);
    }
    for (size_t i = 0; i < clients_.size(); ++i) clients_[i]->after_physics_step(dt);
    queue_world_events();
    dispatch_events();
}

// ---------------------------------------------------------------- events

void PhysicsBridge::queue_world_events() {
    for (PhysicsEvent& ev : world_->take_events()) queue_.push_back(ev);
}

void PhysicsBridge::dispatch_events() {
    queue_world_events();
    // A handler may deactivate or destroy colliders: their exits join the queue and go out in turn.
    if (dispatching_) return;
    // Marks the outermost call. A nested one, from a handler that destroys a collider, has only
    // queued its events, and this loop delivers them after those already waiting.
    dispatching_ = true;
    while (!queue_.empty()) {
        // Copied, since the entry is popped before the handlers run and these may add to the
        // queue.
        const PhysicsEvent ev = queue_.front();
        queue_.pop_front();
        if (ev.type == PhysicsEventType::CollisionExit) continue;
        // Tags are resolved at delivery, so an event whose collider has died while it waited is
        // skipped instead of reaching a dead pointer.
        auto* a = dynamic_cast<Collider*>(component_from_tag(ev.a_user_data));
        auto* b = dynamic_cast<Collider*>(component_from_tag(ev.b_user_data));
        if (!a || !b || !a->has_object() || !b->has_object()) continue;
        switch (ev.type) {
            case PhysicsEventType::TriggerEnter:
                engine_.dispatch_trigger(*a, *b, true);
                break;
            case PhysicsEventType::TriggerExit:
                engine_.dispatch_trigger(*a, *b, false);
                break;
            case PhysicsEventType::CollisionEnter:
                engine_.dispatch_collision(*a, *b, ev.impact_speed);
                break;
            case PhysicsEventType::CollisionExit:
                break;
        }
        queue_world_events();
    }
    dispatching_ = false;
}

// ---------------------------------------------------------------- queries and commands

BodyId PhysicsBridge::body_of(const RigidBody& rb) {
    // 0 when the component is unknown or its body has not been built yet.
    auto it = bodies_.find(&rb);
    return it == bodies_.end() ? 0 : it->second.id;
}

ColliderId PhysicsBridge::collider_of(const Collider& c) {
    auto it = colliders_.find(&c);
    return it == colliders_.end() ? 0 : it->second.id;
}

Collider* PhysicsBridge::collider_by_id(ColliderId id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
}

RigidBody* PhysicsBridge::body_component_of(const Collider& c) const {
    // Null for a static collider as well as for an unknown one.
    auto it = colliders_.find(&c);
    return it == colliders_.end() ? nullptr : it->second.owner;
}

std::optional<RaycastHit> PhysicsBridge::raycast(Vec3 from, Vec3 to, std::uint32_t layer_mask,
                                                 BodyId ignore) {
    // Objects created or moved by hand since the last step are thus already where the ray expects
    // them.
    sync();
    const float length = glm::length(to - from);
    // Refuses a ray of no length, which has no direction, and one with NaN or infinite ends.
    if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
    const Vec3 dir = (to - from) / length;
    float travelled = 0;
    // Past the ignored body's own colliders a few times at most (a truck is a handful of boxes).
    for (int i = 0; i < 8; ++i) {
        auto hit = world_->raycast(from + dir * travelled, to, layer_mask);
        if (!hit) return std::nullopt;
        if (!ignore || hit->body != ignore) {
            hit->distance += travelled;
            return hit;
        }
        // Starts again 1 cm past the ignored surface. If the ignored body is hit at 2 m, the next
        // ray starts at 2.01; a hit 3 m along that one is returned with a distance of 5.01 from
        // the original start.
        travelled += hit->distance + 0.01f;
        if (travelled >= length) return std::nullopt;
    }
    // After eight hits on the ignored body the ray counts as having met nothing.
    return std::nullopt;
}

std::uint64_t PhysicsBridge::state_hash() const {
    std::vector<std::pair<BodyId, const BodyEntry*>> ids;
    ids.reserve(bodies_.size());
    for (const auto& [rb, e] : bodies_)
        if (e.id && world_->body_exists(e.id)) ids.emplace_back(e.id, &e);
    std::sort(ids.begin(), ids.end());  // ids grow with creation: the same order in every run
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    // Takes the bytes from the lowest up by shifting, so the machine's byte order does not matter.
    // Values are hashed bit for bit: the slightest difference in a pose changes the result.
    auto mix = [&h](const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &v[i], sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
    };
    for (const auto& [id, e] : ids) {
        // A kinematic body goes where its object is at the next sync, and any query syncs: a window's
        // camera ray would let its world pose run ahead of a headless run's. Its object's pose is the
        // same in both.
        const Transform& t = e->rb->transform();
        const Pose p = e->settings.kinematic ? Pose{t.position(), t.rotation()} : world_->pose(id);
        const Vec3 v = world_->linear_velocity(id), w = world_->angular_velocity(id);
        const float all[] = {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                             p.rotation.z, p.rotation.w, v.x, v.y, v.z, w.x, w.y, w.z};
        mix(all, 13);
    }
    return h;
}

void PhysicsBridge::teleport(SceneObject& obj) {
    // Builds what is still queued first, so that new bodies and colliders under obj are moved too.
    sync();
    for (BodyEntry* b : ordered_bodies()) {
        BodyEntry& e = *b;
        if (!e.id || !under(&e.rb->object(), obj)) continue;
        Transform& t = e.rb->transform();
        // Set for every body under obj, even one whose pose sync has just sent, so that all of
        // them end at rest with nothing to interpolate.
        world_->set_pose(e.id, Pose{t.position(), t.rotation()});
        e.synced_position = e.step_from_position = t.position();
        e.synced_rotation = e.step_from_rotation = t.rotation();
        e.mirrored_velocity = e.rb->velocity = Vec3(0);
    }
    // Collected first, because push_static can rearrange watch_ while it works. Pushing here
    // avoids waiting for the check that runs once per frame.
    std::vector<ColliderEntry*> statics;
    for (std::size_t i = 0; i < watch_.size(); ++i)
        if (watch_[i].is_static && under(watch_[i].object, obj)) statics.push_back(watched_[i]);
    for (ColliderEntry* e : statics) push_static(*e);
}

bool PhysicsBridge::interpolated_pose(const SceneObject& obj, float alpha, Vec3* position,
                                      Quat* rotation) const {
    // False tells the caller that there is no interpolated pose and leaves the outputs untouched:
    // for an object without a body, a kinematic one, or one moved since the step.
    const RigidBody* rb = obj.get_component<RigidBody>();
    if (!rb || rb->is_kinematic) return false;
    auto it = bodies_.find(rb);
    if (it == bodies_.end() || !it->second.id) return false;
    const BodyEntry& e = it->second;
    const Transform& t = obj.transform();
    // Moved by hand since the step (a teleport, a level's set-up): it is drawn where it was put.
    if (t.position() != e.synced_position || t.rotation() != e.synced_rotation) return false;
    // 0 is the pose before the last step and 1 the one after it: between x = 4 and x = 8, alpha
    // 0.25 gives 5.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    *position = glm::mix(e.step_from_position, e.synced_position, alpha);
    *rotation = glm::slerp(e.step_from_rotation, e.synced_rotation, alpha);
    return true;
}

void PhysicsBridge::apply_force(RigidBody& rb, Vec3 force) {
    // Without this a body added in the same frame would have no id yet, and the force would be
    // dropped.
    sync();
    if (BodyId id = body_of(rb)) world_->apply_force(id, force);
}

void PhysicsBridge::apply_impulse(RigidBody& rb, Vec3 impulse) {
    sync();
    if (BodyId id = body_of(rb)) world_->apply_impulse(id, impulse);
}

void PhysicsBridge::set_velocity(RigidBody& rb, Vec3 v) {
    sync();
    BodyId id = body_of(rb);
    if (!id) return;
    world_->set_linear_velocity(id, v);
    auto& e = bodies_[&rb];
    // Read back from the world, which may not have taken v as given; with both copies equal, the
    // next sync does not send it again.
    e.mirrored_velocity = rb.velocity = world_->linear_velocity(id);
}

void PhysicsBridge::add_client(PhysicsStepClient* client) {
    // A client added twice is still called once per step; clients run in the order they were
    // added.
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void PhysicsBridge::remove_client(PhysicsStepClient* client) {
    // Clients are held as plain pointers, so one has to be removed before it is destroyed.
    std::erase(clients_, client);
}

}  // namespace rv
