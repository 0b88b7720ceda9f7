#include "engine/physics/physics_world.hpp"

namespace rv {

ColliderDesc ColliderDesc::box(Vec3 half_extents) {
    ColliderDesc d;
    d.shape = ShapeType::Box;
    d.half_extents = half_extents;
    return d;
}

ColliderDesc ColliderDesc::box_size(Vec3 size) {
    return box(size * 0.5f);
}

ColliderDesc ColliderDesc::sphere(float radius) {
    ColliderDesc d;
    d.shape = ShapeType::Sphere;
    d.radius = radius;
    return d;
}

ColliderDesc ColliderDesc::capsule(float radius, float height) {
    ColliderDesc d;
    d.shape = ShapeType::Capsule;
    d.radius = radius;
    d.height = height;
    return d;
}

ColliderDesc ColliderDesc::triangle_mesh(std::shared_ptr<const TriangleMesh> mesh) {
    ColliderDesc d;
    d.shape = ShapeType::Mesh;
    d.mesh = std::move(mesh);
    return d;
}

}  // namespace rv
