#pragma once
// The Bullet backend of PhysicsWorld. Bodies are btRigidBody objects whose solid colliders form one
// compound (children shifted so that the body's centre of mass is Bullet's origin); triggers and
// static meshes are separate collision objects that follow their body. Trigger and contact pairs are
// read from the dispatcher's manifolds after every sub-step and diffed against the previous sub-step.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/physics/bullet/bullet_convert.hpp"
#include "engine/physics/physics_world.hpp"

namespace rv::bullet {

struct BodyRec;
struct VehicleRec;
class BulletWorld;

// Bullet's world, but a step's walk for the kinematic bodies visits just those: the base class walks
// every collision object of the city for them, a few thousand a step. Each body's saved state
// depends on that body alone, so the result is the same.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void addRigidBody(btRigidBody* body) override;
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    void removeRigidBody(btRigidBody* body) override;

  protected:
    void saveKinematicState(btScalar time_step) override;

  private:
    void note_kinematic(btRigidBody* body);
    std::vector<btRigidBody*> kinematic_;  // in the world, kinematic when added (it never changes here)
};

// btCollisionObject::getUserIndex() tells what the user pointer points at.
enum ObjectKind : int { kNoOwner = 0, kBodyObject = 1, kSatelliteObject = 2 };

struct ColliderRec {
    ColliderId id = 0;
    BodyRec* body = nullptr;
    ShapeType shape = ShapeType::Box;
    bool is_trigger = false;
    bool enabled = true;
    int layer = 0;
    std::uint64_t user_data = 0;
    struct Part {
        btCollisionShape* shape;
        btTransform local;  // relative to the body origin
        float volume;
    };
    std::vector<Part> parts;                    // one, or one per box of a static batch
    // Declared first: the mesh shape reads them until it goes. Bullet reads the triangles where they
    // are, in the collider's own mesh, rather than from a copy of its own.
    std::shared_ptr<const TriangleMesh> mesh_source;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_data;
    std::shared_ptr<btOptimizedBvh> mesh_tree;  // the mesh shape's tree, shared by shapes of the same triangles
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::unique_ptr<btCollisionObject> satellite;  // triggers and meshes
    bool satellite_in_world = false;
    const LayerMatrix* layers = nullptr;  // read by the compound child filter

    bool uses_satellite() const { return is_trigger || shape == ShapeType::Mesh; }
};

struct BodyRec {
    BodyId id = 0;
    BodyType type = BodyType::Dynamic;
    float mass = 1.0f;
    float drag = 0.0f;
    float angular_drag = 0.05f;
    Vec3 com{0.0f};        // wanted centre of mass
    Vec3 built_com{0.0f};  // the one baked into the rigid body's transform
    std::uint32_t freeze = 0;
    bool use_gravity = true;
    bool continuous = false;
    bool enabled = true;
    std::uint64_t user_data = 0;

    btEmptyShape empty_shape;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> rb;
    bool rb_in_world = false;
    bool dirty = true;
    std::uint64_t rebuilt_at = ~std::uint64_t{0};  // the pair scan it was last rebuilt before (in the world)
    std::uint32_t group = 0;                       // layer bits of the solid children
    std::uint32_t mask = 0;                        // layers those children meet

    std::vector<ColliderRec*> colliders;
    struct Child {
        ColliderRec* collider;
        int sub_index;
    };
    std::vector<Child> children;  // compound child index -> collider
    bool all_boxes = false;       // every child is a box: rays test them exactly, without Bullet's cast

    btTransform pin;  // pose held by frozen axes
    btVector3 pre_linear{0, 0, 0};
    btVector3 pre_angular{0, 0, 0};
    btTransform last_good;
    bool reported_bad_state = false;
    btVector3 pending_force{0, 0, 0};
    btVector3 pending_torque{0, 0, 0};
    VehicleRec* vehicle = nullptr;

    bool moving() const { return type != BodyType::Static; }
};

class BulletWorld final : public PhysicsWorld {
  public:
    BulletWorld();
    ~BulletWorld() override;

    RV_PHYSICS_WORLD_OVERRIDES
    Vec3 wheel_position(VehicleId vehicle, int wheel) const override;

    // For the vehicle raycaster and the ray query.
    btDiscreteDynamicsWorld& dynamics() const { return *world_; }
    // The vehicles in the order they are ticked (for tools that copy the world).
    const std::vector<VehicleRec*>& vehicles() const { return vehicle_list_; }

