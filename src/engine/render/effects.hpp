#pragma once
// Geometry for the short-lived looks: the spawn effect (an expanding ring with a burst of sparks)
// and the soft blob shadow under a vehicle. Built on the CPU per frame; all of it is a few hundred
// triangles at most.
#include "engine/render/mesh_data.hpp"

namespace rv {

inline constexpr float kSpawnEffectDuration = 1.2f;  // seconds

struct SpawnEffectGeometry {
    MeshData ring;    // uv.y runs 0 (inner edge) .. 1 (outer edge): faded to a soft band in the shader
    MeshData sparks;  // camera-facing quads, uv 0..1: drawn as soft discs
};

// t: seconds since the effect started; outside 0..kSpawnEffectDuration both meshes are empty.
// camera_right / camera_up orient the sparks towards the viewer. Deterministic for a given t.
SpawnEffectGeometry build_spawn_effect(Vec3 position, float t, Color color, float scale, Vec3 camera_right,
                                       Vec3 camera_up);

// A quad on the ground under `position` (half extents in x and z, turned by yaw degrees about Y).
MeshData build_blob_shadow(Vec3 position, Vec2 half_extents, float yaw_degrees, float opacity);

}  // namespace rv
