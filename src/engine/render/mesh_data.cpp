/*
 * Checks, measures, merges, transforms and builds indexed triangle meshes on the CPU. Vertex
 * attributes sit in parallel arrays beside the positions, and an empty attribute array means the
 * mesh does not carry it. The shape builders start from an empty mesh, centre it on the origin
 * with Y up, and fill normals, colours and uvs but no texture layers. Their triangles run
 * counter-clockwise seen from the side the normals point to, and the merging and transforming code
 * keeps that winding even under mirroring matrices.
 */
#include "engine/render/mesh_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rv {

// Returns the first problem found, or an empty string for a usable mesh. Attribute lengths are
// compared with the position count, so an absent attribute passes but a partly filled one does
// not.
std::string MeshData::validate() const {
    const std::size_t n = positions.size();
    if (!normals.empty() && normals.size() != n)
        return fmt::format("{} normals for {} positions", normals.size(), n);
    if (!colors.empty() && colors.size() != n)
        return fmt::format("{} colours for {} positions", colors.size(), n);
    if (!uvs.empty() && uvs.size() != n) return fmt::format("{} uvs for {} positions", uvs.size(), n);
    if (!layers.empty() && layers.size() != n)
        return fmt::format("{} texture layers for {} positions", layers.size(), n);
    if (indices.size() % 3 != 0)
        return fmt::format("{} indices is not a whole number of triangles", indices.size());
    // Indices count from zero, so with 4 positions the largest valid index is 3; an empty mesh
    // passes only without indices.
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= n)
            return fmt::format("index {} at {} is out of range ({} positions)", indices[i], i, n);
    return {};
}

