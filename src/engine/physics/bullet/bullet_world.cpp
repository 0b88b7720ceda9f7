/*
 * Runs rigid bodies, colliders and wheeled vehicles on Bullet behind integer ids, and turns
 * Bullet's contact manifolds into enter and exit events. Edits that alter a body's solid shape or
 * layers mostly just queue the body; flush() then rebuilds its compound before a step, a raycast
 * or a new vehicle. step() cuts its time into equal sub-steps, and Bullet calls before_substep and
 * after_substep round each one: vehicles, held forces and trigger poses first, then the state
 * guard and the pair scan. The pair lists stay sorted by key from scan to scan, and the difference
 * between two scans becomes the events that wait for take_events(). Collision trees of triangle
 * meshes sit in a process-wide cache, which scene prebuilding fills ahead of the colliders.
 */
#include "engine/physics/bullet/bullet_world.hpp"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"
#include "engine/physics/bullet/bullet_ray.hpp"
#include "engine/physics/bullet/bullet_vehicle.hpp"
#include "engine/physics/desc_checks.hpp"

namespace rv {

std::unique_ptr<PhysicsWorld> make_bullet_world() {
    return std::make_unique<bullet::BulletWorld>();
}

namespace bullet {

using namespace physics_checks;

namespace {

constexpr float kEnterDepth = 0.0f;      // a new pair needs a point at or below this separation, m
constexpr int kMaxSubsteps = 16;         // per step(); a longer dt is simulated slower than real time
constexpr float kMaxStep = 0.25f;        // s: larger steps are clamped (a stalled frame, not a jump)
constexpr float kDefaultMargin = 0.04f;  // Bullet's convex margin, m
constexpr int kMaxWheels = 16;
// Bullet's default sleep thresholds (0.8 m/s, 1 rad/s) put a rocking post to sleep in mid-swing;
// these still let a parked truck and a resting crate sleep within a few seconds.
constexpr float kSleepLinear = 0.15f;   // m/s
constexpr float kSleepAngular = 0.15f;  // rad/s

// The city's standing solids are the same triangles in every level and after every restart, and
// building their trees is most of what making them costs: a tree is built once per process and shared
// by every mesh shape of exactly those triangles (a tree holds no pointer to its mesh).
class MeshTreeCache {
  public:
    // Handed out by value: the copied shared_ptr keeps the tree alive for its collider even after
    // the cache has been cleared.
    struct Found {
        std::shared_ptr<btOptimizedBvh> tree;
        btVector3 aabb_min, aabb_max;  // the mesh shape's bounds, as it worked them out
    };

    // The key narrows the search and no more, since find() still compares the arrays themselves.
    // The counts go into the seed: 8 vertices and 36 indices mix in 8 * 31 + 36 = 284. Bytes are
    // hashed, so 0.0 and -0.0 give different keys though they compare equal; that costs a second
    // tree, not a wrong match.
    static std::uint64_t key_of(const TriangleMesh& m) {
        // Word by word: the city's solids are a few megabytes, hashed at every load.
        std::uint64_t h = 1469598103934665603ull ^ (m.vertices.size() * 31 + m.indices.size());
        auto mix = [&h](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::uint64_t w;
                // The copy reads eight bytes out of float or index storage without breaking
                // alignment or aliasing rules.
                std::memcpy(&w, b + i, 8);
                h = (h ^ w) * 0x100000001b3ull;
                // A multiplication carries changes towards the high bits only; the shift brings
                // them back down, so that the low bits depend on the whole word too.
                h ^= h >> 29;
            }
            // The bytes left over after the last full word: three vertices are 36 bytes, that is
            // four words and then four single bytes.
            for (; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
        };
        mix(m.vertices.data(), m.vertices.size() * sizeof(Vec3));
        mix(m.indices.data(), m.indices.size() * sizeof(std::uint32_t));
        return h;
    }

    // Looks through every entry under the key, as different meshes may hash alike. The result is
    // copied out while the lock is held, so a build() on another thread that clears the map cannot
    // pull it away.
    std::optional<Found> find(std::uint64_t key, const std::shared_ptr<const TriangleMesh>& mesh) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [first, last] = trees_.equal_range(key);
        for (auto it = first; it != last; ++it) {
            const TriangleMesh& known = *it->second.mesh;
            // The pointer test comes first: a mesh object met again is recognised without
            // comparing megabytes of vertices.
            if (it->second.mesh == mesh || (known.vertices == mesh->vertices && known.indices == mesh->indices))
                return it->second.found;
        }
        return std::nullopt;
    }

    // Adds a tree without looking for an existing one, so callers ask find() first. Two threads
    // that both miss the same mesh each build a tree and each add an entry; both trees are valid
    // and later lookups take whichever comes first.
    std::shared_ptr<btOptimizedBvh> build(std::uint64_t key, const std::shared_ptr<const TriangleMesh>& mesh,
                                          btStridingMeshInterface* data, const btVector3& aabb_min,
                                          const btVector3& aabb_max) {
        // The tree is constructed in place in aligned storage, so the deleter has to mirror that:
        // run the destructor by hand, then btAlignedFree. A plain delete would not match this
        // allocation.
        void* mem = btAlignedAlloc(sizeof(btOptimizedBvh), 16);
        std::shared_ptr<btOptimizedBvh> tree(new (mem) btOptimizedBvh(), [](btOptimizedBvh* t) {
            t->~btOptimizedBvh();
            btAlignedFree(t);
        });
        // Built before the lock is taken, so a large mesh does not hold up other threads' lookups.
        // The flag asks for quantised nodes, the same choice the mesh shapes here are constructed
        // with, and the bounds set the range that is quantised.
        tree->build(data, true, aabb_min, aabb_max);
        std::lock_guard<std::mutex> lock(mutex_);
        // A bound on what a process keeps: a run that meets ever new meshes starts the cache over.
        const std::size_t triangles = mesh->indices.size() / 3;
        held_triangles_ += triangles;
        // With 1,000,000 triangles held, adding 100,000 passes the limit of 1,048,576: the map is
        // emptied and the count restarts at 100,000. Colliders hold their own reference to their
        // tree, so clearing does not touch them. A single mesh above the limit is still stored.
        if (held_triangles_ > kMaxTriangles) {
            trees_.clear();
            held_triangles_ = triangles;
        }
        trees_.emplace(key, Entry{mesh, {tree, aabb_min, aabb_max}});
        return tree;
    }

