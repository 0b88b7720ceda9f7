/*
 * Checks that a ParamValue holds the type its parameter expects, and builds collider descriptions
 * for the basic shapes. The check turns the header's type table into variant indices at compile
 * time and compares one of them with the value's index at run time. Each factory sets its own
 * shape's fields and leaves the others at their defaults.
 */
#include "engine/physics/physics_world.hpp"

#include <array>
#include <utility>

#include "engine/log.hpp"

namespace rv {

namespace {

// Walks the alternatives of ParamValue until one is exactly T, so float gives 4; a type outside
// the variant does not compile.
template <typename T, std::size_t I = 0>
constexpr std::size_t value_index() {
    if constexpr (std::is_same_v<T, std::variant_alternative_t<I, ParamValue>>)
        return I;
    else
        return value_index<T, I + 1>();
}

// The value type of every parameter, from the table in the header.
template <typename E, std::size_t... I>
constexpr std::array<std::size_t, sizeof...(I)> value_indices(std::index_sequence<I...>) {
    return {value_index<ParamType_t<E(I)>>()...};
}

template <typename E>
bool type_ok(const char* op, E param, const ParamValue& value) {
    static constexpr auto kIndices = value_indices<E>(std::make_index_sequence<std::size_t(E::Count)>());
    const auto i = std::size_t(param);
    // No conversion is made: an int (index 1) for Mass (index 4) is refused. The range test must
    // come first, since it guards the array access.
    if (i < kIndices.size() && kIndices[i] == value.index()) return true;
    log_warning("physics: {}: parameter {} does not take a value of alternative {}", op, int(param),
                value.index());
    return false;
}

}  // namespace

bool param_type_ok(const char* op, BodyParam param, const ParamValue& value) {
    return type_ok(op, param, value);
}

bool param_type_ok(const char* op, ColliderParam param, const ParamValue& value) {
    return type_ok(op, param, value);
}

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