  private:
    // One per settable parameter, behind set_body_param / set_collider_param.
    void set_body_enabled(BodyId body, bool enabled);
    bool body_enabled(BodyId body) const;
    void set_freeze(BodyId body, std::uint32_t flags);
    std::uint32_t freeze(BodyId body) const;
    void set_center_of_mass(BodyId body, Vec3 local);
    Vec3 center_of_mass(BodyId body) const;
    void set_mass(BodyId body, float kg);
    float mass(BodyId body) const;
    void set_drag(BodyId body, float drag);
    float drag(BodyId body) const;
    void set_angular_drag(BodyId body, float drag);
    float angular_drag(BodyId body) const;
    void set_use_gravity(BodyId body, bool on);
    void set_user_data(BodyId body, std::uint64_t data);
    std::uint64_t user_data(BodyId body) const;
    void set_collider_enabled(ColliderId collider, bool enabled);
    bool collider_enabled(ColliderId collider) const;
    void set_collider_layer(ColliderId collider, int layer);
    int collider_layer(ColliderId collider) const;

    struct PairState {
        std::uint64_t key;
        const ColliderRec* a;
        const ColliderRec* b;
        float impact_speed;
        btVector3 point;
        btVector3 normal;
        bool held;  // kept over a static rebuild while its moving side sleeps
        bool operator<(const PairState& o) const { return key < o.key; }
    };

    BodyRec* find_body(BodyId id, const char* op) const;
    ColliderRec* find_collider(ColliderId id, const char* op) const;
    VehicleRec* find_vehicle(VehicleId id, const char* op) const;

    void flush();
    void rebuild(BodyRec& b);
    void compute_filter(BodyRec& b);
    void apply_mass_props(BodyRec& b);
    void apply_ccd(BodyRec& b);
    void add_to_world(BodyRec& b);
    void remove_from_world(BodyRec& b);
    void add_satellite(ColliderRec& c);
    void remove_satellite(ColliderRec& c);
    void sync_satellites(BodyRec& b);
    void drop_pairs(const ColliderRec& c);
    void drop_pairs(const BodyRec& b);
    void destroy_collider_now(ColliderRec* c);
    btTransform origin_transform(const BodyRec& b) const;
    void set_origin_transform(BodyRec& b, const btTransform& origin);
    std::unique_ptr<btCollisionShape> make_shape(const ColliderDesc& d, ColliderRec& rec, float* volume);

    void build_library_world();
    void start_afresh_if_emptied();
    static void pre_tick(btDynamicsWorld* world, btScalar dt);
    static void post_tick(btDynamicsWorld* world, btScalar dt);
    void before_substep(btScalar dt);
    void after_substep(btScalar dt);
    void guard_state(BodyRec& b);
    void scan_pairs();
    void diff_pairs(std::vector<PairState>& old_pairs, std::vector<PairState>& new_pairs, bool triggers);
    bool hold_pair(const PairState& p) const;
    void wake_partner(const PairState& p, const ColliderRec& c);
    PhysicsEvent make_event(PhysicsEventType type, const PairState& p) const;

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<DynamicsWorld> world_;
    std::unique_ptr<btOverlapFilterCallback> filter_;

    LayerMatrix layers_;
    bool layers_dirty_ = false;
    float substep_ = 1.0f / 60.0f;
    std::uint32_t next_id_ = 1;
    std::unordered_map<BodyId, std::unique_ptr<BodyRec>> bodies_;
    std::unordered_map<ColliderId, std::unique_ptr<ColliderRec>> colliders_;
    // Destroyed colliders of static bodies whose compound still points at their shapes until the
    // rebuild at the next flush: a city of them leaves in one rebuild, not one per collider.
    std::vector<std::unique_ptr<ColliderRec>> retired_;
    std::unordered_map<VehicleId, std::unique_ptr<VehicleRec>> vehicles_;
    std::vector<BodyRec*> moving_;  // dynamic and kinematic bodies, enabled or not
    std::vector<BodyRec*> dirty_;
    std::vector<VehicleRec*> vehicle_list_;  // in creation order, ticked every sub-step
    mutable StaleIdLog stale_;

    std::uint64_t scans_ = 0;  // pair scans done
    bool used_ = false;  // a body was made since the library's world was built
    std::vector<PairState> trigger_pairs_, contact_pairs_;
    std::vector<PairState> scan_triggers_, scan_contacts_;
    std::vector<PhysicsEvent> events_;
};

// The cheap queries stay inline for the world's own calls.
inline bool BulletWorld::layers_collide(int a, int b) const { return layers_.collide(a, b); }
inline float BulletWorld::substep() const { return substep_; }
inline bool BulletWorld::body_exists(BodyId body) const { return bodies_.count(body) != 0; }
inline bool BulletWorld::collider_exists(ColliderId collider) const { return colliders_.count(collider) != 0; }
inline bool BulletWorld::vehicle_exists(VehicleId vehicle) const { return vehicles_.count(vehicle) != 0; }

}  // namespace rv::bullet