  private:
    static constexpr std::size_t kMaxTriangles = std::size_t(1) << 20;
    // Holding the mesh keeps its arrays alive after its colliders have gone, because find()
    // compares later meshes against them.
    struct Entry {
        std::shared_ptr<const TriangleMesh> mesh;  // the first mesh the tree was built for
        Found found;
    };
    std::mutex mutex_;
    // A multimap, since unequal meshes can share a key and threads that race in build() can add
    // the same mesh twice.
    std::unordered_multimap<std::uint64_t, Entry> trees_;
    std::size_t held_triangles_ = 0;
};

// Constructed at first use, which the language makes thread-safe for a local static, and kept
// until the process ends, so it outlives any one world and carries over scene reloads.
MeshTreeCache& mesh_trees() {
    static MeshTreeCache cache;
    return cache;
}

// The tree a static mesh collider of this generated mesh, at this scale, is made with (the physics
// bridge scales the mesh's positions by the object's scale in the world).
void prebuild_tree(const GeneratedMesh& made, Vec3 scale) {
    auto m = std::make_shared<TriangleMesh>();
    m->vertices.reserve(made.positions.size());
    // The products must equal the collider's own vertices to the bit: find() compares exactly, and
    // a difference in the last place means a miss and a second build when the collider is made.
    for (const Vec3& p : made.positions) m->vertices.push_back(p * scale);
    m->indices = made.indices;
    // Meshes that make_shape would refuse are dropped here without a message; make_shape logs the
    // reason if a collider is really created from one.
    if (m->indices.empty() || m->indices.size() % 3 != 0) return;
    for (std::uint32_t i : m->indices)
        if (i >= m->vertices.size()) return;
    for (const Vec3& v : m->vertices)
        if (!is_finite(v)) return;
    const std::uint64_t key = MeshTreeCache::key_of(*m);
    // A scene that repeats a mesh at one scale gets through here once for the build and leaves
    // early for the repeats.
    if (mesh_trees().find(key, m)) return;
    // Bullet's view of the mesh exactly as make_shape gives it, so the tree is the one it would build.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(m->indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(std::uint32_t);
    part.m_numVertices = static_cast<int>(m->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m->vertices.data());
    part.m_vertexStride = sizeof(Vec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    btTriangleIndexVertexArray data;
    data.addIndexedMesh(part, PHY_INTEGER);
    // This shape serves to work out the bounds and is thrown away. It, the vertex array and the
    // part all point into m, which is fine for the length of this call since the finished tree
    // keeps no pointer to them; the cache entry holds m for later comparison.
    btBvhTriangleMeshShape shape(&data, true, /*buildBvh=*/false);
    mesh_trees().build(key, m, &data, shape.getLocalAabbMin(), shape.getLocalAabbMax());
}

// Walks the object tree depth first and multiplies the scales on the way down, component by
// component and without sign: under a parent at (2, 2, 2), a child scaled (-1, 1, 0.5) gets (2, 2,
// 1). An object that is skipped itself still has its children visited.
void prebuild_mesh_trees(const ObjectSpec& o, Vec3 parent_scale) {
    const Vec3 scale = parent_scale * glm::abs(o.scale);
    bool has_body = false;
    // A pass of its own, because the RigidBody may stand after the Collider in the component list
    // and has to be known before any collider is looked at.
    for (const ComponentSpec& c : o.components) has_body = has_body || (c.type && c.type->name == "RigidBody");
    for (const ComponentSpec& c : o.components) {
        if (has_body || !c.type || c.type->name != "Collider") continue;
        // Stays false when the component gives no shape field, so a collider that names a mesh
        // without choosing the mesh shape builds nothing.
        bool mesh_shape = false;
        std::string mesh;
        for (const auto& [field, value] : c.fields) {
            if (!field) continue;
            // A scene file names the shape, or gives its number.
            if (field->name == "shape")
                mesh_shape = value.type == Value::Type::Int ? value.i == int(ColliderShape::Mesh) : value.s == "Mesh";
            if (field->name == "mesh") mesh = value.s;
        }
        if (!mesh_shape || mesh.empty()) continue;
        if (auto made = find_generated_mesh(mesh)) prebuild_tree(*made, scale);
    }
    for (const ObjectSpec& child : o.children) prebuild_mesh_trees(child, scale);
}

// The user index tells what type the user pointer has, so it must be read before the cast;
// create_body and create_collider set the two together. An object with neither tag yields null,
// which PairFilter takes as belonging to no body.
BodyRec* owner_body(const btCollisionObject* obj) {
    if (obj->getUserIndex() == kBodyObject) return static_cast<BodyRec*>(obj->getUserPointer());
    if (obj->getUserIndex() == kSatelliteObject)
        return static_cast<ColliderRec*>(obj->getUserPointer())->body;
    return nullptr;
}

// Broadphase filter: layer bits first, then no pairs inside one body and none between two static bodies
// (static bodies carry custom groups here, so Bullet's own static-static rule does not apply).
class PairFilter : public btOverlapFilterCallback {
  public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        // Both directions have to agree. The bits of a body are the union over its solid
        // colliders, so this test is coarse: it may let through a body pair of which some
        // colliders must not meet, and child_pair_allowed settles those.
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0)
            return false;
        const BodyRec* b0 = owner_body(static_cast<btCollisionObject*>(p0->m_clientObject));
        const BodyRec* b1 = owner_body(static_cast<btCollisionObject*>(p1->m_clientObject));
        if (b0 && b1) {
            // Keeps a body's separate trigger object from pairing with the body's own solid
            // shapes.
            if (b0 == b1) return false;
            if (b0->type == BodyType::Static && b1->type == BodyType::Static) return false;
        }
        return true;
    }
};

// Child-level layer test for compounds: a body's colliders may sit on different layers. Shapes that
// are not ours (no user pointer) always pass.
bool child_pair_allowed(const btCollisionShape* s0, const btCollisionShape* s1) {
    // Example: a body has colliders on layers 2 and 5 and meets one on layer 7, where 5 and 7
    // collide but 2 and 7 do not. The broadphase passes the body pair because of layer 5, and this
    // test then drops the layer 2 child. The matrix is reached through the collider, as the
    // callback gets shapes and no world.
    const auto* c0 = static_cast<const ColliderRec*>(s0->getUserPointer());
    const auto* c1 = static_cast<const ColliderRec*>(s1->getUserPointer());
    if (!c0 || !c1 || !c0->layers) return true;
    return c0->layers->collide(c0->layer, c1->layer);
}

// Bullet multiplies velocity by (1 - damping)^dt. With damping = 1 - e^-drag that becomes e^(-drag
// * dt), an exponential decay that does not depend on the sub-step length. Drag 0.5 gives damping
// 0.393 and leaves 0.607 of the speed after one second; drag 0 gives exactly 0.
float damping_of(float drag) {
    return 1.0f - std::exp(-drag);
}

// Turns three neighbouring flag bits into per-axis factors, 0 for frozen and 1 for free. Callers
// use shift 0 for position and 3 for rotation: flags 0b000101 with shift 0 give (0, 1, 0), so X
// and Z are held and Y is free.
btVector3 freeze_factor(std::uint32_t flags, int shift) {
    return btVector3(flags >> shift & 1u ? 0.0f : 1.0f, flags >> (shift + 1) & 1u ? 0.0f : 1.0f,
                     flags >> (shift + 2) & 1u ? 0.0f : 1.0f);
}

bool finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool finite(const btTransform& t) {
    const btMatrix3x3& m = t.getBasis();
    return finite(t.getOrigin()) && finite(m[0]) && finite(m[1]) && finite(m[2]);
}

// Ids 3 and 7 give 3 * 2^32 + 7 = 12884901895, so keys sort by the first id and then by the
// second. The two ids must already be in their settled order, or one pair would appear under two
// keys.
std::uint64_t pair_key(ColliderId a, ColliderId b) {
    return std::uint64_t{a} << 32 | b;
}

// Box shapes keep Bullet's margin inside their extents; tiny boxes need a smaller margin than the
// default, or their inner box turns negative.
std::unique_ptr<btBoxShape> make_box(const btVector3& half) {
    auto box = std::make_unique<btBoxShape>(half);
    const float smallest = std::min({half.x(), half.y(), half.z()});
    // A half extent of 0.05 m is below 0.08, so the margin becomes 0.025 and the inner box keeps
    // 0.025. The outer size stays as asked, because the box shape takes its margin out of the
    // extents.
    if (smallest < 2.0f * kDefaultMargin) box->setMargin(smallest * 0.5f);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- world

BulletWorld::BulletWorld() {
    build_library_world();
    // These hooks are globals of the library, shared by all worlds in the process. Each world
    // installs the same function, so it does not matter which was made last.
    gCompoundChildShapePairCallback = &child_pair_allowed;
    gCompoundCompoundChildShapePairCallback = &child_pair_allowed;
}

// Makes the Bullet objects from nothing, both for the constructor and for an emptied world. No
// body, collider or vehicle may be in the old world at this point, as their links to it are not
// carried over; gravity is the one setting read back and kept.
void BulletWorld::build_library_world() {
    const btVector3 g = world_ ? world_->getGravity() : btVector3(0, -9.81f, 0);
    // Torn down from the top: the world points at the solver, broadphase and dispatcher, and the
    // dispatcher at the configuration, so each goes before what it refers to. Building runs in the
    // opposite order.
    world_.reset();
    filter_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    config_.reset();
    config_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<DynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
    world_->setGravity(g);
    // Static objects never move unless set_pose says so, which updates their bounds itself.
    world_->setForceUpdateAllAabbs(false);
    filter_ = std::make_unique<PairFilter>();
    broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter_.get());
    // The last argument picks the hook: true runs before a sub-step, false after it. Both calls
    // also store this as the world's user info, from which the static callbacks get back to the
    // object.
    world_->setInternalTickCallback(&BulletWorld::pre_tick, this, true);
    world_->setInternalTickCallback(&BulletWorld::post_tick, this, false);
    scans_ = 0;
    used_ = false;
}

void BulletWorld::start_afresh_if_emptied() {
    // The broadphase tree, the pair cache and the solver keep their shape after their objects have
    // gone, and a scene built into them again simulates a hair differently from the first time. A
    // world that has been emptied (a scene reload) is built anew, so a reload is a fresh start.
    if (!used_ || !bodies_.empty() || !colliders_.empty() || !vehicles_.empty()) return;
    retired_.clear();  // the compounds that pointed at their shapes went with their bodies
    build_library_world();
}

void DynamicsWorld::addRigidBody(btRigidBody* body) {
    btDiscreteDynamicsWorld::addRigidBody(body);
    note_kinematic(body);
}

void DynamicsWorld::addRigidBody(btRigidBody* body, int group, int mask) {
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    note_kinematic(body);
}

void DynamicsWorld::note_kinematic(btRigidBody* body) {
    // Once only, whichever way it was added: a second save in one step would zero its velocity.
    if (body->isKinematicObject() && std::find(kinematic_.begin(), kinematic_.end(), body) == kinematic_.end())
        kinematic_.push_back(body);
}

// The list holds raw pointers, so a body has to leave it here or the next saveKinematicState would
// touch it after its end. A body that is not in the list is simply not found.
void DynamicsWorld::removeRigidBody(btRigidBody* body) {
    kinematic_.erase(std::remove(kinematic_.begin(), kinematic_.end(), body), kinematic_.end());
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

// Bullet's own version walks every collision object in the world to find the kinematic ones; with
// the list the cost follows their number instead. A body must carry its kinematic flag before it
// is added, since it is noted at that moment.
void DynamicsWorld::saveKinematicState(btScalar time_step) {
    for (btRigidBody* body : kinematic_)
        if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
            body->saveKinematicState(time_step);
}

// Bullet's world keeps raw pointers, so every object is taken out before its record is freed.
// Vehicles go next, as they refer to the chassis bodies.
BulletWorld::~BulletWorld() {
    for (auto& [id, c] : colliders_)
        if (c->satellite_in_world) world_->removeCollisionObject(c->satellite.get());
    for (auto& [id, b] : bodies_)
        if (b->rb_in_world) world_->removeRigidBody(b->rb.get());
    vehicles_.clear();
    colliders_.clear();
    bodies_.clear();
    retired_.clear();
}

// Gives null for an id that is not known and reports it together with the name of the calling
// operation. Callers turn null into doing nothing or into a neutral value, so a stale id does not
// stop the program. The returned pointer holds until the body is destroyed.
BodyRec* BulletWorld::find_body(BodyId id, const char* op) const {
    auto it = bodies_.find(id);
    if (it != bodies_.end()) return it->second.get();
    stale_.report("body", op, id);
    return nullptr;
}

ColliderRec* BulletWorld::find_collider(ColliderId id, const char* op) const {
    auto it = colliders_.find(id);
    if (it != colliders_.end()) return it->second.get();
    stale_.report("collider", op, id);
    return nullptr;
}

VehicleRec* BulletWorld::find_vehicle(VehicleId id, const char* op) const {
    auto it = vehicles_.find(id);
    if (it != vehicles_.end()) return it->second.get();
    stale_.report("vehicle", op, id);
    return nullptr;
}

void BulletWorld::set_gravity(Vec3 g) {
    if (!vector_ok("set_gravity", g, 1000.0f)) return;
    world_->setGravity(to_bt(g));
    for (BodyRec* b : moving_) b->rb->activate(true);
}

Vec3 BulletWorld::gravity() const {
    return to_rv(world_->getGravity());
}

void BulletWorld::set_layer_collision(int a, int b, bool collide) {
    if (!layers_.set(a, b, collide)) {
        log_warning("physics: set_layer_collision: layers {} and {} must both be in 0..31", a, b);
        return;
    }
    // The new matrix reaches Bullet at the next flush, so a run of changes costs one round of
    // re-adding and not one each.
    layers_dirty_ = true;
}

void BulletWorld::set_substep(float seconds) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused as
    // well.
    if (!(seconds >= 1.0f / 1000.0f && seconds <= 0.1f)) {
        log_warning("physics: set_substep: {} s is outside 0.001..0.1; keeping {}", seconds, substep_);
        return;
    }
    substep_ = seconds;
}

// Swapping hands over the list and leaves an empty one, so each event is delivered once. Events
// pile up over several steps until somebody takes them.
std::vector<PhysicsEvent> BulletWorld::take_events() {
    std::vector<PhysicsEvent> out;
    out.swap(events_);
    return out;
}

// Advances the world by dt. A dt of zero returns at once and leaves queued edits and held forces
// for the next real step. Negative, NaN and infinite values are logged and likewise simulate
// nothing.
void BulletWorld::step(float dt) {
    if (dt == 0.0f) return;
    if (!(dt > 0.0f) || !std::isfinite(dt)) {
        log_warning("physics: step: dt {} is not a positive number; nothing simulated", dt);
        return;
    }
    dt = std::min(dt, kMaxStep);
    flush();
    // The small subtraction keeps rounding from adding a sub-step when dt is a whole multiple.
    // With substep_ at 0.01, dt 0.03 gives 3 sub-steps and dt 0.035 gives 4 of 0.00875 s. At dt
    // 0.25 the 25 wanted are cut to 16, and h grows to 0.015625 so that they still cover dt.
    const int n = std::clamp(static_cast<int>(std::ceil(dt / substep_ - 1e-3f)), 1, kMaxSubsteps);
    const float h = dt / static_cast<float>(n);
    // One Bullet call per sub-step with its variable-step mode: exact sub-steps of h, no leftover time
    // carried between frames and no interpolated poses. Forces given for this step are re-applied in
    // every sub-step by the pre-tick.
    for (int i = 0; i < n; ++i) world_->stepSimulation(h, 0);
    // Cleared after the last sub-step and not within the loop, so a force acts over the whole dt:
    // 100 N on 10 kg for 0.02 s adds 0.2 m/s, whether that was one sub-step or four.
    for (BodyRec* b : moving_) {
        b->pending_force.setZero();
        b->pending_torque.setZero();
    }
}

std::optional<RaycastHit> BulletWorld::raycast(Vec3 from, Vec3 to, std::uint32_t layer_mask) const {
    if (!is_finite(from) || !is_finite(to)) {
        log_warning("physics: raycast: the segment is not finite");
        return std::nullopt;
    }
    // Applies queued edits first, so that a ray cast right after a collider was made, removed or
    // switched already sees the change. The cast away from const is needed because flush() alters
    // the world.
    const_cast<BulletWorld*>(this)->flush();
    LayerRayCallback cb(to_bt(from), to_bt(to), layer_mask, nullptr);
    world_->rayTest(cb.from, cb.to, cb);
    if (!cb.hasHit()) return std::nullopt;
    RaycastHit hit;
    hit.point = to_rv(cb.hit_point);
    // A zero normal cannot be normalised without dividing by zero, so straight up is given in its
    // place.
    hit.normal = to_rv(cb.hit_normal.fuzzyZero() ? btVector3(0, 1, 0) : cb.hit_normal.normalized());
    // The fraction runs along the segment: a hit at 0.25 of a 20 m ray lies 5 m from its start.
    hit.distance = glm::length(to - from) * cb.m_closestHitFraction;
    // An object that resolves to no collider still counts as a hit with point, normal and
    // distance; the collider and body ids keep their defaults.
    if (cb.collider) {
        hit.collider = cb.collider->id;
        hit.body = cb.collider->body->id;
        hit.sub_index = cb.sub_index;
    }
    return hit;
}

// ---------------------------------------------------------------- building bodies

btTransform BulletWorld::origin_transform(const BodyRec& b) const {
    // Bullet places a body by its centre of mass, callers by its origin. For an unrotated body at
    // (0, 2, 0) with its centre at (0, -0.5, 0), Bullet holds (0, 1.5, 0), and taking the offset
    // off gives 2 again. It must be built_com: com may already hold a newer value that the Bullet
    // transform does not reflect until the rebuild.
    return b.rb->getWorldTransform() * translation(to_bt(-b.built_com));
}

void BulletWorld::set_origin_transform(BodyRec& b, const btTransform& origin) {
    const btTransform t = origin * translation(to_bt(b.built_com));
    b.rb->setWorldTransform(t);
    // Bullet derives a kinematic body's velocity from the gap between these two transforms, so
    // setting both keeps a jump from being read as motion.
    b.rb->setInterpolationWorldTransform(t);
    // Both reference poses move along. With the old pin, guard_state would pull a frozen body back
    // to where it was; with the old last_good, a later recovery would undo the move.
    b.pin = t;
    b.last_good = t;
    if (b.rb_in_world) world_->updateSingleAabb(b.rb.get());
    sync_satellites(b);
}

// Joins the bits of the body's solid colliders: layers 2 and 5 give the group 0b100100. It reads
// children, so rebuild() has to fill that list first. Separate trigger objects have a filter of
// their own and are not counted here.
void BulletWorld::compute_filter(BodyRec& b) {
    b.group = 0;
    b.mask = 0;
    for (const BodyRec::Child& c : b.children) {
        b.group |= LayerMatrix::bit(c.collider->layer);
        b.mask |= layers_.mask(c.collider->layer);
    }
}

// Sets mass and inertia from the parts as they stand, measured from b.com. Bodies that are not
// dynamic get mass 0, which is how Bullet marks an immovable body.
void BulletWorld::apply_mass_props(BodyRec& b) {
    if (b.type != BodyType::Dynamic) {
        b.rb->setMassProps(0, btVector3(0, 0, 0));
        return;
    }
    // Inertia about the centre of mass from the solid colliders, mass shared by volume, with the
    // parallel-axis term: this is what makes a low centre of mass resist tipping.
    float total_volume = 0;
    for (const ColliderRec* c : b.colliders)
        if (c->enabled && !c->uses_satellite())
            for (const auto& p : c->parts) total_volume += p.volume;
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (total_volume > 0) {
        for (const ColliderRec* c : b.colliders) {
            if (!c->enabled || c->uses_satellite()) continue;
            for (const auto& p : c->parts) {
                // Shares by volume: parts of 1 and 3 cubic metres in an 800 kg body weigh 200 and
                // 600 kg.
                const float m = b.mass * p.volume / total_volume;
                btVector3 local(0, 0, 0);
                p.shape->calculateLocalInertia(m, local);
                const btMatrix3x3& r = p.local.getBasis();
                btMatrix3x3 diag(local.x(), 0, 0, 0, local.y(), 0, 0, 0, local.z());
                // The inertia of a part is known along its own axes; this turns it into the body's
                // axes before the parts are summed.
                btMatrix3x3 rotated = r * diag * r.transpose();
                const btVector3 d = p.local.getOrigin() - to_bt(b.com);
                const float d2 = d.length2();
                // The parallel-axis term, to be multiplied by the mass. A 10 kg part 2 m straight
                // above the centre of mass adds 10 * 4 = 40 about X and Z and nothing about Y.
                btMatrix3x3 shift(d2 - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(),
                                  d2 - d.y() * d.y(), -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(),
                                  d2 - d.z() * d.z());
                for (int i = 0; i < 3; ++i) tensor[i] += rotated[i] + shift[i] * m;
            }
        }
    }
    // Bullet takes three moments along the body's own axes, so the diagonal of the sum is what
    // goes in.
    btVector3 inertia(tensor[0][0], tensor[1][1], tensor[2][2]);
    const float fallback = 0.1f * b.mass;  // a solid ball of 0.5 m radius
    // Catches a body without solid parts, a vanishing moment and a NaN, which fails the
    // comparison. A zero moment would not do: Bullet reads it as infinite resistance, and the body
    // could not turn about that axis.
    for (int i = 0; i < 3; ++i)
        if (!(inertia[i] > 1e-6f * b.mass)) inertia[i] = fallback;
    b.rb->setMassProps(b.mass, inertia);
    b.rb->setLinearFactor(freeze_factor(b.freeze, 0));
    b.rb->setAngularFactor(freeze_factor(b.freeze, 3));
    // Works out the world-space inverse inertia from the current rotation, so it follows
    // setMassProps and, in rebuild(), the setting of the transform.
    b.rb->updateInertiaTensor();
}

// Sets up continuous collision from the size of the shape, which must already be in place. A
// threshold of 0 turns it off. With a smallest half extent of 0.5 m, moves of more than 0.25 m in
// a sub-step are swept with a sphere of 0.4 m radius; the floor of 0.01 keeps the threshold above
// zero for very flat shapes.
void BulletWorld::apply_ccd(BodyRec& b) {
    if (!b.continuous || b.children.empty()) {
        b.rb->setCcdMotionThreshold(0);
        return;
    }
    btVector3 lo, hi;
    b.rb->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 half = (hi - lo) * 0.5f;
    const float smallest = std::max(0.01f, std::min({half.x(), half.y(), half.z()}));
    b.rb->setCcdMotionThreshold(smallest * 0.5f);
    b.rb->setCcdSweptSphereRadius(smallest * 0.8f);
}

// Makes the compound, filter, mass and world entry anew from the body's collider list, keeping its
// origin and motion. Leaving and re-entering the world discards Bullet's cached pairs, which is
// what lets a new filter take effect; hold_pair covers the contacts that get lost on the way.
void BulletWorld::rebuild(BodyRec& b) {
    b.dirty = false;
    const bool was_in_world = b.rb_in_world;
    if (was_in_world) remove_from_world(b);
    // Read while built_com still describes the old centre of mass; after the assignment further
    // down, the same call would give a different origin.
    const btTransform origin = origin_transform(b);
    const btVector3 v = b.rb->getLinearVelocity(), w = b.rb->getAngularVelocity();
    const btVector3 old_com_world = b.rb->getWorldTransform().getOrigin();

    std::size_t count = 0;
    for (const ColliderRec* c : b.colliders)
        if (c->enabled && !c->uses_satellite()) count += c->parts.size();
    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(count));
    b.children.clear();
    b.children.reserve(count);
    // Bullet wants the compound's zero point at the centre of mass, so each part is moved by the
    // opposite of com.
    const btTransform shift = translation(to_bt(-b.com));
    for (ColliderRec* c : b.colliders) {
        if (!c->enabled || c->uses_satellite()) continue;
        for (std::size_t i = 0; i < c->parts.size(); ++i) {
            compound->addChildShape(shift * c->parts[i].local, c->parts[i].shape);
            // Pushed in step with addChildShape: entry k of children describes child k of the
            // compound, and that index is what links a child back to its collider and part.
            b.children.push_back({c, static_cast<int>(i)});
        }
    }
    b.all_boxes = std::all_of(b.children.begin(), b.children.end(),
                              [](const BodyRec::Child& c) { return c.collider->shape == ShapeType::Box; });
    // Bullet must have some shape at all times, so a body with nothing solid gets its own empty
    // one.
    b.rb->setCollisionShape(b.children.empty() ? static_cast<btCollisionShape*>(&b.empty_shape)
                                               : static_cast<btCollisionShape*>(compound.get()));
    b.compound = std::move(compound);  // the old compound goes only after Bullet let go of it
    b.built_com = b.com;
    const btTransform t = origin * translation(to_bt(b.com));
    b.rb->setWorldTransform(t);
    b.rb->setInterpolationWorldTransform(t);
    // Example: turning at 2 rad/s about Z, with the centre of mass moved by 1 m along X, the new
    // point moves 2 m/s faster along Y. Without the correction the visible body would change
    // course when its colliders change.
    if (b.moving()) {
        // The centre of mass moved inside a turning body: its velocity is that of the new point.
        b.rb->setLinearVelocity(v + w.cross(t.getOrigin() - old_com_world));
        b.rb->setAngularVelocity(w);
    }
    b.pin = t;
    b.last_good = t;
    compute_filter(b);
    apply_mass_props(b);
    apply_ccd(b);
    if (b.vehicle) update_wheel_connections(*b.vehicle->vehicle, b.com);
    // A disabled body is rebuilt too but stays outside; set_body_enabled adds it later without
    // another rebuild.
    if (b.enabled) add_to_world(b);
    if (b.moving()) b.rb->activate(true);
    // Marks that this body's manifolds were lost before the coming scan. hold_pair compares the
    // mark with scans_ to tell such a loss from a real parting.
    if (was_in_world && !b.moving()) b.rebuilt_at = scans_;
}

