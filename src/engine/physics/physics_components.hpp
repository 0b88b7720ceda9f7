#pragma once
// The physics components: colliders (solid or trigger) and rigid bodies. The physics bridge simulates
// them and mirrors the results back; the game and the harness read the state here.
#include <cstdint>
#include <string>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"

namespace rv {

enum class ColliderShape { Box, Sphere, Capsule, Mesh };

class Collider : public Component {
  public:
    ColliderShape shape = ColliderShape::Box;
    Vec3 size{1, 1, 1};    // box size; sphere/capsule use radius and height
    Vec3 center{0, 0, 0};  // local offset
    float radius = 0.5f;
    float height = 2;
    bool is_trigger = false;
    std::string mesh;  // for Mesh: a mesh asset
    uint64_t backend_id = 0;
    void on_enable() override;
    void on_disable() override;
    static void reflect(TypeBuilder<Collider>& t);
};

enum Constraint : uint32_t {
    FreezePositionX = 1,
    FreezePositionY = 2,
    FreezePositionZ = 4,
    FreezeRotationX = 8,
    FreezeRotationY = 16,
    FreezeRotationZ = 32,
    FreezeAll = 63,
};

class RigidBody : public Component {
  public:
    float mass = 1;
    float drag = 0;
    float angular_drag = 0.05f;
    bool is_kinematic = false;
    bool use_gravity = true;
    uint32_t constraints = 0;
    Vec3 center_of_mass{0, 0, 0};
    Vec3 velocity{0, 0, 0};  // mirrored from the backend each step
    uint64_t backend_id = 0;
    bool frozen() const { return (constraints & FreezeAll) == FreezeAll; }
    void set_constraints(uint32_t c) {
        constraints = c;
        dirty = true;
    }
    void set_drag(float d) {
        drag = d;
        dirty = true;
    }
    bool dirty = true;  // the backend re-reads the settings
    void on_enable() override;
    void on_disable() override;
    static void reflect(TypeBuilder<RigidBody>& t);
};

// Registers this domain's components and their records (called from the type list).
void register_physics_components(TypeRegistry& r);

}  // namespace rv
