#pragma once
// The navigation service of a scene: the walkable surfaces and obstacles that the scene marks are baked
// into a tiled navigation mesh (or loaded from the cache in the data directory) when the scene is
// activated, and path queries go to it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/component.hpp"
#include "engine/navigation/nav_mesh.hpp"
#include "engine/navigation/nav_mesh_input.hpp"
#include "engine/reflect.hpp"
#include "engine/services.hpp"

namespace rv {

class Engine;
struct SceneData;

// Marks a walkable box top (a road, a square) of the given size, centred on the object plus `center`
// in its own frame; it turns with the object (a curve's segments, a ramp). With `mesh` naming a
// generated mesh, its triangles in the object's frame are the walkable surface instead.
class NavSurface : public Component {
public:
    Vec3 size{10, 0.2f, 10};
    Vec3 center{0, 0, 0};
    std::string mesh;
    static void reflect(TypeBuilder<NavSurface>& t);
};

// Marks a box that agents go around (a building), of the given size centred on the object.
class NavObstacle : public Component {
public:
    Vec3 size{10, 10, 10};
    static void reflect(TypeBuilder<NavObstacle>& t);
};

// Marks where people walk (pavements, crossings): the same shapes as NavSurface, baked apart from the
// roads into the walkways' mesh, for a small walker and kerb-high steps.
class NavWalkway : public Component {
public:
    Vec3 size{10, 0.2f, 10};
    Vec3 center{0, 0, 0};
    std::string mesh;
    static void reflect(TypeBuilder<NavWalkway>& t);
};

// How the walkways' mesh is baked: a walker 0.25 m round, steps up to a kerb, fine cells.
NavMeshInput walkway_settings();

class SceneNavigation : public NavigationService {
public:
    // `shipped_dir`: the meshes baked when the game was built (read only; see load_or_bake).
    explicit SceneNavigation(std::filesystem::path cache_dir, std::filesystem::path shipped_dir = {})
        : cache_dir_(std::move(cache_dir)), shipped_dir_(std::move(shipped_dir)) {}
    // Collects the marked geometry of the loaded scenes and bakes or loads the mesh. A scene that marks
    // nothing has no mesh: paths are then straight lines, as without a navigation service.
    void rebuild(Engine& engine);
    // Bakes (or loads from the cache) the mesh of a scene that is still only read, not built, so that
    // rebuild() finds it ready. Safe on a loading thread while the main thread queries the old mesh.
    void prepare(const SceneData& scene);
    bool last_rebuild_used_prepared() const { return used_prepared_; }
    std::vector<Vec3> find_path(Vec3 from, Vec3 to) override;
    bool nearest_point(Vec3 p, Vec3* out) override;
    bool nearest_point_within(Vec3 p, float reach, Vec3* out) override;
    const NavMesh& mesh() const { return mesh_; }
    bool has_mesh() const { return has_mesh_; }
    // The walkways' mesh is baked (or loaded) when a crowd first asks for it, not with the scene:
    // a run without people never pays for it.
    std::unique_ptr<Crowd> make_walkway_crowd(int capacity) override;
    // Bakes (or loads) the walkways' mesh of a scene as read into the cache (the build's bake).
    void prepare_walkways(const SceneData& scene);
    // The walkways' mesh of the built scene (baked or loaded now if need be); null without walkways.
    std::shared_ptr<const NavMesh> walkway_mesh();

private:
    std::filesystem::path cache_dir_;
    std::filesystem::path shipped_dir_;
    NavMesh mesh_;
    bool has_mesh_ = false;
    uint64_t hash_ = 0;
    bool used_prepared_ = false;
    std::mutex staged_mutex_;
    std::optional<std::pair<uint64_t, NavMesh>> staged_;  // input hash, mesh
    NavMeshInput walk_input_;  // the built scene's walkways (empty: none)
    uint64_t walk_hash_ = 0;   // of the mesh in walk_mesh_
    std::shared_ptr<const NavMesh> walk_mesh_;
};

NavMeshInput collect_walkway_input(const SceneData& scene);
NavMeshInput collect_walkway_input(Engine& engine);

// The walkable input of a scene as read from its file: what collect_nav_input gives once it is built.
NavMeshInput collect_nav_input(const SceneData& scene);

NavMeshInput collect_nav_input(Engine& engine);
void register_navigation_types(TypeRegistry& r);

}  // namespace rv