void BulletWorld::add_to_world(BodyRec& b) {
    // A static body without solid colliders has nothing to collide with; keep it out of the broadphase.
    if (!b.rb_in_world && !(b.type == BodyType::Static && b.children.empty())) {
        world_->addRigidBody(b.rb.get(), static_cast<int>(b.group), static_cast<int>(b.mask));
        if (!b.use_gravity) b.rb->setGravity(btVector3(0, 0, 0));
        b.rb_in_world = true;
    }
    // Runs even when the body itself was kept out above, so a static body that carries nothing but
    // triggers still has them in the world. add_satellite skips those already there.
    for (ColliderRec* c : b.colliders)
        if (c->enabled && c->uses_satellite()) add_satellite(*c);
}

void BulletWorld::remove_from_world(BodyRec& b) {
    if (b.rb_in_world) world_->removeRigidBody(b.rb.get());
    b.rb_in_world = false;
    for (ColliderRec* c : b.colliders) remove_satellite(*c);
}

// A satellite stands for parts[0]: create_collider gives a collider of this kind exactly one part.
// The flag makes a second call harmless, where adding the object to Bullet twice would not be.
void BulletWorld::add_satellite(ColliderRec& c) {
    if (c.satellite_in_world) return;
    c.satellite->setWorldTransform(origin_transform(*c.body) * c.parts[0].local);
    const std::uint32_t group = LayerMatrix::bit(c.layer), mask = layers_.mask(c.layer);
    world_->addCollisionObject(c.satellite.get(), static_cast<int>(group), static_cast<int>(mask));
    c.satellite_in_world = true;
}

