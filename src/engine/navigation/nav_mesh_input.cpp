/*
 * Collects the triangles for a bake and reduces them, with the settings and obstacles, to one
 * 64-bit hash. The add functions append to three parallel arrays and keep one walkable flag per
 * three indices. The hash depends on order: the same triangles added in another sequence give
 * another value.
 */
#include "engine/navigation/nav_mesh_input.hpp"

#include <DetourNavMesh.h>

#include <bit>
#include <cstring>

namespace rv {
namespace {

// FNV-1a over explicit little-endian words, so the value does not depend on struct padding.
class Hasher {
  public:
    void u8(std::uint8_t v) {
        h_ ^= v;
        h_ *= 0x100000001b3ull;
    }
    void u32(std::uint32_t v) {
        // Lowest byte first: 0x01020304 goes in as 04, 03, 02, 01.
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // -0 and 0 bake the same mesh; hash them alike.
    void f32(float v) { u32(v == 0.f ? 0u : std::bit_cast<std::uint32_t>(v)); }
    void vec3(Vec3 v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace

void NavMeshInput::add_triangle(Vec3 a, Vec3 b, Vec3 c, bool is_walkable) {
    // Taken before the insert, so it is the index of a. Corners are not shared between calls.
    auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {base, base + 1, base + 2});
    walkable.push_back(is_walkable ? 1 : 0);
}

void NavMeshInput::add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, bool is_walkable) {
    auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    walkable.insert(walkable.end(), 2, is_walkable ? 1 : 0);
}

void NavMeshInput::add_ground(float x0, float z0, float x1, float z1, float y) {
    // This corner order faces up: for 0 to 10 on both axes, cross(b - a, c - a) is (0, 100, 0).
    // Swapping just one pair of bounds turns it down.
    add_quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}, true);
}

// Adds the roof and four outward-facing sides, ten triangles, with no face at lo.y. The obstacles
// list is not touched.
void NavMeshInput::add_box_geometry(const NavBox& box) {
    const Vec3 lo = box.min, hi = box.max;
    add_quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, false);
    add_quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, false);
    add_quad({hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, false);
    add_quad({lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, false);
    add_quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, false);
}

std::uint64_t NavMeshInput::hash() const {
    Hasher h;
    h.u32(kNavFormatVersion);
    h.u32(static_cast<std::uint32_t>(DT_NAVMESH_VERSION));
    h.f32(agent.radius);
    h.f32(agent.height);
    h.f32(agent.max_climb);
    h.f32(agent.max_slope_deg);
    h.f32(cell_size);
    h.f32(cell_height);
    h.f32(tile_size);
    h.u8(static_cast<std::uint8_t>(partition));
    // Each array is preceded by its length, so values cannot move from one array to the next and
    // leave the same byte stream.
    h.u64(vertices.size());
    for (const Vec3& v : vertices) h.vec3(v);
    h.u64(indices.size());
    for (std::uint32_t i : indices) h.u32(i);
    h.u64(walkable.size());
    // Any nonzero flag counts as 1, so 1 and 255 hash alike.
    for (std::uint8_t w : walkable) h.u8(w != 0 ? 1 : 0);
    h.u64(obstacles.size());
    for (const NavBox& b : obstacles) {
        h.vec3(b.min);
        h.vec3(b.max);
    }
    return h.value();
}

}  // namespace rv
