#pragma once
// The physics service as the engine sees it: rigid bodies, colliders, trigger volumes, raycasts and
// raycast vehicles behind plain integer handles. Only engine-neutral types cross this boundary; the
// Bullet backend lives in bullet/ and the null world below serves headless tools and tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/math.hpp"
#include "engine/physics/layer_matrix.hpp"
#include "engine/physics/stale_id_log.hpp"

namespace rv {

// Handles are never reused within one world; 0 means "none". A call with a handle that does not name a
// live object logs one line the first time that handle is seen and otherwise does nothing.
using BodyId = std::uint32_t;
using ColliderId = std::uint32_t;
using VehicleId = std::uint32_t;

enum class BodyType { Static, Dynamic, Kinematic };

// Per-axis freezing in world axes, the same bits as the RigidBody constraints.
enum FreezeFlags : std::uint32_t {
    kFreezePositionX = 1,
    kFreezePositionY = 2,
    kFreezePositionZ = 4,
    kFreezeRotationX = 8,
    kFreezeRotationY = 16,
    kFreezeRotationZ = 32,
    kFreezePosition = 7,
    kFreezeRotation = 56,
    kFreezeAll = 63,
};

// A rotation of all zeros (what `{}` gives a glm quaternion) counts as no rotation.
struct Pose {
    Vec3 position{0.0f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct BodyDesc {
    BodyType type = BodyType::Dynamic;
    float mass = 1.0f;           // kg, dynamic bodies only; zero or less is logged and becomes 1 kg
    float drag = 0.0f;           // 1/s: the speed falls by a factor e^-drag per second (10 nearly stops it)
    float angular_drag = 0.05f;  // 1/s, the same law for the spin
    Vec3 position{0.0f};         // the body origin (the owning object's position)
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 center_of_mass{0.0f};  // offset from the body origin, in body coordinates
    float friction = 0.6f;      // shared by all colliders of the body
    float restitution = 0.0f;
    std::uint32_t freeze = 0;  // FreezeFlags
    bool use_gravity = true;
    bool continuous = false;  // swept collision against fast-motion tunnelling
    std::uint64_t user_data = 0;
};

enum class ShapeType { Box, Sphere, Capsule, Mesh };

struct TriangleMesh {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
};

struct ColliderDesc {
    ShapeType shape = ShapeType::Box;
    Vec3 half_extents{0.5f};                   // box, m
    float radius = 0.5f;                       // sphere and capsule, m
    float height = 2.0f;                       // capsule: full height along local Y, both caps included, m
    std::shared_ptr<const TriangleMesh> mesh;  // static bodies only
    Vec3 position{0.0f};                       // pose relative to the body origin
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool is_trigger = false;  // no collision response; overlaps are reported as trigger events
    int layer = 0;            // 0..31
    std::uint64_t user_data = 0;

    static ColliderDesc box(Vec3 half_extents);
    static ColliderDesc box_size(Vec3 size);
    static ColliderDesc sphere(float radius);
    static ColliderDesc capsule(float radius, float height);
    static ColliderDesc triangle_mesh(std::shared_ptr<const TriangleMesh> mesh);
};

// One building of the city; a batch of them becomes a single static compound.
struct StaticBox {
    Vec3 center{0.0f};
    Vec3 half_extents{0.5f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct StaticBatch {
    BodyId body = 0;
    ColliderId collider = 0;  // one collider for every box; hits name the box by sub_index
};

enum class PhysicsEventType { TriggerEnter, TriggerExit, CollisionEnter, CollisionExit };

// Trigger events: `a` is the trigger, `b` the other collider (when both are triggers, the older one
// is `a`). Collision events: `a` is the older collider. User data is copied in so that an event about
// a collider destroyed since is still attributable.
struct PhysicsEvent {
    PhysicsEventType type = PhysicsEventType::TriggerEnter;
    ColliderId a = 0;
    ColliderId b = 0;
    BodyId a_body = 0;
    BodyId b_body = 0;
    std::uint64_t a_user_data = 0;
    std::uint64_t b_user_data = 0;
    float impact_speed = 0.0f;  // collision enter: closing speed along the contact normal, m/s
    Vec3 point{0.0f};           // collision enter: a contact point in world space
    Vec3 normal{0.0f};          // collision enter: pointing from b towards a
};

struct RaycastHit {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float distance = 0.0f;  // from the ray's start, m
    ColliderId collider = 0;
    BodyId body = 0;
    int sub_index = 0;  // the box of a static batch; 0 otherwise
};

struct WheelDesc {
    Vec3 connection_point{0.0f};             // top of the suspension, relative to the chassis body origin
    float radius = 0.5f;                     // m
    float suspension_rest_length = 0.5f;     // m
    float suspension_stiffness = 25.0f;      // spring force per metre of compression per kg of chassis
    float damping_compression = 2.0f;        // per kg of chassis, while the spring shortens
    float damping_relaxation = 3.0f;         // per kg of chassis, while it extends
    float max_suspension_travel = 0.35f;     // m
    float max_suspension_force = 200000.0f;  // N
    float friction_slip = 1.6f;    // tyre grip: the largest friction force as a multiple of the load
    float roll_influence = 0.05f;  // 0..1: how much the side grip rolls the chassis (low = stable)
    bool steerable = false;
    bool driven = false;
};

struct VehicleDesc {
    std::vector<WheelDesc> wheels;
    float rolling_resistance = 0.02f;  // coasting brake as a fraction of each wheel's load
    float handbrake_force = 20000.0f;  // N, shared by the wheels that do not steer
};

// Inputs are held until the next call. Steering is in radians; a positive angle turns the heading
// the way positive yaw does (from +Z towards +X). Forces are totals, split over the wheels involved.
struct VehicleInput {
    float engine_force = 0.0f;  // N over the driven wheels; negative drives backwards
    float brake = 0.0f;         // N over all wheels; a braking wheel gets no engine force
    float steering = 0.0f;      // rad, on the steerable wheels
    bool handbrake = false;
};

struct WheelState {
    Pose pose;  // world pose for drawing: local X is the axle, the spin is included
    bool in_contact = false;
    float suspension_length = 0.0f;  // m
    Vec3 contact_point{0.0f};
    float spin = 0.0f;    // rad, the wheel's turn about its axle so far
    bool locked = false;  // held by the handbrake: it slides instead of turning
};

// Settings of a body and of a collider, set and read through one call each. Adding a property is a
// line in its enum and one in its value-type table below, and a case in each backend.
enum class BodyParam {
    Enabled,       // bool: a disabled body leaves the world (an inactive object) and keeps its settings
    Mass,          // float, kg; dynamic bodies only
    Drag,          // float, 1/s (BodyDesc::drag)
    AngularDrag,   // float, 1/s
    CenterOfMass,  // Vec3, body coordinates
    Freeze,        // std::uint32_t, FreezeFlags
    UseGravity,    // bool; moving bodies only
    UserData,      // std::uint64_t
    Count
};
enum class ColliderParam {
    Enabled,  // bool
    Layer,    // int, 0..31
    Count
};

using ParamValue = std::variant<bool, int, std::uint32_t, std::uint64_t, float, Vec3>;

template <auto Param>
struct ParamType;
// clang-format off
template <> struct ParamType<BodyParam::Enabled> { using type = bool; };
template <> struct ParamType<BodyParam::Mass> { using type = float; };
template <> struct ParamType<BodyParam::Drag> { using type = float; };
template <> struct ParamType<BodyParam::AngularDrag> { using type = float; };
template <> struct ParamType<BodyParam::CenterOfMass> { using type = Vec3; };
template <> struct ParamType<BodyParam::Freeze> { using type = std::uint32_t; };
template <> struct ParamType<BodyParam::UseGravity> { using type = bool; };
template <> struct ParamType<BodyParam::UserData> { using type = std::uint64_t; };
template <> struct ParamType<ColliderParam::Enabled> { using type = bool; };
template <> struct ParamType<ColliderParam::Layer> { using type = int; };
// clang-format on
template <auto Param>
using ParamType_t = typename ParamType<Param>::type;

// True when `value` holds the parameter's own type; otherwise one line is logged naming the operation
// (`op`, as "set_body_param") and the parameter, and the caller changes nothing.
bool param_type_ok(const char* op, BodyParam param, const ParamValue& value);
bool param_type_ok(const char* op, ColliderParam param, const ParamValue& value);

// Every operation of the physics service, listed once: the abstract world below declares them pure
// and each backend declares its overrides from the same list (RV_PHYSICS_WORLD_OVERRIDES), so adding an
// operation is a line here and a definition in each backend. An entry is OP(return type, name,
// (parameters), qualifiers).
//
// Stepping queues events; the engine drains them with take_events() and dispatches them outside the
// simulation. Destroying or disabling a collider (or its body) while it is inside a trigger or touching
// another collider queues the exit events at once, in that call.
// clang-format off
#define RV_PHYSICS_WORLD_OPERATIONS(OP)                                                               \
    /* ---- world ---- */                                                                             \
    OP(void, set_gravity, (Vec3 g), )                                                                 \
    OP(Vec3, gravity, (), const)                                                                      \
    OP(void, set_layer_collision, (int a, int b, bool collide), )                                     \
    OP(bool, layers_collide, (int a, int b), const)                                                   \
    /* Advances by dt in equal sub-steps no longer than substep() (default 1/60 s); dt 0 does      */ \
    /* nothing, a negative or NaN dt is logged and ignored, and dt above 0.25 s is clamped.        */ \
    OP(void, step, (float dt), )                                                                      \
    OP(void, set_substep, (float seconds), )                                                          \
    OP(float, substep, (), const)                                                                     \
    OP(std::vector<PhysicsEvent>, take_events, (), )                                                  \
    /* The closest non-trigger collider on a layer of `layer_mask` along the segment. */              \
    OP(std::optional<RaycastHit>, raycast, (Vec3 from, Vec3 to, std::uint32_t layer_mask = kAllLayers), const) \
    /* ---- bodies ---- */                                                                            \
    OP(BodyId, create_body, (const BodyDesc& desc), )                                                 \
    OP(void, destroy_body, (BodyId body), ) /* with its colliders and its vehicle */                  \
    OP(bool, body_exists, (BodyId body), const)                                                       \
    OP(BodyType, body_type, (BodyId body), const)                                                     \
    /* State, changed by the simulation itself. */                                                    \
    OP(Pose, pose, (BodyId body), const)                                                              \
    OP(void, set_pose, (BodyId body, const Pose& pose), ) /* teleport: velocities become zero */      \
    OP(Vec3, linear_velocity, (BodyId body), const)                                                   \
    OP(void, set_linear_velocity, (BodyId body, Vec3 v), )                                            \
    OP(Vec3, angular_velocity, (BodyId body), const) /* rad/s, world axes */                          \
    OP(void, set_angular_velocity, (BodyId body, Vec3 w), )                                           \
    /* Forces act over the whole next step(); impulses change the velocity at once. */                \
    OP(void, apply_force, (BodyId body, Vec3 force), )                                                \
    OP(void, apply_force_at, (BodyId body, Vec3 force, Vec3 world_point), )                           \
    OP(void, apply_torque, (BodyId body, Vec3 torque), )                                              \
    OP(void, apply_impulse, (BodyId body, Vec3 impulse), )                                            \
    OP(void, apply_impulse_at, (BodyId body, Vec3 impulse, Vec3 world_point), )                       \
    /* Settings: the one way to change them. A value of another type than the parameter's is      */ \
    /* logged and changes nothing.                                                                 */ \
    OP(void, set_body_param, (BodyId body, BodyParam param, const ParamValue& value), )               \
    OP(ParamValue, body_param, (BodyId body, BodyParam param), const)                                 \
    OP(bool, is_sleeping, (BodyId body), const)                                                       \
    OP(void, wake, (BodyId body), )                                                                   \
    /* ---- colliders ---- */                                                                         \
    OP(ColliderId, create_collider, (BodyId body, const ColliderDesc& desc), )                        \
    OP(void, destroy_collider, (ColliderId collider), )                                               \
    OP(bool, collider_exists, (ColliderId collider), const)                                           \
    OP(void, set_collider_param, (ColliderId collider, ColliderParam param, const ParamValue& value), ) \
    OP(ParamValue, collider_param, (ColliderId collider, ColliderParam param), const)                 \
    OP(BodyId, collider_body, (ColliderId collider), const)                                           \
    OP(std::uint64_t, collider_user_data, (ColliderId collider), const)                               \
    /* Thousands of static boxes as one static body and one compound: the city path. */               \
    OP(StaticBatch, create_static_batch, (const std::vector<StaticBox>& boxes, int layer, std::uint64_t user_data), ) \
    /* ---- vehicles ---- */                                                                          \
    /* The chassis must be a dynamic body; it gets swept collision and keeps its own colliders. */    \
    OP(VehicleId, create_vehicle, (BodyId chassis, const VehicleDesc& desc), )                        \
    OP(void, destroy_vehicle, (VehicleId vehicle), )                                                  \
    OP(bool, vehicle_exists, (VehicleId vehicle), const)                                              \
    OP(void, set_vehicle_input, (VehicleId vehicle, const VehicleInput& input), )                     \
    OP(VehicleInput, vehicle_input, (VehicleId vehicle), const)                                       \
    OP(float, vehicle_speed_kmh, (VehicleId vehicle), const) /* positive forward */                   \
    OP(int, wheel_count, (VehicleId vehicle), const)                                                  \
    OP(WheelState, wheel_state, (VehicleId vehicle, int wheel), const)
// clang-format on

#define RV_PHYSICS_PURE_(ret, name, params, quals) virtual ret name params quals = 0;
#define RV_PHYSICS_OVERRIDE_(ret, name, params, quals) ret name params quals override;
// Inside a backend's class: its overrides of every operation.
#define RV_PHYSICS_WORLD_OVERRIDES RV_PHYSICS_WORLD_OPERATIONS(RV_PHYSICS_OVERRIDE_)

class PhysicsWorld {
  public:
    virtual ~PhysicsWorld() = default;

    RV_PHYSICS_WORLD_OPERATIONS(RV_PHYSICS_PURE_)

    // wheel_state's pose.position alone, to the bit; a backend may find it without the wheel's turn.
    virtual Vec3 wheel_position(VehicleId vehicle, int wheel) const {
        return wheel_state(vehicle, wheel).pose.position;
    }

    // Typed forms of the settings: world.set<BodyParam::Mass>(body, 5.0f),
    // world.get<BodyParam::Mass>(body), the same for a collider's ColliderParam.
    template <BodyParam P>
    void set(BodyId body, ParamType_t<P> value) {
        set_body_param(body, P, ParamValue(std::in_place_type<ParamType_t<P>>, value));
    }
    template <BodyParam P>
    ParamType_t<P> get(BodyId body) const {
        const ParamValue v = body_param(body, P);
        const auto* t = std::get_if<ParamType_t<P>>(&v);
        return t ? *t : ParamType_t<P>{};
    }
    template <ColliderParam P>
    void set(ColliderId collider, ParamType_t<P> value) {
        set_collider_param(collider, P, ParamValue(std::in_place_type<ParamType_t<P>>, value));
    }
    template <ColliderParam P>
    ParamType_t<P> get(ColliderId collider) const {
        const ParamValue v = collider_param(collider, P);
        const auto* t = std::get_if<ParamType_t<P>>(&v);
        return t ? *t : ParamType_t<P>{};
    }
};

// The real world, on Bullet.
std::unique_ptr<PhysicsWorld> make_bullet_world();
struct SceneData;
// Builds, on the calling (loading) thread, the collision trees of the static mesh colliders a scene
// as read will make (the city's solid cells): taking the scene in then only looks them up. The same
// triangles give the same tree either way.
void prebuild_bullet_mesh_trees(const SceneData& scene);

// A world where nothing moves: bodies keep the poses they are given, raycasts miss, vehicles stand.
// Events happen only when a test or tool pushes them, so components can be driven by hand.
class NullPhysicsWorld : public PhysicsWorld {
  public:
    void push_trigger_enter(ColliderId trigger, ColliderId other);
    void push_trigger_exit(ColliderId trigger, ColliderId other);
    void push_collision_enter(ColliderId a, ColliderId b, float impact_speed);

    RV_PHYSICS_WORLD_OVERRIDES

  private:
    struct NullBody {
        BodyDesc desc;
        bool enabled = true;
        Vec3 velocity{0.0f};
        Vec3 spin{0.0f};
    };
    struct NullCollider {
        BodyId body = 0;
        ColliderDesc desc;
        bool enabled = true;
    };
    struct NullVehicle {
        BodyId chassis = 0;
        VehicleDesc desc;
        VehicleInput input;
    };
    NullBody* find_body(BodyId id, const char* op) const;
    NullCollider* find_collider(ColliderId id, const char* op) const;
    NullVehicle* find_vehicle(VehicleId id, const char* op) const;
    void push(PhysicsEventType type, ColliderId a, ColliderId b, float speed);

    Vec3 gravity_{0.0f, -9.81f, 0.0f};
    float substep_ = 1.0f / 60.0f;
    LayerMatrix layers_;
    std::uint32_t next_id_ = 1;
    mutable std::unordered_map<BodyId, NullBody> bodies_;
    mutable std::unordered_map<ColliderId, NullCollider> colliders_;
    mutable std::unordered_map<VehicleId, NullVehicle> vehicles_;
    mutable StaleIdLog stale_;
    std::vector<PhysicsEvent> events_;
};

}  // namespace rv