void BulletWorld::remove_satellite(ColliderRec& c) {
    if (!c.satellite_in_world) return;
    world_->removeCollisionObject(c.satellite.get());
    c.satellite_in_world = false;
}

// Brings the separate objects to the body's present pose outside a step, so a ray or query after a
// move finds them in place.
void BulletWorld::sync_satellites(BodyRec& b) {
    const btTransform origin = origin_transform(b);
    for (ColliderRec* c : b.colliders) {
        if (!c->satellite_in_world) continue;
        c->satellite->setWorldTransform(origin * c->parts[0].local);
        // Satellites of static bodies are not refreshed by the world; moving ones are every sub-step.
        if (b.type == BodyType::Static) world_->updateSingleAabb(c->satellite.get());
    }
}

// Applies what was queued: layer changes, then body rebuilds, then the release of shapes kept
// back. The release comes last because the old compounds point at those shapes until their
// rebuild.
void BulletWorld::flush() {
    if (layers_dirty_) {
        layers_dirty_ = false;
        // Pairs already in the cache were made under the old matrix: re-add everything.
        for (auto& [id, c] : colliders_)
            if (c->satellite_in_world) {
                remove_satellite(*c);
                add_satellite(*c);
            }
        for (auto& [id, b] : bodies_)
            if (!b->dirty) dirty_.push_back(b.get()), b->dirty = true;
    }
    // The flag is tested again because destroy_collider_now can rebuild a queued body on the spot;
    // it then still stands in the list but has nothing left to do.
    for (BodyRec* b : dirty_)
        if (b->dirty) rebuild(*b);
    dirty_.clear();
    retired_.clear();
}

// ---------------------------------------------------------------- bodies

BodyId BulletWorld::create_body(const BodyDesc& in) {
    // Must come before the new record exists, since only a world without any objects may be built
    // anew.
    start_afresh_if_emptied();
    used_ = true;
    const BodyDesc d = checked_body_desc(in);
    auto rec = std::make_unique<BodyRec>();
    BodyRec& b = *rec;
    // Bodies, colliders and vehicles draw from one counter, so an id of one kind does not turn up
    // as a live id of another.
    b.id = next_id_++;
    b.type = d.type;
    b.mass = d.type == BodyType::Dynamic ? d.mass : 0.0f;
    b.drag = d.drag;
    b.angular_drag = d.angular_drag;
    b.com = d.center_of_mass;
    b.built_com = d.center_of_mass;
    b.freeze = d.freeze;
    b.use_gravity = d.use_gravity;
    b.continuous = d.continuous;
    b.user_data = d.user_data;

    // Bullet needs a shape and an inertia to construct the body; the empty shape and the unit
    // inertia are placeholders until the first rebuild sets the real ones.
    btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, &b.empty_shape, btVector3(1, 1, 1));
    info.m_friction = d.friction;
    info.m_restitution = d.restitution;
    info.m_linearDamping = damping_of(d.drag);
    info.m_angularDamping = damping_of(d.angular_drag);
    info.m_linearSleepingThreshold = kSleepLinear;
    info.m_angularSleepingThreshold = kSleepAngular;
    b.rb = std::make_unique<btRigidBody>(info);
    b.rb->setUserIndex(kBodyObject);
    // A raw pointer into the record. The record is held by unique_ptr, so its address stays the
    // same when it moves into the map.
    b.rb->setUserPointer(&b);
    if (d.type == BodyType::Kinematic) {
        // Set here, ahead of the flush that adds the body, because DynamicsWorld notes kinematic
        // bodies as they are added. With sleep disabled, its kinematic state is saved every
        // sub-step.
        b.rb->setCollisionFlags(b.rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        b.rb->setActivationState(DISABLE_DEACTIVATION);
    }
    if (!d.use_gravity) b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    const btTransform t = to_bt(d.position, d.rotation) * translation(to_bt(b.com));
    b.rb->setWorldTransform(t);
    b.rb->setInterpolationWorldTransform(t);
    b.pin = b.last_good = t;
    b.rb->setLinearFactor(freeze_factor(b.freeze, 0));
    b.rb->setAngularFactor(freeze_factor(b.freeze, 3));
    if (b.moving()) moving_.push_back(&b);
    dirty_.push_back(&b);
    const BodyId id = b.id;
    bodies_[id] = std::move(rec);
    return id;
}

// The order matters: the vehicle goes first as it refers to the chassis, then the pairs while
// their collider and body records can still be read for the exit events, then the world entry, and
// the records last. The raw pointers in moving_ and dirty_ are removed before the body is freed.
void BulletWorld::destroy_body(BodyId id) {
    BodyRec* b = find_body(id, "destroy_body");
    if (!b) return;
    if (b->vehicle) destroy_vehicle(b->vehicle->id);
    drop_pairs(*b);
    remove_from_world(*b);
    for (ColliderRec* c : b->colliders) colliders_.erase(c->id);
    b->colliders.clear();
    moving_.erase(std::remove(moving_.begin(), moving_.end(), b), moving_.end());
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), b), dirty_.end());
    bodies_.erase(id);
}

void BulletWorld::set_body_enabled(BodyId id, bool enabled) {
    BodyRec* b = find_body(id, "set_body_enabled");
    if (!b || b->enabled == enabled) return;
    b->enabled = enabled;
    if (!enabled) {
        // Sends the exit events now and wakes bodies resting on this one. With the pairs gone from
        // the lists, the next scan does not report them a second time.
        drop_pairs(*b);
        remove_from_world(*b);
        return;
    }
    if (b->dirty) return;  // the pending rebuild adds it
    add_to_world(*b);
    b->rb->activate(true);
}

bool BulletWorld::body_enabled(BodyId id) const {
    const BodyRec* b = find_body(id, "body_enabled");
    return b && b->enabled;
}

BodyType BulletWorld::body_type(BodyId id) const {
    const BodyRec* b = find_body(id, "body_type");
    return b ? b->type : BodyType::Static;
}

Pose BulletWorld::pose(BodyId id) const {
    const BodyRec* b = find_body(id, "pose");
    if (!b) return {};
    const btTransform t = origin_transform(*b);
    return Pose{to_rv(t.getOrigin()), normalized_or_identity(rotation_of(t))};
}

void BulletWorld::set_pose(BodyId id, const Pose& pose) {
    BodyRec* b = find_body(id, "set_pose");
    Pose p = pose;
    if (!b || !pose_ok("set_pose", p)) return;
    set_origin_transform(*b, to_bt(p.position, p.rotation));
    // A moved body starts from rest in its new place and is awake, so that it notices what it now
    // touches.
    if (b->moving()) {
        b->rb->setLinearVelocity(btVector3(0, 0, 0));
        b->rb->setAngularVelocity(btVector3(0, 0, 0));
        b->rb->activate(true);
        return;
    }
    // A static body moved from under (or into) bodies asleep on it: they fall or get pushed.
    for (const PairState& pair : contact_pairs_)
        for (const ColliderRec* c : b->colliders)
            if (pair.a == c || pair.b == c) wake_partner(pair, *c);
}

Vec3 BulletWorld::linear_velocity(BodyId id) const {
    const BodyRec* b = find_body(id, "linear_velocity");
    return b ? to_rv(b->rb->getLinearVelocity()) : Vec3(0);
}

void BulletWorld::set_linear_velocity(BodyId id, Vec3 v) {
    BodyRec* b = find_body(id, "set_linear_velocity");
    if (!b || !vector_ok("set_linear_velocity", v, kMaxSpeed) || b->type != BodyType::Dynamic) return;
    // The factors blank frozen axes: with Y frozen, (3, 4, 0) becomes (3, 0, 0). The angular
    // setter does the same for rotation.
    b->rb->setLinearVelocity(to_bt(v) * b->rb->getLinearFactor());
    b->rb->activate(true);
}

Vec3 BulletWorld::angular_velocity(BodyId id) const {
    const BodyRec* b = find_body(id, "angular_velocity");
    return b ? to_rv(b->rb->getAngularVelocity()) : Vec3(0);
}

void BulletWorld::set_angular_velocity(BodyId id, Vec3 w) {
    BodyRec* b = find_body(id, "set_angular_velocity");
    if (!b || !vector_ok("set_angular_velocity", w, kMaxSpeed) || b->type != BodyType::Dynamic) return;
    b->rb->setAngularVelocity(to_bt(w) * b->rb->getAngularFactor());
    b->rb->activate(true);
}

// Forces add up in pending_force and reach Bullet in before_substep, once per sub-step until the
// step ends. Several calls between two steps sum up, and bodies that are not dynamic are passed
// over silently.
void BulletWorld::apply_force(BodyId id, Vec3 force) {
    BodyRec* b = find_body(id, "apply_force");
    if (!b || !vector_ok("apply_force", force, kMaxForce) || b->type != BodyType::Dynamic) return;
    b->pending_force += to_bt(force);
    b->rb->activate(true);
}

void BulletWorld::apply_force_at(BodyId id, Vec3 force, Vec3 world_point) {
    BodyRec* b = find_body(id, "apply_force_at");
    if (!b || !vector_ok("apply_force_at", force, kMaxForce) ||
        !vector_ok("apply_force_at (point)", world_point, kMaxCoordinate) || b->type != BodyType::Dynamic)
        return;
    // Bullet's transform sits at the centre of mass, so r is the lever arm. With r = (0, 0, 2) and
    // a force of (10, 0, 0) the torque is (0, 20, 0). The arm is taken now and kept for all
    // sub-steps of the coming step, even as the body moves.
    const btVector3 r = to_bt(world_point) - b->rb->getWorldTransform().getOrigin();
    b->pending_force += to_bt(force);
    b->pending_torque += r.cross(to_bt(force));
    b->rb->activate(true);
}

void BulletWorld::apply_torque(BodyId id, Vec3 torque) {
    BodyRec* b = find_body(id, "apply_torque");
    if (!b || !vector_ok("apply_torque", torque, kMaxForce) || b->type != BodyType::Dynamic) return;
    b->pending_torque += to_bt(torque);
    b->rb->activate(true);
}

// Unlike a force, an impulse changes the velocity at once and does not depend on dt: 50 N s on 10
// kg adds 5 m/s before the next step.
void BulletWorld::apply_impulse(BodyId id, Vec3 impulse) {
    BodyRec* b = find_body(id, "apply_impulse");
    if (!b || !vector_ok("apply_impulse", impulse, kMaxForce) || b->type != BodyType::Dynamic) return;
    b->rb->applyCentralImpulse(to_bt(impulse));
    b->rb->activate(true);
}

void BulletWorld::apply_impulse_at(BodyId id, Vec3 impulse, Vec3 world_point) {
    BodyRec* b = find_body(id, "apply_impulse_at");
    if (!b || !vector_ok("apply_impulse_at", impulse, kMaxForce) ||
        !vector_ok("apply_impulse_at (point)", world_point, kMaxCoordinate) || b->type != BodyType::Dynamic)
        return;
    b->rb->applyImpulse(to_bt(impulse), to_bt(world_point) - b->rb->getWorldTransform().getOrigin());
    b->rb->activate(true);
}

