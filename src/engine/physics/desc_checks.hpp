#pragma once
// Guards between outside data and the simulation. Every function logs one line naming the operation
// and what was wrong, then returns a value the simulation can take safely: bad numbers never reach
// the solver, so no body can end up with a NaN pose.
#include "engine/physics/physics_world.hpp"

namespace rv::physics_checks {

inline constexpr float kMinColliderSize = 0.001f;  // m: smaller half sizes and radii are raised to this
inline constexpr float kMaxForce = 1.0e9f;         // N or N s: larger forces and impulses are refused
inline constexpr float kMaxSpeed = 1.0e4f;         // m/s or rad/s: larger set velocities are refused
inline constexpr float kMaxCoordinate = 1.0e6f;    // m: poses farther out are refused

bool is_finite(Vec3 v);
bool is_finite(Quat q);

// False (and a logged line) when v is not finite or longer than limit.
bool vector_ok(const char* op, Vec3 v, float limit);
// False (and a logged line) when the pose cannot be used; the rotation is normalised in place.
bool pose_ok(const char* op, Pose& pose);

float checked_mass(const char* op, float kg);
float checked_drag(const char* op, float drag);
int checked_layer(const char* op, int layer);
BodyDesc checked_body_desc(const BodyDesc& desc);
ColliderDesc checked_collider_desc(const ColliderDesc& desc);
VehicleInput checked_vehicle_input(const VehicleInput& input);
// Unit quaternion, or identity when q has no usable direction.
Quat normalized_or_identity(Quat q);

}  // namespace rv::physics_checks
