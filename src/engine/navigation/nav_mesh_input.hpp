#pragma once
// What a navigation mesh is baked from: a triangle soup with a walkable flag per triangle, boxes carved
// out as obstacles, the agent it is made for and the voxel resolution. Its hash names the cache file.
#include <cstdint>
#include <vector>

#include "engine/math.hpp"

namespace rv {

// Bumped whenever the bake or the cache file layout changes, so old caches are never reused.
inline constexpr std::uint32_t kNavFormatVersion = 1;

struct NavAgentSettings {
    float radius = 0.6f;         // m; the mesh keeps this far from walls and obstacles
    float height = 2.0f;         // m; lower ceilings are not walkable
    float max_climb = 0.4f;      // m; higher steps are walls
    float max_slope_deg = 45.f;  // steeper triangles are not walkable
};

// How each tile's walkable area is cut into polygons before triangulation.
enum class NavPartition : std::uint8_t {
    Monotone,   // fastest; on street grids as good as watershed, long slivers across open plazas
    Watershed,  // best polygons for open areas, about 40% slower to bake and to search
    Layers,     // between the two
};

// An axis-aligned box whose volume is removed from the walkable area (a building footprint).
struct NavBox {
    Vec3 min{0.f};
    Vec3 max{0.f};
};

struct NavMeshInput {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<std::uint8_t> walkable;  // one per triangle; 0 = obstacle geometry
    std::vector<NavBox> obstacles;
    NavAgentSettings agent;
    float cell_size = 0.5f;    // m, horizontal voxel size
    float cell_height = 0.2f;  // m, vertical voxel size
    float tile_size = 64.f;    // m, edge of one baked tile
    NavPartition partition = NavPartition::Monotone;

    std::size_t triangle_count() const { return indices.size() / 3; }

    void add_triangle(Vec3 a, Vec3 b, Vec3 c, bool is_walkable = true);
    // Two triangles a-b-c and a-c-d; cross(b - a, c - a) is the side the surface faces.
    void add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, bool is_walkable = true);
    // A flat walkable rectangle at height y spanning [x0, x1] x [z0, z1].
    void add_ground(float x0, float z0, float x1, float z1, float y = 0.f);
    // A closed box mesh (walls and roof), rasterized as obstacle geometry.
    void add_box_geometry(const NavBox& box);

    // Stable across runs and machines of the same endianness: content, settings and kNavFormatVersion.
    std::uint64_t hash() const;
};

}  // namespace rv