// The present pose becomes the pin, so guard_state holds the body where it was when frozen.
// Velocity on the newly frozen axes is removed here, because the factors only stop further
// changes. Waking it lets a body whose axes were released start to fall.
void BulletWorld::set_freeze(BodyId id, std::uint32_t flags) {
    BodyRec* b = find_body(id, "set_freeze");
    if (!b) return;
    b->freeze = flags & kFreezeAll;
    b->rb->setLinearFactor(freeze_factor(b->freeze, 0));
    b->rb->setAngularFactor(freeze_factor(b->freeze, 3));
    b->pin = b->rb->getWorldTransform();
    b->rb->setLinearVelocity(b->rb->getLinearVelocity() * b->rb->getLinearFactor());
    b->rb->setAngularVelocity(b->rb->getAngularVelocity() * b->rb->getAngularFactor());
    if (b->moving()) b->rb->activate(true);
}

std::uint32_t BulletWorld::freeze(BodyId id) const {
    const BodyRec* b = find_body(id, "freeze");
    return b ? b->freeze : 0;
}

void BulletWorld::set_center_of_mass(BodyId id, Vec3 local) {
    BodyRec* b = find_body(id, "set_center_of_mass");
    if (!b || !vector_ok("set_center_of_mass", local, kMaxCoordinate)) return;
    // Recorded but not yet applied: children, inertia and wheel points are all measured from this
    // point, so the change waits for the rebuild. Until then origin_transform goes on with
    // built_com, while center_of_mass() already returns the new value.
    b->com = local;
    if (!b->dirty) dirty_.push_back(b);
    b->dirty = true;
}

Vec3 BulletWorld::center_of_mass(BodyId id) const {
    const BodyRec* b = find_body(id, "center_of_mass");
    return b ? b->com : Vec3(0);
}

void BulletWorld::set_mass(BodyId id, float kg) {
    BodyRec* b = find_body(id, "set_mass");
    if (!b) return;
    if (b->type != BodyType::Dynamic) {
        log_warning("physics: set_mass: body #{} is not dynamic; its mass stays 0", id);
        return;
    }
    b->mass = checked_mass("set_mass", kg);
    // Mass does not change the shape, so the inertia is worked out straight away and no rebuild is
    // queued.
    apply_mass_props(*b);
    b->rb->activate(true);
}

float BulletWorld::mass(BodyId id) const {
    const BodyRec* b = find_body(id, "mass");
    return b ? b->mass : 0.0f;
}

void BulletWorld::set_drag(BodyId id, float drag) {
    BodyRec* b = find_body(id, "set_drag");
    if (!b) return;
    b->drag = checked_drag("set_drag", drag);
    b->rb->setDamping(damping_of(b->drag), damping_of(b->angular_drag));
}

float BulletWorld::drag(BodyId id) const {
    const BodyRec* b = find_body(id, "drag");
    return b ? b->drag : 0.0f;
}

void BulletWorld::set_angular_drag(BodyId id, float drag) {
    BodyRec* b = find_body(id, "set_angular_drag");
    if (!b) return;
    b->angular_drag = checked_drag("set_angular_drag", drag);
    b->rb->setDamping(damping_of(b->drag), damping_of(b->angular_drag));
}

float BulletWorld::angular_drag(BodyId id) const {
    const BodyRec* b = find_body(id, "angular_drag");
    return b ? b->angular_drag : 0.0f;
}

void BulletWorld::set_use_gravity(BodyId id, bool on) {
    BodyRec* b = find_body(id, "set_use_gravity");
    if (!b || !b->moving()) return;
    b->use_gravity = on;
    // Two things are switched together. The flag decides whether later changes of the world's
    // gravity reach this body, and setGravity changes the pull it feels now; with one alone, the
    // old pull would stay or the next change would bring it back.
    if (on) {
        b->rb->setFlags(b->rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        b->rb->setGravity(world_->getGravity());
    } else {
        b->rb->setFlags(b->rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        b->rb->setGravity(btVector3(0, 0, 0));
    }
    b->rb->activate(true);
}

void BulletWorld::set_user_data(BodyId id, std::uint64_t data) {
    if (BodyRec* b = find_body(id, "set_user_data")) b->user_data = data;
}

std::uint64_t BulletWorld::user_data(BodyId id) const {
    const BodyRec* b = find_body(id, "user_data");
    return b ? b->user_data : 0;
}

void BulletWorld::set_body_param(BodyId id, BodyParam param, const ParamValue& value) {
    // Checked before the switch, because std::get throws when the variant holds another type than
    // the parameter expects.
    if (!param_type_ok("set_body_param", param, value)) return;
    switch (param) {
        case BodyParam::Enabled: set_body_enabled(id, std::get<bool>(value)); break;
        case BodyParam::Mass: set_mass(id, std::get<float>(value)); break;
        case BodyParam::Drag: set_drag(id, std::get<float>(value)); break;
        case BodyParam::AngularDrag: set_angular_drag(id, std::get<float>(value)); break;
        case BodyParam::CenterOfMass: set_center_of_mass(id, std::get<Vec3>(value)); break;
        case BodyParam::Freeze: set_freeze(id, std::get<std::uint32_t>(value)); break;
        case BodyParam::UseGravity: set_use_gravity(id, std::get<bool>(value)); break;
        case BodyParam::UserData: set_user_data(id, std::get<std::uint64_t>(value)); break;
        case BodyParam::Count: break;
    }
}

ParamValue BulletWorld::body_param(BodyId id, BodyParam param) const {
    switch (param) {
        case BodyParam::Enabled: return body_enabled(id);
        case BodyParam::Mass: return mass(id);
        case BodyParam::Drag: return drag(id);
        case BodyParam::AngularDrag: return angular_drag(id);
        case BodyParam::CenterOfMass: return center_of_mass(id);
        case BodyParam::Freeze: return freeze(id);
        case BodyParam::UseGravity: {
            const BodyRec* b = find_body(id, "use_gravity");
            return b && b->use_gravity;
        }
        case BodyParam::UserData: return user_data(id);
        case BodyParam::Count: break;
    }
    return false;
}

// True for dynamic bodies alone. Static objects may also carry a sleeping state in Bullet, but to
// callers that would mean nothing.
bool BulletWorld::is_sleeping(BodyId id) const {
    const BodyRec* b = find_body(id, "is_sleeping");
    return b && b->type == BodyType::Dynamic && b->rb->getActivationState() == ISLAND_SLEEPING;
}

void BulletWorld::wake(BodyId id) {
    if (BodyRec* b = find_body(id, "wake"); b && b->moving()) b->rb->activate(true);
}

// ---------------------------------------------------------------- colliders

std::unique_ptr<btCollisionShape> BulletWorld::make_shape(const ColliderDesc& d, ColliderRec& rec,
                                                          float* volume) {
    switch (d.shape) {
        case ShapeType::Box: {
            *volume = 8.0f * d.half_extents.x * d.half_extents.y * d.half_extents.z;
            return make_box(to_bt(d.half_extents));
        }
        case ShapeType::Sphere:
            *volume = 4.18879f * d.radius * d.radius * d.radius;
            return std::make_unique<btSphereShape>(d.radius);
        case ShapeType::Capsule: {
            // The height includes both round caps. Height 2 with radius 0.5 leaves a cylinder of 1
            // m and a volume of 0.785 + 0.524 = 1.309. A height below twice the radius leaves no
            // cylinder, and the result is a plain sphere.
            const float cylinder = std::max(0.0f, d.height - 2.0f * d.radius);
            *volume =
                3.14159265f * d.radius * d.radius * cylinder + 4.18879f * d.radius * d.radius * d.radius;
            return std::make_unique<btCapsuleShape>(d.radius, cylinder);
        }
        case ShapeType::Mesh: {
            *volume = 0;
            // The volume stays 0: create_collider admits meshes on static bodies alone, and those
            // have no mass to share out. Each refusal below returns null, which the caller turns
            // into the id 0.
            const TriangleMesh* m = d.mesh.get();
            if (!m || m->indices.empty() || m->indices.size() % 3 != 0) {
                log_warning("physics: create_collider: the mesh has no triangles (or a partial one)");
                return nullptr;
            }
            for (const Vec3& v : m->vertices)
                if (!is_finite(v)) {
                    log_warning("physics: create_collider: the mesh has a vertex that is not finite");
                    return nullptr;
                }
            for (std::size_t i = 0; i < m->indices.size(); i += 3) {
                const std::uint32_t a = m->indices[i], b = m->indices[i + 1], c = m->indices[i + 2];
                // Bullet follows the indices without checking them, so one beyond the vertices
                // would make it read outside the array.
                if (a >= m->vertices.size() || b >= m->vertices.size() || c >= m->vertices.size()) {
                    log_warning("physics: create_collider: mesh triangle {} names vertex beyond the {} given",
                                i / 3, m->vertices.size());
                    return nullptr;
                }
            }
            static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(btScalar) == sizeof(float));
            // The same floats in the same triangle order as a copy into Bullet's own mesh would hold,
            // so the tree and every contact are the same.
            btIndexedMesh part;
            // Bullet reads the mesh's own arrays in place through these pointers, so the mesh must
            // outlive the shape. That is why the record takes a reference to it below.
            part.m_numTriangles = static_cast<int>(m->indices.size() / 3);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m->indices.data());
            part.m_triangleIndexStride = 3 * sizeof(std::uint32_t);
            part.m_numVertices = static_cast<int>(m->vertices.size());
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(m->vertices.data());
            part.m_vertexStride = sizeof(Vec3);
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_FLOAT;
            auto data = std::make_unique<btTriangleIndexVertexArray>();
            data->addIndexedMesh(part, PHY_INTEGER);
            const std::uint64_t key = MeshTreeCache::key_of(*m);
            const auto known = mesh_trees().find(key, d.mesh);
            // A mesh met before brings the bounds the shape worked out from its triangles then, so
            // the shape does not walk them again.
            if (known) data->setPremadeAabb(known->aabb_min, known->aabb_max);
            auto shape = std::make_unique<btBvhTriangleMeshShape>(data.get(), true, /*buildBvh=*/false);
            rec.mesh_tree = known ? known->tree
                                  : mesh_trees().build(key, d.mesh, data.get(), shape->getLocalAabbMin(),
                                                       shape->getLocalAabbMax());
            // The shape was made without a tree and borrows this one; it does not free it, and the
            // record's mesh_tree keeps it alive. The unit scale equals the shape's own, so nothing
            // is rescaled.
            shape->setOptimizedBvh(rec.mesh_tree.get(), btVector3(1, 1, 1));
            rec.mesh_source = d.mesh;
            // The shape already points at this object. Moving the unique_ptr changes the owner and
            // not the address.
            rec.mesh_data = std::move(data);
            return shape;
        }
    }
    return nullptr;
}