// The centre is the middle of the axis-aligned box and the radius reaches the farthest vertex from
// it, which is never looser than the box's half diagonal. For corners (0,0,0), (2,0,0) and (0,2,0)
// the centre is (1,1,0) and the radius about 1.41. It encloses every vertex but is not always the
// smallest such sphere.
BoundingSphere MeshData::bounds() const {
    if (positions.empty()) return {};
    Vec3 lo = positions[0], hi = positions[0];
    for (const Vec3& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    BoundingSphere s;
    s.center = (lo + hi) * 0.5f;
    for (const Vec3& p : positions) s.radius = std::max(s.radius, glm::length(p - s.center));
    return s;
}

void MeshData::append(const MeshData& other, const Mat4& m) {
    // Taken before any vertex is added: it is both the length the existing attributes are padded
    // to and the shift for the incoming indices.
    const auto base = static_cast<std::uint32_t>(positions.size());
    const std::size_t n = other.positions.size();
    // Keep optional arrays aligned: an attribute either mesh has is carried for every vertex, with
    // defaults filling the side that lacks it.
    const bool want_normals = !normals.empty() || !other.normals.empty();
    const bool want_colors = !colors.empty() || !other.colors.empty();
    const bool want_uvs = !uvs.empty() || !other.uvs.empty();
    const bool want_layers = !layers.empty() || !other.layers.empty();
    if (want_normals) normals.resize(base, Vec3(0, 1, 0));
    if (want_colors) colors.resize(base, Color{});
    if (want_uvs) uvs.resize(base, Vec2(0, 0));
    if (want_layers) layers.resize(base, 0.0f);
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling, so
    // m must be invertible. Scaling x by 2 halves a normal's x part before it is normalised again.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (std::size_t i = 0; i < n; ++i) {
        positions.push_back(Vec3(m * Vec4(other.positions[i], 1)));
        if (want_normals)
            normals.push_back(
                glm::normalize(nm * (other.normals.empty() ? Vec3(0, 1, 0) : other.normals[i])));
        if (want_colors) colors.push_back(other.colors.empty() ? Color{} : other.colors[i]);
        if (want_uvs) uvs.push_back(other.uvs.empty() ? Vec2(0, 0) : other.uvs[i]);
        if (want_layers) layers.push_back(other.layers.empty() ? 0.0f : other.layers[i]);
    }
    // Marks where the incoming triangles start, so that a mirroring matrix flips only those and
    // leaves the ones already here alone.
    const std::size_t first = indices.size();
    for (std::uint32_t idx : other.indices) indices.push_back(base + idx);
    if (glm::determinant(glm::mat3(m)) < 0)
        for (std::size_t i = first; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

// Moves the mesh in place. Normals go through the inverse transpose and are normalised again, so m
// must be invertible; colours, uvs and layers stay as they are.
void MeshData::transform(const Mat4& m) {
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (Vec3& p : positions) p = Vec3(m * Vec4(p, 1));
    for (Vec3& nrm : normals) nrm = glm::normalize(nm * nrm);
    // A mirroring transform flips the winding; swap two corners so faces keep pointing outwards.
    if (glm::determinant(glm::mat3(m)) < 0)
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

void MeshData::set_color(Color c) {
    // Sized from the positions, so call this after the vertices are in place; vertices added later
    // are not covered.
    colors.assign(positions.size(), c);
}

namespace {

void add_quad(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, Color color) {
    // a-b-c-d counter-clockwise seen from the side the normal points to.
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (Vec3 p : {a, b, c, d}) m.positions.push_back(p);
    for (int i = 0; i < 4; ++i) {
        m.normals.push_back(normal);
        m.colors.push_back(color);
    }
    // a is the lower left corner and d the upper left, so v grows downwards, matching pictures
    // whose rows run top to bottom.
    m.uvs.insert(m.uvs.end(), {Vec2(0, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0, 0)});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

// Each face gets its own four vertices, 24 in all, because a corner shared between faces could
// hold only one normal and the edges would shade round.
MeshData make_box(Vec3 size, Color color) {
    MeshData m;
    const Vec3 h = size * 0.5f;
    // +X, -X, +Y, -Y, +Z, -Z faces.
    add_quad(m, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {1, 0, 0}, color);
    add_quad(m, {-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z}, {-1, 0, 0},
             color);
    add_quad(m, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z}, {0, 1, 0}, color);
    add_quad(m, {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {0, -1, 0},
             color);
    add_quad(m, {-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {0, 0, 1}, color);
    add_quad(m, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {0, 0, -1},
             color);
    return m;
}

MeshData make_cylinder(float radius, float height, int segments, Color color) {
    MeshData m;
    // Fewer than three sides encloses no volume, and zero would divide by zero in the step below.
    segments = std::max(segments, 3);
    const float hy = height * 0.5f;
    const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(segments);
    // Side: smooth normals, one seam column duplicated for the uvs.
    for (int i = 0; i <= segments; ++i) {
        const float a = step * static_cast<float>(i);
        // Negative sine makes the angle run counter-clockwise seen from above, which the index
        // orders below depend on.
        const Vec3 n(std::cos(a), 0, -std::sin(a));
        for (float y : {-hy, hy}) {
            m.positions.push_back(n * radius + Vec3(0, y, 0));
            m.normals.push_back(n);
            m.colors.push_back(color);
            m.uvs.emplace_back(static_cast<float>(i) / static_cast<float>(segments), y > 0 ? 0.0f : 1.0f);
        }
    }
    for (int i = 0; i < segments; ++i) {
        // Column i holds its bottom vertex at 2i and its top at 2i + 1, so b + 2 and b + 3 are the
        // next column's pair.
        const auto b = static_cast<std::uint32_t>(i * 2);
        m.indices.insert(m.indices.end(), {b, b + 2, b + 3, b, b + 3, b + 1});
    }
    // Caps: a centre vertex and a fan.
    for (float sign : {1.0f, -1.0f}) {
        // The rim is built again for each cap, since the side's vertices carry outward normals and
        // these need vertical ones.
        const auto center = static_cast<std::uint32_t>(m.positions.size());
        m.positions.emplace_back(0, sign * hy, 0);
        m.normals.emplace_back(0, sign, 0);
        m.colors.push_back(color);
        m.uvs.emplace_back(0.5f, 0.5f);
        for (int i = 0; i <= segments; ++i) {
            const float a = step * static_cast<float>(i);
            const float c = std::cos(a), s = -std::sin(a);
            m.positions.emplace_back(c * radius, sign * hy, s * radius);
            m.normals.emplace_back(0, sign, 0);
            m.colors.push_back(color);
            m.uvs.emplace_back(0.5f + 0.5f * c, 0.5f + 0.5f * s);
        }
        for (int i = 0; i < segments; ++i) {
            const auto a = center + 1 + static_cast<std::uint32_t>(i);
            // The rim runs counter-clockwise from above, so the bottom fan swaps two corners to
            // face down.
            if (sign > 0)
                m.indices.insert(m.indices.end(), {center, a, a + 1});
            else
                m.indices.insert(m.indices.end(), {center, a + 1, a});
        }
    }
    return m;
}

MeshData make_plane(Vec2 size, int cells_x, int cells_z, Color color, float uv_repeat) {
    MeshData m;
    cells_x = std::max(cells_x, 1);
    cells_z = std::max(cells_z, 1);
    for (int z = 0; z <= cells_z; ++z) {
        for (int x = 0; x <= cells_x; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(cells_x);
            const float v = static_cast<float>(z) / static_cast<float>(cells_z);
            m.positions.emplace_back((u - 0.5f) * size.x, 0, (v - 0.5f) * size.y);
            m.normals.emplace_back(0, 1, 0);
            m.colors.push_back(color);
            m.uvs.emplace_back(u * uv_repeat, v * uv_repeat);
        }
    }
    // Vertices per row, one more than the cells. With cells_x = 2 the stride is 3, so the cell at
    // x = 1, z = 1 starts at vertex 4 and uses 4, 7, 8 and 4, 8, 5.
    const auto row = static_cast<std::uint32_t>(cells_x + 1);
    for (int z = 0; z < cells_z; ++z) {
        for (int x = 0; x < cells_x; ++x) {
            const auto a = static_cast<std::uint32_t>(z) * row + static_cast<std::uint32_t>(x);
            // Counter-clockwise seen from above (+Y).
            m.indices.insert(m.indices.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
        }
    }
    return m;
}

// Rings run from the top pole to the bottom one, and each row repeats its first point at the end
// so that u can reach 1 there instead of wrapping back.
MeshData make_sphere(float radius, int rings, int segments, Color color) {
    MeshData m;
    rings = std::max(rings, 2);
    segments = std::max(segments, 3);
    const float pi = std::numbers::pi_v<float>;
    for (int r = 0; r <= rings; ++r) {
        const float phi = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2 * pi * static_cast<float>(s) / static_cast<float>(segments);
            const Vec3 n(std::sin(phi) * std::cos(theta), std::cos(phi), -std::sin(phi) * std::sin(theta));
            m.positions.push_back(n * radius);
            m.normals.push_back(n);
            m.colors.push_back(color);
            m.uvs.emplace_back(static_cast<float>(s) / static_cast<float>(segments),
                               static_cast<float>(r) / static_cast<float>(rings));
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r) * row + static_cast<std::uint32_t>(s);
            // All points of a pole row coincide, so the first ring skips the triangle with two
            // corners on the top pole and the last ring the one with two on the bottom. What
            // remains is segments * (2 * rings - 2) triangles.
            if (r != 0) m.indices.insert(m.indices.end(), {a, a + row, a + 1});
            if (r != rings - 1) m.indices.insert(m.indices.end(), {a + 1, a + row, a + row + 1});
        }
    }
    return m;
}

// A flat band at y = 0 facing up. uv.y is 0 on the inner edge and 1 on the outer, and inner_radius
// must be the smaller for the winding to agree with the normals.
MeshData make_ring(float inner_radius, float outer_radius, int segments, Color color) {
    MeshData m;
    segments = std::max(segments, 3);
    const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(segments);
    for (int i = 0; i <= segments; ++i) {
        const float a = step * static_cast<float>(i);
        const Vec3 d(std::cos(a), 0, -std::sin(a));
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        m.positions.push_back(d * inner_radius);
        m.positions.push_back(d * outer_radius);
        m.uvs.emplace_back(u, 0.0f);
        m.uvs.emplace_back(u, 1.0f);
        for (int k = 0; k < 2; ++k) {
            m.normals.emplace_back(0, 1, 0);
            m.colors.push_back(color);
        }
    }
    for (int i = 0; i < segments; ++i) {
        const auto b = static_cast<std::uint32_t>(i * 2);
        m.indices.insert(m.indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
    }
    return m;
}

}  // namespace rv
