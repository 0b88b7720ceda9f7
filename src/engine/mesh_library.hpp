#pragma once
// Meshes made by code while a scene loads (the city's merged geometry and its road surfaces), found by
// name like a primitive: a MeshRenderer or a NavSurface whose mesh names one draws or walks it. Safe
// to publish from a loading thread while the main thread reads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct GeneratedMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // empty or one per position
    std::vector<Color> colors;  // empty or one per position
    std::vector<Vec2> uvs;      // empty or one per position
    std::vector<float> layers;  // empty or one per position: the surface texture layer
    std::vector<std::uint32_t> indices;
    std::size_t triangle_count() const { return indices.size() / 3; }
};

// Replaces whatever had that name; names should carry a hash of what they were made from, so a
// changed source never meets a cache of the old one.
void publish_mesh(const std::string& name, std::shared_ptr<const GeneratedMesh> mesh);
// A mesh whose name starts with this changes while it is drawn (the people walking the streets, all in
// one mesh): its maker publishes it again under the same name, and the renderer uploads it anew
// whenever the published one is another. Any other name is taken as made once.
inline constexpr const char* kChangingMeshPrefix = "changing:";
// Null when nothing has that name, or when its vertices were let go (release_generated_mesh).
std::shared_ptr<const GeneratedMesh> find_generated_mesh(const std::string& name);
// Whether the name was published, whether or not its vertices are still held.
bool is_generated_mesh(const std::string& name);
// Lets the vertices of a drawn mesh go once its only reader has them elsewhere (the window's scene
// renderer, once uploaded): the name stays known, find_generated_mesh gives null from then on, and
// those still holding the mesh keep it alive until they let go. Publishing the name again brings it
// back.
void release_generated_mesh(const std::string& name);

// A run of a published mesh's vertices can be left out of its drawing and put back, without making
// the mesh again: the city's standing posts are one mesh per cell, and a knocked post leaves it
// to be drawn by itself. Hides nest: a run is drawn again once it was shown as often as it was hidden.
// Publishing a mesh again shows all of it.
struct VertexRun {
    std::uint32_t first = 0, count = 0;
    bool operator==(const VertexRun&) const = default;
};
void hide_vertices(const std::string& name, VertexRun run);
void show_vertices(const std::string& name, VertexRun run);
// The runs of the mesh hidden now, in order of their first vertex.
std::vector<VertexRun> hidden_vertices(const std::string& name);
// Changes whenever a run is hidden or shown, so a drawer asks about the runs only after a change.
std::uint64_t hidden_vertices_changes();

}  // namespace rv
