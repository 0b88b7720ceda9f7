/*
 * Keeps bodies, colliders and vehicles as plain records and simulates nothing: step leaves
 * everything where it is and raycast finds no hit. Setters run most values through the desc_checks
 * functions, so bad numbers are refused or replaced before they are stored, and getters read the
 * records back. Calls that look a record up by id report an unknown one through stale_ and answer
 * with a neutral value. Events arise only from the push_ methods and wait in events_ until
 * take_events hands them over. Destroying a body also removes the colliders and vehicles attached
 * to it.
 */
#include <algorithm>

#include "engine/log.hpp"
#include "engine/physics/desc_checks.hpp"
#include "engine/physics/physics_world.hpp"

namespace rv {

using namespace physics_checks;

// The pointer leads into the map, so it must not be used once that entry is erased. op goes into
// the report, so that a stale id can be traced to the call that used it.
NullPhysicsWorld::NullBody* NullPhysicsWorld::find_body(BodyId id, const char* op) const {
    auto it = bodies_.find(id);
    if (it != bodies_.end()) return &it->second;
    stale_.report("body", op, id);
    return nullptr;
}

NullPhysicsWorld::NullCollider* NullPhysicsWorld::find_collider(ColliderId id, const char* op) const {
    auto it = colliders_.find(id);
    if (it != colliders_.end()) return &it->second;
    stale_.report("collider", op, id);
    return nullptr;
}

NullPhysicsWorld::NullVehicle* NullPhysicsWorld::find_vehicle(VehicleId id, const char* op) const {
    auto it = vehicles_.find(id);
    if (it != vehicles_.end()) return &it->second;
    stale_.report("vehicle", op, id);
    return nullptr;
}

// The event is dropped when either collider is unknown. Bodies and user data are copied in now, so
// a queued event stays complete even if its colliders are destroyed before take_events.
void NullPhysicsWorld::push(PhysicsEventType type, ColliderId a, ColliderId b, float speed) {
    NullCollider* ca = find_collider(a, "push event");
    NullCollider* cb = find_collider(b, "push event");
    if (!ca || !cb) return;
    PhysicsEvent e;
    e.type = type;
    e.a = a;
    e.b = b;
    e.a_body = ca->body;
    e.b_body = cb->body;
    e.a_user_data = ca->desc.user_data;
    e.b_user_data = cb->desc.user_data;
    e.impact_speed = speed;
    events_.push_back(e);
}

// The trigger goes in as side a and the visitor as side b; nothing here checks or swaps them.
void NullPhysicsWorld::push_trigger_enter(ColliderId trigger, ColliderId other) {
    push(PhysicsEventType::TriggerEnter, trigger, other, 0);
}

void NullPhysicsWorld::push_trigger_exit(ColliderId trigger, ColliderId other) {
    push(PhysicsEventType::TriggerExit, trigger, other, 0);
}

void NullPhysicsWorld::push_collision_enter(ColliderId a, ColliderId b, float impact_speed) {
    push(PhysicsEventType::CollisionEnter, a, b, impact_speed);
}

void NullPhysicsWorld::set_gravity(Vec3 g) { gravity_ = g; }
Vec3 NullPhysicsWorld::gravity() const { return gravity_; }
// A layer outside 0..31 changes nothing: LayerMatrix::set returns false, which is not passed on.
void NullPhysicsWorld::set_layer_collision(int a, int b, bool collide) { layers_.set(a, b, collide); }
bool NullPhysicsWorld::layers_collide(int a, int b) const { return layers_.collide(a, b); }
// Poses and velocities therefore change only through the setters.
void NullPhysicsWorld::step(float) {}
float NullPhysicsWorld::substep() const { return substep_; }
std::optional<RaycastHit> NullPhysicsWorld::raycast(Vec3, Vec3, std::uint32_t) const { return std::nullopt; }
bool NullPhysicsWorld::body_exists(BodyId body) const { return bodies_.count(body) != 0; }
// Here and in the calls like it below, the lookup is made just for its report of a stale id; the
// vector is discarded.
void NullPhysicsWorld::apply_force(BodyId body, Vec3) { find_body(body, "apply_force"); }
void NullPhysicsWorld::apply_force_at(BodyId body, Vec3, Vec3) { find_body(body, "apply_force_at"); }
void NullPhysicsWorld::apply_torque(BodyId body, Vec3) { find_body(body, "apply_torque"); }
void NullPhysicsWorld::apply_impulse(BodyId body, Vec3) { find_body(body, "apply_impulse"); }
void NullPhysicsWorld::apply_impulse_at(BodyId body, Vec3, Vec3) { find_body(body, "apply_impulse_at"); }
// An existing body counts as asleep, since nothing moves it. An unknown one gives false without a
// report, because body_exists counts entries instead of calling find_body.
bool NullPhysicsWorld::is_sleeping(BodyId body) const { return body_exists(body); }
void NullPhysicsWorld::wake(BodyId body) { find_body(body, "wake"); }
bool NullPhysicsWorld::collider_exists(ColliderId collider) const { return colliders_.count(collider) != 0; }
bool NullPhysicsWorld::vehicle_exists(VehicleId vehicle) const { return vehicles_.count(vehicle) != 0; }

void NullPhysicsWorld::set_substep(float seconds) {
    // Accepts lengths above 0 and up to 0.25 s: 0.02 is taken, while 0.3, 0 or NaN leaves the old
    // value standing.
    if (seconds > 0.0f && seconds <= 0.25f) substep_ = seconds;
}

std::vector<PhysicsEvent> NullPhysicsWorld::take_events() {
    std::vector<PhysicsEvent> out;
    // The swap leaves the queue empty, so an event is handed out once.
    out.swap(events_);
    return out;
}

BodyId NullPhysicsWorld::create_body(const BodyDesc& desc) {
    // Bodies, colliders and vehicles draw on the same counter: if a body gets 5, a collider made
    // next gets 6, so a number is not shared between kinds.
    const BodyId id = next_id_++;
    bodies_[id].desc = checked_body_desc(desc);
    return id;
}

// Attached records go before the body, or they would keep the id of a body that no longer exists.
// No exit events are queued for them.
void NullPhysicsWorld::destroy_body(BodyId body) {
    if (!find_body(body, "destroy_body")) return;
    // erase returns the next iterator; advancing the erased one instead would be undefined.
    for (auto it = colliders_.begin(); it != colliders_.end();)
        it = it->second.body == body ? colliders_.erase(it) : std::next(it);
    for (auto it = vehicles_.begin(); it != vehicles_.end();)
        it = it->second.chassis == body ? vehicles_.erase(it) : std::next(it);
    bodies_.erase(body);
}

// An unknown body reads as Static, the kind that does not move.
BodyType NullPhysicsWorld::body_type(BodyId body) const {
    auto* b = find_body(body, "body_type");
    return b ? b->desc.type : BodyType::Static;
}

Pose NullPhysicsWorld::pose(BodyId body) const {
    auto* b = find_body(body, "pose");
    return b ? Pose{b->desc.position, b->desc.rotation} : Pose{};
}

void NullPhysicsWorld::set_pose(BodyId body, const Pose& pose) {
    auto* b = find_body(body, "set_pose");
    // A copy, because pose_ok normalises the rotation in place. With an unknown body the pose is
    // not checked at all, as the test below stops at !b.
    Pose p = pose;
    if (!b || !pose_ok("set_pose", p)) return;
    b->desc.position = p.position;
    b->desc.rotation = p.rotation;
    // A placed body starts from rest, so velocities set earlier do not outlive the move.
    b->velocity = Vec3(0);
    b->spin = Vec3(0);
}

Vec3 NullPhysicsWorld::linear_velocity(BodyId body) const {
    auto* b = find_body(body, "linear_velocity");
    return b ? b->velocity : Vec3(0);
}

void NullPhysicsWorld::set_linear_velocity(BodyId body, Vec3 v) {
    auto* b = find_body(body, "set_linear_velocity");
    // A refused vector, such as one 12000 m/s long against the limit of 10000, leaves the previous
    // velocity in place.
    if (b && vector_ok("set_linear_velocity", v, kMaxSpeed)) b->velocity = v;
}

Vec3 NullPhysicsWorld::angular_velocity(BodyId body) const {
    auto* b = find_body(body, "angular_velocity");
    return b ? b->spin : Vec3(0);
}

void NullPhysicsWorld::set_angular_velocity(BodyId body, Vec3 w) {
    auto* b = find_body(body, "set_angular_velocity");
    if (b && vector_ok("set_angular_velocity", w, kMaxSpeed)) b->spin = w;
}

void NullPhysicsWorld::set_body_param(BodyId body, BodyParam param, const ParamValue& value) {
    auto* b = find_body(body, "set_body_param");
    // The type check has to precede the switch: std::get throws when the variant holds another
    // type than the one asked for.
    if (!b || !param_type_ok("set_body_param", param, value)) return;
    BodyDesc& d = b->desc;
    switch (param) {
        case BodyParam::Enabled: b->enabled = std::get<bool>(value); break;
        case BodyParam::Mass: d.mass = checked_mass("set_body_param (mass)", std::get<float>(value)); break;
        case BodyParam::Drag: d.drag = checked_drag("set_body_param (drag)", std::get<float>(value)); break;
        case BodyParam::AngularDrag:
            d.angular_drag = checked_drag("set_body_param (angular drag)", std::get<float>(value));
            break;
        case BodyParam::CenterOfMass:
            // A refused centre keeps the previous one.
            if (vector_ok("set_body_param (centre of mass)", std::get<Vec3>(value), kMaxCoordinate))
                d.center_of_mass = std::get<Vec3>(value);
            break;
        // Bits outside kFreezeAll are dropped, so reading the flags back may give fewer than were
        // set.
        case BodyParam::Freeze: d.freeze = std::get<std::uint32_t>(value) & kFreezeAll; break;
        case BodyParam::UseGravity: d.use_gravity = std::get<bool>(value); break;
        case BodyParam::UserData: d.user_data = std::get<std::uint64_t>(value); break;
        case BodyParam::Count: break;
    }
}

// An unknown body reads as zero or false, not as BodyDesc's defaults. The zeros are typed (0.0f,
// uint32_t, uint64_t) so that the variant holds the alternative the caller expects for that
// parameter.
ParamValue NullPhysicsWorld::body_param(BodyId body, BodyParam param) const {
    const auto* b = find_body(body, "body_param");
    const BodyDesc d = b ? b->desc : BodyDesc{};
    switch (param) {
        case BodyParam::Enabled: return b && b->enabled;
        case BodyParam::Mass: return b ? d.mass : 0.0f;
        case BodyParam::Drag: return b ? d.drag : 0.0f;
        case BodyParam::AngularDrag: return b ? d.angular_drag : 0.0f;
        case BodyParam::CenterOfMass: return b ? d.center_of_mass : Vec3(0);
        case BodyParam::Freeze: return b ? d.freeze : std::uint32_t{0};
        case BodyParam::UseGravity: return b ? d.use_gravity : false;
        case BodyParam::UserData: return b ? d.user_data : std::uint64_t{0};
        case BodyParam::Count: break;
    }
    // Reached for Count, which is no real parameter, or for a value outside the enum.
    return false;
}

ColliderId NullPhysicsWorld::create_collider(BodyId body, const ColliderDesc& desc) {
    // 0 means that no collider was made; callers test for it.
    if (!find_body(body, "create_collider")) return 0;
    const ColliderId id = next_id_++;
    // The collider starts enabled, whatever the state of its body.
    colliders_[id] = NullCollider{body, checked_collider_desc(desc), true};
    return id;
}

void NullPhysicsWorld::destroy_collider(ColliderId collider) {
    if (find_collider(collider, "destroy_collider")) colliders_.erase(collider);
}

void NullPhysicsWorld::set_collider_param(ColliderId collider, ColliderParam param, const ParamValue& value) {
    auto* c = find_collider(collider, "set_collider_param");
    // As for bodies, the type must be confirmed before std::get runs.
    if (!c || !param_type_ok("set_collider_param", param, value)) return;
    switch (param) {
        case ColliderParam::Enabled: c->enabled = std::get<bool>(value); break;
        case ColliderParam::Layer: c->desc.layer = checked_layer("set_collider_param (layer)", std::get<int>(value)); break;
        case ColliderParam::Count: break;
    }
}

// An unknown collider reads as disabled and on layer 0.
ParamValue NullPhysicsWorld::collider_param(ColliderId collider, ColliderParam param) const {
    const auto* c = find_collider(collider, "collider_param");
    switch (param) {
        case ColliderParam::Enabled: return c && c->enabled;
        case ColliderParam::Layer: return c ? c->desc.layer : 0;
        case ColliderParam::Count: break;
    }
    return false;
}

BodyId NullPhysicsWorld::collider_body(ColliderId collider) const {
    auto* c = find_collider(collider, "collider_body");
    return c ? c->body : 0;
}

std::uint64_t NullPhysicsWorld::collider_user_data(ColliderId collider) const {
    auto* c = find_collider(collider, "collider_user_data");
    return c ? c->desc.user_data : 0;
}

// One static body with one collider stands for the whole batch. The boxes are not stored, as no
// query here looks at geometry; both records carry the same user_data.
StaticBatch NullPhysicsWorld::create_static_batch(const std::vector<StaticBox>& boxes, int layer,
                                                  std::uint64_t user_data) {
    BodyDesc bd;
    bd.type = BodyType::Static;
    bd.user_data = user_data;
    StaticBatch out;
    out.body = create_body(bd);
    ColliderDesc cd;
    cd.layer = layer;
    cd.user_data = user_data;
    out.collider = create_collider(out.body, cd);
    return out;
}

VehicleId NullPhysicsWorld::create_vehicle(BodyId chassis, const VehicleDesc& desc) {
    // The chassis must exist first; otherwise the result is 0 and nothing is stored.
    if (!find_body(chassis, "create_vehicle")) return 0;
    const VehicleId id = next_id_++;
    vehicles_[id] = NullVehicle{chassis, desc, {}};
    return id;
}

void NullPhysicsWorld::destroy_vehicle(VehicleId vehicle) {
    if (find_vehicle(vehicle, "destroy_vehicle")) vehicles_.erase(vehicle);
}

void NullPhysicsWorld::set_vehicle_input(VehicleId vehicle, const VehicleInput& input) {
    // The stored input is the checked one, so vehicle_input may return other values than were
    // passed in.
    if (auto* v = find_vehicle(vehicle, "set_vehicle_input")) v->input = checked_vehicle_input(input);
}

VehicleInput NullPhysicsWorld::vehicle_input(VehicleId vehicle) const {
    auto* v = find_vehicle(vehicle, "vehicle_input");
    return v ? v->input : VehicleInput{};
}

float NullPhysicsWorld::vehicle_speed_kmh(VehicleId vehicle) const {
    // Looked up for the stale report alone; a vehicle that is never driven has no speed.
    find_vehicle(vehicle, "vehicle_speed_kmh");
    return 0.0f;
}

int NullPhysicsWorld::wheel_count(VehicleId vehicle) const {
    auto* v = find_vehicle(vehicle, "wheel_count");
    return v ? static_cast<int>(v->desc.wheels.size()) : 0;
}

WheelState NullPhysicsWorld::wheel_state(VehicleId vehicle, int wheel) const {
    auto* v = find_vehicle(vehicle, "wheel_state");
    // A wheel index outside 0..count-1 gives a default WheelState without a report.
    if (!v || wheel < 0 || wheel >= static_cast<int>(v->desc.wheels.size())) return {};
    const Pose chassis = pose(v->chassis);
    const WheelDesc& w = v->desc.wheels[wheel];
    WheelState s;
    s.suspension_length = w.suspension_rest_length;
    s.pose.rotation = chassis.rotation;
    // The wheel hangs at rest length straight below its connection point in the chassis frame,
    // then follows the chassis pose. With an unrotated chassis at (10, 0, 0), connection point (1,
    // 0.5, 2) and rest length 0.3, it stands at (11, 0.2, 2).
    s.pose.position =
        chassis.position + chassis.rotation * (w.connection_point - Vec3(0, w.suspension_rest_length, 0));
    return s;
}

}  // namespace rv