// Returns 0 when the body is unknown or the shape is refused, and then leaves the body unchanged.
// Solid colliders become part of the body's compound at the next rebuild; the others get a
// collision object of their own.
ColliderId BulletWorld::create_collider(BodyId body_id, const ColliderDesc& in) {
    start_afresh_if_emptied();
    BodyRec* b = find_body(body_id, "create_collider");
    if (!b) return 0;
    const ColliderDesc d = checked_collider_desc(in);
    if (d.shape == ShapeType::Mesh && b->type != BodyType::Static) {
        log_warning("physics: create_collider: a triangle mesh needs a static body; body #{} is not",
                    body_id);
        return 0;
    }
    auto rec = std::make_unique<ColliderRec>();
    ColliderRec& c = *rec;
    float volume = 0;
    auto shape = make_shape(d, c, &volume);
    if (!shape) return 0;
    c.id = next_id_++;
    c.body = b;
    c.shape = d.shape;
    c.is_trigger = d.is_trigger;
    c.layer = d.layer;
    c.user_data = d.user_data;
    c.layers = &layers_;
    // Read back by child_pair_allowed, which has nothing but the shape to find the collider and
    // its layer by.
    shape->setUserPointer(&c);
    c.parts.push_back({shape.get(), to_bt(d.position, d.rotation), volume});
    // A separate object has its own layer bits and response flag in the broadphase, which a child
    // of the compound could not have.
    if (c.uses_satellite()) {
        c.satellite = std::make_unique<btCollisionObject>();
        c.satellite->setCollisionShape(shape.get());
        c.satellite->setUserIndex(kSatelliteObject);
        c.satellite->setUserPointer(&c);
        int flags = c.satellite->getCollisionFlags();
        if (c.is_trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (b->type == BodyType::Static) {
            flags |= btCollisionObject::CF_STATIC_OBJECT;
            // Bullet skips pairs in which both sides are inactive, so a static object left asleep
            // costs nothing next to a sleeping body.
            c.satellite->setActivationState(ISLAND_SLEEPING);
        } else {
            // Moved by hand every sub-step; kinematic so that it never falls asleep or wakes others.
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            c.satellite->setActivationState(DISABLE_DEACTIVATION);
        }
        c.satellite->setCollisionFlags(flags);
        c.satellite->setFriction(b->rb->getFriction());
        c.satellite->setRestitution(b->rb->getRestitution());
    }
    c.shapes.push_back(std::move(shape));
    b->colliders.push_back(&c);
    // A separate object can join the world at once when its body is there and settled; if a
    // rebuild is pending, that one adds it. A solid collider changes the compound, so its body is
    // queued instead.
    if (c.uses_satellite()) {
        if (b->enabled && !b->dirty) add_satellite(c);
    } else if (!b->dirty) {
        dirty_.push_back(b);
        b->dirty = true;
    }
    const ColliderId id = c.id;
    colliders_[id] = std::move(rec);
    return id;
}

// Makes one static body with one collider whose parts are the boxes, so a whole district costs one
// broadphase entry and one id pair. A thousand houses in three sizes give a thousand parts that
// point at three shapes. Boxes with unusable numbers are left out, counted and reported in one
// message.
StaticBatch BulletWorld::create_static_batch(const std::vector<StaticBox>& boxes, int layer_in,
                                             std::uint64_t user_data) {
    const int layer = checked_layer("create_static_batch", layer_in);
    BodyDesc bd;
    bd.type = BodyType::Static;
    bd.user_data = user_data;
    StaticBatch out;
    out.body = create_body(bd);
    BodyRec& b = *bodies_[out.body];
    auto rec = std::make_unique<ColliderRec>();
    ColliderRec& c = *rec;
    c.id = next_id_++;
    c.body = &b;
    c.layer = layer;
    c.user_data = user_data;
    c.layers = &layers_;
    // Buildings repeat a few sizes: share one box shape per size.
    std::map<std::tuple<float, float, float>, btCollisionShape*> by_size;
    std::size_t skipped = 0;
    c.parts.reserve(boxes.size());
    for (const StaticBox& box : boxes) {
        Pose p{box.center, box.rotation};
        if (!is_finite(box.half_extents) || !pose_ok("create_static_batch", p)) {
            ++skipped;
            continue;
        }
        // Very thin boxes are widened first, so sizes that end up equal share one shape, and the
        // volume is that of the widened box.
        const Vec3 half = glm::max(box.half_extents, Vec3(kMinColliderSize));
        auto key = std::make_tuple(half.x, half.y, half.z);
        auto it = by_size.find(key);
        if (it == by_size.end()) {
            auto shape = make_box(to_bt(half));
            shape->setUserPointer(&c);
            it = by_size.emplace(key, shape.get()).first;
            c.shapes.push_back(std::move(shape));
        }
        c.parts.push_back({it->second, to_bt(p.position, p.rotation), 8.0f * half.x * half.y * half.z});
    }
    if (skipped) log_warning("physics: create_static_batch: skipped {} boxes with unusable numbers", skipped);
    // create_body has queued the new body already, so the flush that first builds it picks this
    // collider up.
    b.colliders.push_back(&c);
    out.collider = c.id;
    colliders_[c.id] = std::move(rec);
    return out;
}

// Takes a collider out of its body and frees it, now or at the next flush. The pairs go first,
// since the exit events read the ids and user data from the record.
void BulletWorld::destroy_collider_now(ColliderRec* c) {
    drop_pairs(*c);
    remove_satellite(*c);
    BodyRec& b = *c->body;
    b.colliders.erase(std::remove(b.colliders.begin(), b.colliders.end(), c), b.colliders.end());
    const bool solid = !c->uses_satellite();
    const ColliderId id = c->id;
    if (solid && b.type == BodyType::Static) {
        // Nothing reads the compound before the next flush, which rebuilds it and frees the shapes.
        auto it = colliders_.find(id);
        // Ownership moves to retired_, so the shapes stay valid for the compound that still points
        // at them. Removing many colliders from one static body then costs a single rebuild at the
        // next flush.
        retired_.push_back(std::move(it->second));
        colliders_.erase(it);
        if (!b.dirty) {
            dirty_.push_back(&b);
            b.dirty = true;
        }
        return;
    }
    // The compound still points at this collider's shapes: rebuild it before they go.
    if (solid) rebuild(b);
    colliders_.erase(id);
}

void BulletWorld::destroy_collider(ColliderId id) {
    if (ColliderRec* c = find_collider(id, "destroy_collider")) destroy_collider_now(c);
}

void BulletWorld::set_collider_enabled(ColliderId id, bool enabled) {
    ColliderRec* c = find_collider(id, "set_collider_enabled");
    if (!c || c->enabled == enabled) return;
    c->enabled = enabled;
    // Exit events go out at once, though a solid collider leaves the compound only at the next
    // flush. When it is enabled again, the enter events come from the scan that finds the touch.
    if (!enabled) drop_pairs(*c);
    BodyRec& b = *c->body;
    if (c->uses_satellite()) {
        if (!enabled)
            remove_satellite(*c);
        else if (b.enabled && !b.dirty)
            add_satellite(*c);
    } else if (!b.dirty) {
        dirty_.push_back(&b);
        b.dirty = true;
    }
}

bool BulletWorld::collider_enabled(ColliderId id) const {
    const ColliderRec* c = find_collider(id, "collider_enabled");
    return c && c->enabled;
}

void BulletWorld::set_collider_layer(ColliderId id, int layer) {
    ColliderRec* c = find_collider(id, "set_collider_layer");
    if (!c) return;
    c->layer = checked_layer("set_collider_layer", layer);
    // Bullet copies the group and mask when an object is added, so a new layer needs the object
    // taken out and put back. Solid colliders get the same through the rebuild queued below.
    if (c->satellite_in_world) {
        remove_satellite(*c);
        add_satellite(*c);
    }
    BodyRec& b = *c->body;
    if (!c->uses_satellite() && !b.dirty) {
        dirty_.push_back(&b);
        b.dirty = true;
    }
}

int BulletWorld::collider_layer(ColliderId id) const {
    const ColliderRec* c = find_collider(id, "collider_layer");
    return c ? c->layer : 0;
}

void BulletWorld::set_collider_param(ColliderId id, ColliderParam param, const ParamValue& value) {
    if (!param_type_ok("set_collider_param", param, value)) return;
    switch (param) {
        case ColliderParam::Enabled: set_collider_enabled(id, std::get<bool>(value)); break;
        case ColliderParam::Layer: set_collider_layer(id, std::get<int>(value)); break;
        case ColliderParam::Count: break;
    }
}

ParamValue BulletWorld::collider_param(ColliderId id, ColliderParam param) const {
    switch (param) {
        case ColliderParam::Enabled: return collider_enabled(id);
        case ColliderParam::Layer: return collider_layer(id);
        case ColliderParam::Count: break;
    }
    return false;
}

BodyId BulletWorld::collider_body(ColliderId id) const {
    const ColliderRec* c = find_collider(id, "collider_body");
    return c ? c->body->id : 0;
}

std::uint64_t BulletWorld::collider_user_data(ColliderId id) const {
    const ColliderRec* c = find_collider(id, "collider_user_data");
    return c ? c->user_data : 0;
}

// ---------------------------------------------------------------- vehicles

VehicleId BulletWorld::create_vehicle(BodyId chassis, const VehicleDesc& in) {
    BodyRec* b = find_body(chassis, "create_vehicle");
    if (!b) return 0;
    if (b->type != BodyType::Dynamic) {
        log_warning("physics: create_vehicle: the chassis body #{} is not dynamic", chassis);
        return 0;
    }
    if (b->vehicle) {
        log_warning("physics: create_vehicle: body #{} already carries vehicle #{}", chassis, b->vehicle->id);
        return 0;
    }
    if (in.wheels.empty() || in.wheels.size() > kMaxWheels) {
        log_warning("physics: create_vehicle: {} wheels given; a vehicle needs 1 to {}", in.wheels.size(),
                    kMaxWheels);
        return 0;
    }
    VehicleDesc d = in;
    // Works on the copy d, wheel by wheel, so that a bad number costs a warning and a usable
    // default and not the whole vehicle.
    for (std::size_t i = 0; i < d.wheels.size(); ++i) {
        WheelDesc& w = d.wheels[i];
        // A NaN or infinite value, or one below lo, is replaced: a radius of -1 becomes 0.5. A
        // value equal to lo is kept, so a stiffness or slip of 0 is accepted.
        auto fix = [i](float& v, float lo, float fallback, const char* what) {
            if (std::isfinite(v) && v >= lo) return;
            log_warning("physics: create_vehicle: wheel {}: {} {} is not usable; using {}", i, what, v,
                        fallback);
            v = fallback;
        };
        if (!vector_ok("create_vehicle (wheel connection point)", w.connection_point, 100.0f))
            w.connection_point = Vec3(0);
        fix(w.radius, kMinColliderSize, 0.5f, "radius");
        fix(w.suspension_rest_length, 0.0f, 0.5f, "suspension rest length");
        fix(w.suspension_stiffness, 0.0f, 25.0f, "suspension stiffness");
        fix(w.damping_compression, 0.0f, 2.0f, "compression damping");
        fix(w.damping_relaxation, 0.0f, 3.0f, "relaxation damping");
        fix(w.max_suspension_travel, 0.0f, 0.35f, "suspension travel");
        fix(w.max_suspension_force, 0.0f, 200000.0f, "suspension force");
        fix(w.friction_slip, 0.0f, 1.6f, "friction slip");
        fix(w.roll_influence, 0.0f, 0.05f, "roll influence");
    }
    if (!std::isfinite(d.rolling_resistance) || d.rolling_resistance < 0) d.rolling_resistance = 0;
    if (!std::isfinite(d.handbrake_force) || d.handbrake_force < 0) d.handbrake_force = 0;

    // Pending edits are applied first, so that com, the compound and the body's place in the world
    // agree before the wheels are measured from them.
    flush();
    auto rec = std::make_unique<VehicleRec>();
    rec->id = next_id_++;
    rec->chassis = b;
    rec->raycaster = std::make_unique<WheelRaycaster>(*this, *b);
    btRaycastVehicle::btVehicleTuning tuning;
    rec->vehicle = std::make_unique<TruckVehicle>(tuning, *b, rec->raycaster.get());
    TruckVehicle& v = *rec->vehicle;
    // The numbers are axis indices for right, up and forward: X, Y and Z. vehicle_speed_kmh relies
    // on the same choice when it reads column 2.
    v.setCoordinateSystem(0, 1, 2);
    v.desc = d;
    for (const WheelDesc& w : d.wheels) {
        // One tuning object serves all wheels: addWheel copies its values into the wheel, so it
        // can be overwritten for the next one.
        tuning.m_suspensionStiffness = w.suspension_stiffness;
        tuning.m_suspensionCompression = w.damping_compression;
        tuning.m_suspensionDamping = w.damping_relaxation;
        // Bullet takes the travel in centimetres: 0.35 m goes in as 35.
        tuning.m_maxSuspensionTravelCm = w.max_suspension_travel * 100.0f;
        tuning.m_frictionSlip = w.friction_slip;
        tuning.m_maxSuspensionForce = w.max_suspension_force;
        // Axle along -X with the ray down: the wheels roll forward along +Z.
        btWheelInfo& info =
            v.addWheel(to_bt(w.connection_point - b->com), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                       w.suspension_rest_length, w.radius, tuning, w.steerable);
        info.m_rollInfluence = w.roll_influence;
        // The wheel's constructor leaves its last suspension force, skid and ground unset, so they hold
        // whatever the stack held: the first tick's rolling resistance reads the force, and a truck
        // then started off braked by a different amount in every process.
        info.m_wheelsSuspensionForce = 0;
        info.m_skidInfo = 1;
        info.m_clientInfo = nullptr;
        info.m_raycastInfo.m_contactPointWS.setZero();
        info.m_raycastInfo.m_groundObject = nullptr;
        info.m_raycastInfo.m_isInContact = false;
    }
    // Sets each wheel's suspension to its rest length, so the first tick starts from a defined
    // state.
    v.resetSuspension();
    b->vehicle = rec.get();
    // Continuous collision is switched on for any chassis, whatever its description said, and it
    // stays on after the vehicle is destroyed. apply_ccd needs the built shape, which the flush
    // above has provided.
    b->continuous = true;
    apply_ccd(*b);
    vehicle_list_.push_back(rec.get());
    const VehicleId id = rec->id;
    vehicles_[id] = std::move(rec);
    return id;
}

void BulletWorld::destroy_vehicle(VehicleId id) {
    VehicleRec* v = find_vehicle(id, "destroy_vehicle");
    if (!v) return;
    // The list and the chassis hold raw pointers to the record, so both are cleared before the map
    // frees it.
    vehicle_list_.erase(std::remove(vehicle_list_.begin(), vehicle_list_.end(), v), vehicle_list_.end());
    v->chassis->vehicle = nullptr;
    vehicles_.erase(id);
}

void BulletWorld::set_vehicle_input(VehicleId id, const VehicleInput& input) {
    VehicleRec* v = find_vehicle(id, "set_vehicle_input");
    if (!v) return;
    const VehicleInput in = checked_vehicle_input(input);
    VehicleInput& cur = v->vehicle->input;
    const bool changed = in.engine_force != cur.engine_force || in.brake != cur.brake ||
                         in.steering != cur.steering || in.handbrake != cur.handbrake;
    cur = in;
    // Throttle wakes a parked truck; holding the same inputs lets it fall asleep again once it stops.
    if (changed || in.engine_force != 0.0f) v->chassis->rb->activate(true);
}

VehicleInput BulletWorld::vehicle_input(VehicleId id) const {
    const VehicleRec* v = find_vehicle(id, "vehicle_input");
    return v ? v->vehicle->input : VehicleInput{};
}

float BulletWorld::vehicle_speed_kmh(VehicleId id) const {
    const VehicleRec* v = find_vehicle(id, "vehicle_speed_kmh");
    if (!v) return 0.0f;
    const btRigidBody& rb = *v->chassis->rb;
    // Column 2 of the basis is the chassis's +Z in the world. The result is signed, negative in
    // reverse, and leaves sideways sliding out: 10 m/s straight ahead reads 36.
    const btVector3 forward = rb.getWorldTransform().getBasis().getColumn(2);
    return forward.dot(rb.getLinearVelocity()) * 3.6f;
}

int BulletWorld::wheel_count(VehicleId id) const {
    const VehicleRec* v = find_vehicle(id, "wheel_count");
    return v ? v->vehicle->getNumWheels() : 0;
}

WheelState BulletWorld::wheel_state(VehicleId id, int wheel) const {
    const VehicleRec* v = find_vehicle(id, "wheel_state");
    if (!v) return {};
    if (wheel < 0 || wheel >= v->vehicle->getNumWheels()) {
        log_warning("physics: wheel_state: vehicle #{} has no wheel {}", id, wheel);
        return {};
    }
    // The method is const, yet it writes to the vehicle's cache and wheel data through the
    // pointer, so two threads must not ask about one vehicle at the same time.
    TruckVehicle& tv = *v->vehicle;
    btWheelInfo& info = tv.getWheelInfo(wheel);
    tv.pose_cache.resize(std::size_t(tv.getNumWheels()));
    TruckVehicle::PoseCache& cache = tv.pose_cache[std::size_t(wheel)];
    const btTransform& chassis = tv.getChassisWorldTransform();
    // The values are compared exactly, with no tolerance: any change in what the pose is computed
    // from forces a new one. The contact flag, contact point and lock state are not cached and are
    // read fresh below.
    if (!cache.valid || !(cache.chassis == chassis) || cache.connection != info.m_chassisConnectionPointCS ||
        cache.steering != info.m_steering || cache.rotation != info.m_rotation ||
        cache.suspension != info.m_raycastInfo.m_suspensionLength) {
        // Refreshing the drawing transform clears the contact flag as a side effect; keep the real one.
        const bool in_contact = info.m_raycastInfo.m_isInContact;
        tv.updateWheelTransform(wheel, false);
        info.m_raycastInfo.m_isInContact = in_contact;
        cache.valid = true;
        cache.chassis = chassis;
        cache.connection = info.m_chassisConnectionPointCS;
        cache.steering = info.m_steering;
        cache.rotation = info.m_rotation;
        cache.suspension = info.m_raycastInfo.m_suspensionLength;
        cache.pose.position = to_rv(info.m_worldTransform.getOrigin());
        cache.pose.rotation = normalized_or_identity(rotation_of(info.m_worldTransform));
    }
    WheelState s;
    s.pose = cache.pose;
    s.in_contact = info.m_raycastInfo.m_isInContact;
    s.suspension_length = info.m_raycastInfo.m_suspensionLength;
    s.contact_point = to_rv(info.m_raycastInfo.m_contactPointWS);
    s.spin = float(info.m_rotation);
    s.locked = v->vehicle->wheel_locked(wheel);
    return s;
}

Vec3 BulletWorld::wheel_position(VehicleId id, int wheel) const {
    const VehicleRec* v = find_vehicle(id, "wheel_position");
    if (!v) return Vec3(0);
    if (wheel < 0 || wheel >= v->vehicle->getNumWheels()) {
        log_warning("physics: wheel_position: vehicle #{} has no wheel {}", id, wheel);
        return Vec3(0);
    }
    TruckVehicle& tv = *v->vehicle;
    btWheelInfo& info = tv.getWheelInfo(wheel);
    // A pose cached by wheel_state serves here too. Steering and spin are left out of the
    // comparison, because they turn the wheel about its centre and do not move it.
    if (std::size_t(wheel) < tv.pose_cache.size()) {
        const TruckVehicle::PoseCache& cache = tv.pose_cache[std::size_t(wheel)];
        if (cache.valid && cache.chassis == tv.getChassisWorldTransform() &&
            cache.connection == info.m_chassisConnectionPointCS &&
            cache.suspension == info.m_raycastInfo.m_suspensionLength)
            return cache.pose.position;
    }
    // The centre as updateWheelTransform places it, without the steering and spin it turns the wheel by
    // (the autopilot asks for the centres every frame, while nothing draws the wheels).
    const bool in_contact = info.m_raycastInfo.m_isInContact;
    tv.updateWheelTransformsWS(info, false);
    info.m_raycastInfo.m_isInContact = in_contact;
    // The centre lies on the suspension line: with the top at a height of 1.2 m, the direction
    // straight down and a length of 0.4 m, it is at 0.8 m.
    return to_rv(info.m_raycastInfo.m_hardPointWS +
                 info.m_raycastInfo.m_wheelDirectionWS * info.m_raycastInfo.m_suspensionLength);
}

// ---------------------------------------------------------------- stepping and events

void BulletWorld::pre_tick(btDynamicsWorld* world, btScalar dt) {
    static_cast<BulletWorld*>(world->getWorldUserInfo())->before_substep(dt);
}

void BulletWorld::post_tick(btDynamicsWorld* world, btScalar dt) {
    static_cast<BulletWorld*>(world->getWorldUserInfo())->after_substep(dt);
}

// Runs ahead of collision detection and the solver in each sub-step.
void BulletWorld::before_substep(btScalar dt) {
    // Vehicles come first, so that their suspension and drive impulses are already part of the
    // velocities saved below.
    for (VehicleRec* v : vehicle_list_) v->vehicle->tick(dt);
    for (BodyRec* b : moving_) {
        if (!b->rb_in_world) continue;
        // Saved because the solver will have cancelled the approach by the time contacts are
        // scanned; scan_pairs takes the impact speed from these values.
        b->pre_linear = b->rb->getLinearVelocity();
        b->pre_angular = b->rb->getAngularVelocity();
        if (!b->pending_force.isZero()) b->rb->applyCentralForce(b->pending_force);
        if (!b->pending_torque.isZero()) b->rb->applyTorque(b->pending_torque);
        // Trigger objects are moved to where their body stands at the start of the sub-step, as
        // Bullet does not know that they belong to it.
        const btTransform origin = origin_transform(*b);
        for (ColliderRec* c : b->colliders)
            if (c->satellite_in_world) c->satellite->setWorldTransform(origin * c->parts[0].local);
    }
}

// Runs after each sub-step for every dynamic body in the world. A state with a NaN or infinity
// goes back to the last good pose at rest, before it can spread through contacts; the early return
// leaves last_good as it was. The error is logged once per body, while the recovery happens each
// time.
void BulletWorld::guard_state(BodyRec& b) {
    btRigidBody& rb = *b.rb;
    if (!finite(rb.getWorldTransform()) || !finite(rb.getLinearVelocity()) ||
        !finite(rb.getAngularVelocity())) {
        if (!b.reported_bad_state)
            log_error("physics: body #{} reached a non-finite state; restored its last good pose", b.id);
        b.reported_bad_state = true;
        rb.setWorldTransform(b.last_good);
        rb.setInterpolationWorldTransform(b.last_good);
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
        rb.clearForces();
        return;
    }
    if (b.freeze) {
        // Bullet's axis factors stop the solver and gravity; split-impulse position fixes and set
        // velocities could still creep, so frozen coordinates are put back exactly.
        btTransform t = rb.getWorldTransform();
        btVector3 o = t.getOrigin(), v = rb.getLinearVelocity();
        // With bit 1 set, the Y coordinate is copied from the pin and the Y speed is zeroed, while
        // X and Z keep what the solver gave them.
        for (int i = 0; i < 3; ++i)
            if (b.freeze >> i & 1u) {
                o[i] = b.pin.getOrigin()[i];
                v[i] = 0;
            }
        t.setOrigin(o);
        // Orientation is put back only when all three rotation axes are frozen. A single frozen
        // axis has no matching piece of the matrix to copy, so there the angular factor does the
        // work.
        if ((b.freeze & kFreezeRotation) == kFreezeRotation) {
            t.setBasis(b.pin.getBasis());
            rb.setAngularVelocity(btVector3(0, 0, 0));
        }
        rb.setWorldTransform(t);
        rb.setInterpolationWorldTransform(t);
        rb.setLinearVelocity(v);
    }
    b.last_good = rb.getWorldTransform();
}

void BulletWorld::after_substep(btScalar) {
    // States are repaired before the scan, because the scan reads body positions to work out
    // contact speeds.
    for (BodyRec* b : moving_)
        if (b->rb_in_world && b->type == BodyType::Dynamic) guard_state(*b);
    scan_pairs();
}

// Reads every manifold of the sub-step into two lists, one of pairs with a trigger and one of
// solid contacts, and lets diff_pairs turn them into events. Scanning each sub-step rather than
// each step catches a touch that begins and ends within one frame.
void BulletWorld::scan_pairs() {
    scan_triggers_.clear();
    scan_contacts_.clear();
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            int sub0 = 0, sub1 = 0;
            const ColliderRec* a = resolve_collider(o0, pt.m_index0, &sub0);
            const ColliderRec* b = resolve_collider(o1, pt.m_index1, &sub1);
            if (!a || !b || a == b) continue;
            const bool trigger = a->is_trigger || b->is_trigger;
            bool swapped = false;
            // Settles the order of a pair, so that it has the same key whichever way round Bullet
            // lists it. The trigger comes first, otherwise the lower id: trigger 9 with solid 4
            // stays (9, 4), while solids 9 and 4 become (4, 9).
            if (trigger ? (!a->is_trigger || (b->is_trigger && b->id < a->id)) : b->id < a->id) {
                std::swap(a, b);
                swapped = true;
            }
            const std::uint64_t key = pair_key(a->id, b->id);
            std::vector<PairState>& old_pairs = trigger ? trigger_pairs_ : contact_pairs_;
            // Points closer than the breaking distance keep a known pair; a new one needs real touch.
            if (pt.getDistance() > kEnterDepth) {
                // The probe carries nothing but the key to search by. The search works because
                // diff_pairs leaves the old list sorted. A point 1 cm apart thus keeps a pair that
                // was already touching, but does not start one, which stops events from flickering
                // at the edge.
                PairState probe{key, nullptr, nullptr, 0, {}, {}, false};
                if (!std::binary_search(old_pairs.begin(), old_pairs.end(), probe)) continue;
            }
            PairState s{key, a, b, 0, {}, {}, false};
            if (!trigger) {
                const BodyRec& ba = *a->body;
                const BodyRec& bb = *b->body;
                // Point and normal are turned round together with the pair, so the event gives the
                // point on a's surface and the normal towards a.
                const btVector3 pa = swapped ? pt.getPositionWorldOnB() : pt.getPositionWorldOnA();
                const btVector3 n_ba = swapped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;  // from b to a
                auto velocity_at = [](const BodyRec& body, const btVector3& p) {
                    // Bodies that do not move count as standing still. For the others the turning
                    // is added: the speed of a point is that of the centre plus the spin crossed
                    // with the arm to it.
                    if (!body.moving()) return btVector3(0, 0, 0);
                    return body.pre_linear +
                           body.pre_angular.cross(p - body.rb->getWorldTransform().getOrigin());
                };
                const btVector3 rel = velocity_at(ba, pa) - velocity_at(bb, pa);
                // Only the part along the normal counts: a crate that drops at 5 m/s and slides at
                // 3 m/s on level ground hits with 5.
                s.impact_speed = std::fabs(rel.dot(n_ba));
                s.point = pa;
                s.normal = n_ba;
            }
            (trigger ? scan_triggers_ : scan_contacts_).push_back(s);
        }
    }
    diff_pairs(trigger_pairs_, scan_triggers_, true);
    diff_pairs(contact_pairs_, scan_contacts_, false);
    // Raised after both lists are compared, since hold_pair matches rebuilt_at against the number
    // of the scan in progress.
    ++scans_;
}

