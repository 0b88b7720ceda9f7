/*
 * Announces colliders and rigid bodies to the engine and describes their fields for reflection.
 * Enabling or disabling either component emits the engine's component_running signal with its new
 * state; no physics world is called from here. Registration adds both types and the shape names to
 * the type registry.
 */
#include "engine/physics/physics_components.hpp"

#include "engine/engine.hpp"

namespace rv {

namespace {
void tell_physics(Component& c, bool running) {
    Engine* e = Engine::current();
    // With no current engine the change is dropped, not queued for later.
    if (e) e->component_running.emit(c, running);
}
}  // namespace

void Collider::on_enable() {
    tell_physics(*this, true);
}
void Collider::on_disable() {
    tell_physics(*this, false);
}
void RigidBody::on_enable() {
    tell_physics(*this, true);
}
void RigidBody::on_disable() {
    tell_physics(*this, false);
}

void Collider::reflect(TypeBuilder<Collider>& t) {
    t.field("shape", &Collider::shape).field("size", &Collider::size).field("center", &Collider::center);
    t.field("radius", &Collider::radius)
        .field("height", &Collider::height)
        .field("is_trigger", &Collider::is_trigger);
    t.field("mesh", &Collider::mesh);
}

void RigidBody::reflect(TypeBuilder<RigidBody>& t) {
    t.field("mass", &RigidBody::mass)
        .field("drag", &RigidBody::drag)
        .field("angular_drag", &RigidBody::angular_drag);
    t.field("is_kinematic", &RigidBody::is_kinematic).field("use_gravity", &RigidBody::use_gravity);
    t.field("constraints", &RigidBody::constraints).field("center_of_mass", &RigidBody::center_of_mass);
    // Derived from constraints: 7 (position only) reads as false, and writing false clears partial
    // freezes too. Writing through set_constraints also marks the body dirty.
    t.property<bool>(
        "frozen", [](const RigidBody& b) { return b.frozen(); },
        [](RigidBody& b, const bool& f) { b.set_constraints(f ? uint32_t(FreezeAll) : 0u); });
    t.property<Vec3>("velocity", [](const RigidBody& b) { return b.velocity; });
}

void register_physics_components(TypeRegistry& r) {
    // These numbers must match the order of the ColliderShape enumerators.
    r.enumeration<ColliderShape>("ColliderShape", {{"Box", 0}, {"Sphere", 1}, {"Capsule", 2}, {"Mesh", 3}});
    r.component<Collider>("", "Collider", true);
    r.component<RigidBody>("", "RigidBody", true);
}

}  // namespace rv
