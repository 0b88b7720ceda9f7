#pragma once
// Geometry on the CPU side, ready to upload: indexed triangles with optional per-vertex normals,
// colours and uvs (missing arrays default to up / white / zero). The builders make the low-poly
// shapes scenes are assembled from; all are centred on the origin unless stated.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct BoundingSphere {
    Vec3 center{0, 0, 0};
    float radius = 0;
};

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // empty or one per position
    std::vector<Color> colors;  // empty or one per position
    std::vector<Vec2> uvs;      // empty or one per position
    // Empty or one per position: the layer of a layered surface texture the vertex samples (whole
    // numbers; SurfaceLayer in the city).
    std::vector<float> layers;
    std::vector<std::uint32_t> indices;

    std::size_t triangle_count() const { return indices.size() / 3; }
    // Empty string when the arrays agree and every index is in range, else what is wrong.
    std::string validate() const;
    BoundingSphere bounds() const;
    // Appends `other` (transformed by `transform`, normals included) so one draw can carry many parts.
    void append(const MeshData& other, const Mat4& transform = Mat4(1.0f));
    void transform(const Mat4& m);
    void set_color(Color c);
};

// An axis-aligned box of the given full size, flat-shaded, uvs 0..1 per face.
MeshData make_box(Vec3 size, Color color = {});
// A capped cylinder along the Y axis (height is the full length); rotate it for wheels.
MeshData make_cylinder(float radius, float height, int segments = 16, Color color = {});
// A flat XZ plane facing +Y, split into cells_x by cells_z quads; uvs repeat uv_repeat times per side.
MeshData make_plane(Vec2 size, int cells_x = 1, int cells_z = 1, Color color = {}, float uv_repeat = 1);
// A UV sphere (trees, markers).
MeshData make_sphere(float radius, int rings = 8, int segments = 12, Color color = {});
// A flat ring (annulus) in the XZ plane facing +Y.
MeshData make_ring(float inner_radius, float outer_radius, int segments = 32, Color color = {});

}  // namespace rv