bool BulletWorld::hold_pair(const PairState& p) const {
    // Rebuilding a static body takes it out of the world and back: the manifolds with bodies asleep on
    // it go, and Bullet makes them again only once those wake, though nothing moved. Such a pair is kept
    // as it was while its moving side sleeps.
    const BodyRec* s = p.a->body;
    const BodyRec* m = p.b->body;
    // Sorts the two sides so that s is the one that stands still and m the one that moves; the
    // next line gives up if the pair is not of that kind.
    if (s->moving()) std::swap(s, m);
    // A body rebuilt when scans_ was 12 has rebuilt_at 12, so the scan numbered 12 holds its
    // pairs. In scan 13 the numbers no longer match, and the held flag carries the pair on.
    if (s->moving() || !m->moving() || !(p.held || s->rebuilt_at == scans_)) return false;
    // If the layers no longer collide, the missing manifold is a real end and the exit event must
    // go out.
    if (!layers_.collide(p.a->layer, p.b->layer)) return false;
    return s->enabled && m->rb_in_world && m->rb->getActivationState() == ISLAND_SLEEPING;
}

void BulletWorld::diff_pairs(std::vector<PairState>& old_pairs, std::vector<PairState>& new_pairs,
                             bool triggers) {
    // One entry per pair: keep the hardest point of a pair for its impact speed.
    std::sort(new_pairs.begin(), new_pairs.end(), [](const PairState& x, const PairState& y) {
        // Within one key the greatest impact speed comes first, and std::unique keeps the first:
        // points at 1.2, 4.0 and 2.5 m/s leave the one at 4.0.
        return x.key != y.key ? x.key < y.key : x.impact_speed > y.impact_speed;
    });
    new_pairs.erase(std::unique(new_pairs.begin(), new_pairs.end(),
                                [](const PairState& x, const PairState& y) { return x.key == y.key; }),
                    new_pairs.end());
    const auto exit_type = triggers ? PhysicsEventType::TriggerExit : PhysicsEventType::CollisionExit;
    const auto enter_type = triggers ? PhysicsEventType::TriggerEnter : PhysicsEventType::CollisionEnter;
    std::size_t i = 0, j = 0;
    std::vector<const PairState*> entered;
    std::vector<PairState> held;
    // Walks both sorted lists side by side. Old keys 3, 5, 8 against new 5, 9 give exits for 3 and
    // 8, an enter for 9 and nothing for 5. Both lists must be sorted and free of duplicates for
    // this to hold.
    while (i < old_pairs.size() || j < new_pairs.size()) {
        if (j == new_pairs.size() || (i < old_pairs.size() && old_pairs[i].key < new_pairs[j].key)) {
            if (hold_pair(old_pairs[i])) {
                held.push_back(old_pairs[i++]);
                held.back().held = true;
                continue;
            }
            events_.push_back(make_event(exit_type, old_pairs[i++]));
        } else if (i == old_pairs.size() || new_pairs[j].key < old_pairs[i].key) {
            entered.push_back(&new_pairs[j++]);
        } else {
            ++i, ++j;
        }
    }
    // Enters follow the exits of the same scan. The pointers lead into new_pairs, so this has to
    // happen before the insert below, which may move its elements.
    for (const PairState* p : entered) events_.push_back(make_event(enter_type, *p));
    if (!held.empty()) {
        const std::size_t n = new_pairs.size();
        new_pairs.insert(new_pairs.end(), held.begin(), held.end());
        // Held pairs are a sorted run of their own; merging the two runs restores the order that
        // the next scan's search and walk rely on.
        std::inplace_merge(new_pairs.begin(), new_pairs.begin() + static_cast<std::ptrdiff_t>(n),
                           new_pairs.end());
    }
    // The new list becomes the one to compare with next time. The old one goes back to the scan
    // buffer, where its memory is used again.
    old_pairs.swap(new_pairs);
}

