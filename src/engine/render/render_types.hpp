#pragma once
// Handles and per-draw records shared by the renderer and the components that feed it. Ids start at 1;
// 0 always means "none", so a default-constructed handle is safe to pass anywhere.
#include <array>
#include <cstdint>
#include <string>

#include "engine/math.hpp"

namespace rv {

using MeshId = std::uint32_t;
using TextureId = std::uint32_t;
using MaterialId = std::uint32_t;

inline constexpr int kLayerCount = 32;

struct Material {
    std::string name;
    Color base_color{1, 1, 1, 1};
    TextureId texture = 0;       // multiplied with the base colour and vertex colours
    bool unlit = false;          // ignores sun and ambient (still fogged)
    Color emissive{0, 0, 0, 1};  // rgb added after lighting
    bool transparent = false;    // alpha-blended, drawn after the opaque pass, far to near
    bool double_sided = false;
    // The vertex colours already hold albedo times the sun and ambient light, at half scale so a bright
    // sun fits a byte (merged static geometry). Only for lit, single-sided looks.
    bool prelit = false;
};

struct TextureOptions {
    bool repeat = true;
    bool mipmaps = true;
    bool nearest = false;  // pixel-art / UI-exact sampling
};

// One thing to draw this frame. A bounds_radius <= 0 asks the renderer to derive the world-space
// sphere from the mesh's own bounds and the model matrix.
struct DrawItem {
    MeshId mesh = 0;
    MaterialId material = 0;
    Mat4 model{1.0f};
    int layer = 0;
    Vec3 bounds_center{0, 0, 0};
    float bounds_radius = 0;
    // Drawn into the per-frame map of moving shadows where it reaches it (opaque looks only): what
    // moves or is placed by hand, not the standing city whose shadows are baked.
    bool casts_moving_shadow = false;
};

struct FrameStats {
    int submitted = 0;  // draw items handed in
    int drawn = 0;      // draw items that passed culling
    int culled_frustum = 0;
    int culled_distance = 0;     // per-layer cull distance
    int culled_fog = 0;          // wholly beyond the fog, where it would only repeat the sky
    std::int64_t triangles = 0;  // triangles drawn, meshes and dynamic geometry
    int draw_calls = 0;
};

// Sun, ambient, fog and sky. Directions are world space; sun_direction points from the sun to the ground.
struct Environment {
    Vec3 sun_direction = glm::normalize(Vec3(-0.45f, -0.8f, 0.35f));
    Color sun_color{1.0f, 0.95f, 0.85f, 1};
    Color sky_ambient{0.50f, 0.56f, 0.66f, 1};
    Color ground_ambient{0.30f, 0.28f, 0.25f, 1};
    bool sky = true;  // gradient dome; when false the clear colour fills the background
    Color sky_zenith{0.24f, 0.47f, 0.80f, 1};
    Color sky_horizon{0.72f, 0.83f, 0.93f, 1};
    Color sky_ground{0.42f, 0.45f, 0.44f, 1};
    Color clear_color{0.55f, 0.70f, 0.85f, 1};
    Color fog_color{0.72f, 0.83f, 0.93f, 1};  // keep it near sky_horizon so far objects melt into the sky
    float fog_start = 80;                     // metres from the camera
    float fog_end = 450;
};

}  // namespace rv
