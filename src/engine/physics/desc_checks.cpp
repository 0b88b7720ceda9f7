/*
 * Checks descriptions and single values on their way into a physics world and swaps unusable
 * numbers for workable ones. The bool checks refuse a value and leave the fallback to the caller,
 * while the checked_ functions return a replacement themselves. The three that take a whole
 * description or input work on a copy and return it corrected, so the caller's data stays as it
 * was. The op text goes into the log line, so a warning names the call it came from.
 */
#include "engine/physics/desc_checks.hpp"

#include <cmath>

#include "engine/log.hpp"

namespace rv::physics_checks {

bool is_finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool is_finite(Quat q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// A finite vector so long that its length overflows to infinity fails the limit test, so it is
// refused as well.
bool vector_ok(const char* op, Vec3 v, float limit) {
    if (is_finite(v) && glm::length(v) <= limit) return true;
    log_warning("physics: {}: ignored the vector ({}, {}, {}): not finite or larger than {}", op, v.x, v.y,
                v.z, limit);
    return false;
}

Quat normalized_or_identity(Quat q) {
    if (!is_finite(q)) return Quat(1, 0, 0, 0);
    const float len = glm::length(q);
    // The division below needs a length clearly above zero: (0, 0, 0, 0) becomes identity, while
    // (2, 0, 0, 0) goes on and becomes (1, 0, 0, 0).
    if (!(len > 1e-6f)) return Quat(1, 0, 0, 0);
    return q / len;
}

// The rotation is written only after both tests pass, so a refused pose is left as it was given.
bool pose_ok(const char* op, Pose& pose) {
    if (!is_finite(pose.position) || glm::length(pose.position) > kMaxCoordinate) {
        log_warning("physics: {}: ignored the position ({}, {}, {}): not finite or beyond {} m", op,
                    pose.position.x, pose.position.y, pose.position.z, kMaxCoordinate);
        return false;
    }
    if (!is_finite(pose.rotation)) {
        log_warning("physics: {}: ignored a rotation that is not finite", op);
        return false;
    }
    // An all-zero quaternion is what `Pose{p, {}}` produces: read it as "no rotation".
    pose.rotation = normalized_or_identity(pose.rotation);
    return true;
}

float checked_mass(const char* op, float kg) {
    if (std::isfinite(kg) && kg > 0.0f) return kg;
    // A dynamic body without mass cannot be simulated; 1 kg keeps it falling like the author expects.
    log_warning("physics: {}: mass {} is not positive; using 1 kg", op, kg);
    return 1.0f;
}

float checked_drag(const char* op, float drag) {
    if (std::isfinite(drag) && drag >= 0.0f) return drag;
    log_warning("physics: {}: drag {} is not a non-negative number; using 0", op, drag);
    return 0.0f;
}

int checked_layer(const char* op, int layer) {
    if (LayerMatrix::valid(layer)) return layer;
    // The nearest valid layer: -3 becomes 0 and 40 becomes 31.
    const int clamped = layer < 0 ? 0 : kPhysicsLayerCount - 1;
    log_warning("physics: {}: layer {} is outside 0..31; using {}", op, layer, clamped);
    return clamped;
}

BodyDesc checked_body_desc(const BodyDesc& in) {
    BodyDesc d = in;
    Pose p{d.position, d.rotation};
    // One bad half discards the whole pose: a NaN position also resets the rotation.
    if (!pose_ok("create_body", p)) p = Pose{};
    d.position = p.position;
    d.rotation = p.rotation;
    // Only a dynamic body has its mass checked; other types keep the value they were given.
    if (d.type == BodyType::Dynamic) d.mass = checked_mass("create_body", d.mass);
    d.drag = checked_drag("create_body", d.drag);
    d.angular_drag = checked_drag("create_body (angular)", d.angular_drag);
    if (!vector_ok("create_body (centre of mass)", d.center_of_mass, kMaxCoordinate))
        d.center_of_mass = Vec3(0);
    if (!std::isfinite(d.friction) || d.friction < 0) {
        log_warning("physics: create_body: friction {} is not a non-negative number; using 0.6", d.friction);
        d.friction = 0.6f;
    }
    if (!std::isfinite(d.restitution) || d.restitution < 0) {
        log_warning("physics: create_body: restitution {} is not a non-negative number; using 0",
                    d.restitution);
        d.restitution = 0.0f;
    }
    // Bits outside kFreezeAll are dropped without a warning.
    d.freeze &= kFreezeAll;
    return d;
}

namespace {
float checked_size(float v, const char* what) {
    if (std::isfinite(v) && v >= kMinColliderSize) return v;
    log_warning("physics: create_collider: {} {} is too small or not a number; using {} m", what, v,
                kMinColliderSize);
    return kMinColliderSize;
}
}  // namespace

ColliderDesc checked_collider_desc(const ColliderDesc& in) {
    ColliderDesc d = in;
    switch (d.shape) {
        case ShapeType::Box:
            d.half_extents = Vec3(checked_size(d.half_extents.x, "box half size x"),
                                  checked_size(d.half_extents.y, "box half size y"),
                                  checked_size(d.half_extents.z, "box half size z"));
            break;
        case ShapeType::Sphere:
            d.radius = checked_size(d.radius, "sphere radius");
            break;
        case ShapeType::Capsule:
            d.radius = checked_size(d.radius, "capsule radius");
            // The radius is settled first because it sets the least height: radius 0.6 with height
            // 1 gives height 1.2, two round caps with nothing between them.
            if (!std::isfinite(d.height) || d.height < 2.0f * d.radius) d.height = 2.0f * d.radius;
            break;
        case ShapeType::Mesh:
            break;
    }
    Pose p{d.position, d.rotation};
    if (!pose_ok("create_collider (local pose)", p)) p = Pose{};
    d.position = p.position;
    d.rotation = p.rotation;
    d.layer = checked_layer("create_collider", d.layer);
    return d;
}

VehicleInput checked_vehicle_input(const VehicleInput& in) {
    VehicleInput v = in;
    auto fix = [](float& x, const char* what, float limit) {
        if (std::isfinite(x) && std::fabs(x) <= limit) return;
        log_warning("physics: set_vehicle_input: {} {} is not finite or beyond {}; using 0", what, x, limit);
        x = 0.0f;
    };
    fix(v.engine_force, "engine force", kMaxForce);
    fix(v.brake, "brake", kMaxForce);
    // Too much steering is clamped rather than dropped: 2.0 becomes 1.2 and -2.0 becomes -1.2. A
    // NaN or infinite angle skips this branch and is set to 0 by fix() below, which lets the
    // clamped value through because its limit is inclusive.
    if (std::isfinite(v.steering) && std::fabs(v.steering) > 1.2f) {
        log_warning("physics: set_vehicle_input: steering {} rad is beyond 1.2; clamped", v.steering);
        v.steering = v.steering > 0 ? 1.2f : -1.2f;
    }
    fix(v.steering, "steering", 1.2f);
    // fix() tests only the magnitude, so a negative brake gets this far; -5 becomes 0.
    if (v.brake < 0) v.brake = 0;
    return v;
}

}  // namespace rv::physics_checks