// Copies ids and user data out of the records, so an event stays readable after its colliders are
// gone; the records themselves must still exist during this call. Impact speed, point and normal
// are filled in for CollisionEnter alone.
PhysicsEvent BulletWorld::make_event(PhysicsEventType type, const PairState& p) const {
    PhysicsEvent e;
    e.type = type;
    e.a = p.a->id;
    e.b = p.b->id;
    e.a_body = p.a->body->id;
    e.b_body = p.b->body->id;
    e.a_user_data = p.a->user_data;
    e.b_user_data = p.b->user_data;
    if (type == PhysicsEventType::CollisionEnter) {
        e.impact_speed = p.impact_speed;
        e.point = to_rv(p.point);
        e.normal = to_rv(p.normal);
    }
    return e;
}

void BulletWorld::drop_pairs(const ColliderRec& c) {
    auto drop = [&](std::vector<PairState>& pairs, PhysicsEventType type) {
        // A stable partition keeps the remaining pairs in key order, which the binary search and
        // the merge walk need. The pairs to drop end up behind keep.
        auto keep = std::stable_partition(pairs.begin(), pairs.end(),
                                          [&](const PairState& p) { return p.a != &c && p.b != &c; });
        for (auto it = keep; it != pairs.end(); ++it) {
            events_.push_back(make_event(type, *it));
            // A body asleep on what just went would otherwise hang in the air until something woke it.
            if (type == PhysicsEventType::CollisionExit) wake_partner(*it, c);
        }
        pairs.erase(keep, pairs.end());
    };
    drop(trigger_pairs_, PhysicsEventType::TriggerExit);
    drop(contact_pairs_, PhysicsEventType::CollisionExit);
}

// Expects c to be one side of the pair and wakes the other. Static bodies and bodies outside the
// world are left alone.
void BulletWorld::wake_partner(const PairState& p, const ColliderRec& c) {
    BodyRec* other = (p.a == &c ? p.b : p.a)->body;
    if (other->moving() && other->rb_in_world) other->rb->activate(true);
}

void BulletWorld::drop_pairs(const BodyRec& b) {
    // A pair between two colliders on the list would go with the first of them, so no exit is sent
    // twice.
    for (const ColliderRec* c : b.colliders) drop_pairs(*c);
}

}  // namespace bullet
}  // namespace rv

namespace rv {

// Needs no world: it fills the process-wide cache, and colliders created later find their trees
// there. Roots start from a scale of 1.
void prebuild_bullet_mesh_trees(const SceneData& scene) {
    for (const ObjectSpec& root : scene.roots) bullet::prebuild_mesh_trees(root, Vec3(1));
}

}  // namespace rv
