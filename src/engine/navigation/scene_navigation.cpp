/*
 * Turns the walkable surfaces of a scene into bake input, gets meshes for it from load_or_bake and
 * answers path and nearest-point queries on the result. Input can be read from scene data before
 * any object exists, or from the live engine; both ways end in add_surface, and their hashes must
 * agree for a mesh made early to be used. prepare bakes into a mutex-guarded slot, and rebuild
 * takes that mesh if its hash fits the built scene, else loads or bakes one itself. The walkway
 * mesh has its own settings and is made when first asked for.
 */
#include "engine/navigation/scene_navigation.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/navigation/detour_crowd.hpp"
#include "engine/navigation/nav_cache.hpp"
#include "engine/scene_loader.hpp"

namespace rv {

// collect_specs reads these fields from scene data by the same strings, so renaming one here means
// renaming it there too.
void NavSurface::reflect(TypeBuilder<NavSurface>& t) {
    t.field("size", &NavSurface::size).field("center", &NavSurface::center).field("mesh", &NavSurface::mesh);
}
void NavWalkway::reflect(TypeBuilder<NavWalkway>& t) {
    t.field("size", &NavWalkway::size).field("center", &NavWalkway::center).field("mesh", &NavWalkway::mesh);
}
void NavObstacle::reflect(TypeBuilder<NavObstacle>& t) {
    t.field("size", &NavObstacle::size);
}

void register_navigation_types(TypeRegistry& r) {
    r.component<NavSurface>("", "NavSurface", true);
    r.component<NavObstacle>("", "NavObstacle", true);
    r.component<NavWalkway>("", "NavWalkway", true);
}

namespace {

// The local pose of an object as its Transform will hold it.
struct SpecPose {
    // Scale applies first, then rotation, then translation. The rotation has to be a unit
    // quaternion, which collect_specs ensures.
    Vec3 position, scale;
    Quat rotation;
    Mat4 local() const {
        return glm::scale(glm::translate(Mat4(1), position) * glm::mat4_cast(rotation), scale);
    }
};

// The pointer goes into the spec's own field list, so it is good only while that list is
// unchanged.
const Value* field_of(const ComponentSpec& c, const char* name) {
    for (auto& [f, v] : c.fields)
        if (f->name == name) return &v;
    return nullptr;
}

// A field that is absent or does not hold exactly three numbers gives the fallback, here the
// component's default.
Vec3 vec_field(const ComponentSpec& c, const char* name, Vec3 fallback) {
    const Value* v = field_of(c, name);
    if (!v || v->nums.size() != 3) return fallback;
    return {float(v->nums[0]), float(v->nums[1]), float(v->nums[2])};
}

// The same arithmetic, in the same order, as Transform's world queries, so that a scene read from its
// file gives the very input (and hash) that the built scene gives.
template <class Surface>
void add_surface(NavMeshInput& in, const Surface& s, const Mat4& world, Vec3 position, Quat rotation,
                 Vec3 scale) {
    if (!s.mesh.empty()) {
        auto made = find_generated_mesh(s.mesh);
        if (!made) {
            log_warning("navigation: a NavSurface names no mesh \"{}\"; its surface is left out", s.mesh);
            return;
        }
        // The mesh's indices count from its own first vertex, so they are shifted by the number of
        // vertices already gathered.
        const auto base = static_cast<std::uint32_t>(in.vertices.size());
        for (const Vec3& p : made->positions) in.vertices.push_back(Vec3(world * Vec4(p, 1)));
        for (std::uint32_t i : made->indices) in.indices.push_back(base + i);
        in.walkable.insert(in.walkable.end(), made->triangle_count(), 1);
        return;
    }
    // Without a mesh only the top of the box counts. Size (10, 2, 6) unturned at the origin gives
    // h = (5, 1, 3) and corners from (-5, 1, -3) to (5, 1, 3), facing up. The abs keeps that
    // facing when a scale is negative.
    const Vec3 c = position + rotation * (s.center * scale);
    const Vec3 h = glm::abs(s.size * scale) * 0.5f;
    // The top face, in the order add_ground uses (an unturned surface gives the same triangles).
    const Vec3 a = c + rotation * Vec3(-h.x, h.y, -h.z), b = c + rotation * Vec3(-h.x, h.y, h.z);
    const Vec3 d = c + rotation * Vec3(h.x, h.y, h.z), e = c + rotation * Vec3(h.x, h.y, -h.z);
    in.add_quad(a, b, d, e, true);
}

template <class Surface>
void collect_specs(const ObjectSpec& o, std::vector<const SpecPose*>& chain, NavMeshInput& in,
                   const char* type_name) {
    const SpecPose pose{o.position, o.scale, glm::normalize(o.rotation)};
    bool surfaces = false;
    for (const ComponentSpec& c : o.components)
        surfaces = surfaces || (c.type && c.type->name == type_name);
    // The matrix work is done only for objects that carry the component; children are visited
    // either way.
    if (surfaces) {
        Mat4 world = pose.local(), parent(1);
        Quat q = pose.rotation;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            world = (*it)->local() * world;
            q = (*it)->rotation * q;
        }
        // Transform::world_matrix of the parent: its own local matrix, then its ancestors'.
        if (!chain.empty()) {
            parent = chain.back()->local();
            for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) parent = (*it)->local() * parent;
        }
        // Taken through the parent matrix rather than from world's last column, because the two
        // can round differently and one changed bit would change the hash.
        const Vec3 position = chain.empty() ? pose.position : Vec3(parent * Vec4(pose.position, 1));
        for (const ComponentSpec& c : o.components) {
            if (!c.type || c.type->name != type_name) continue;
            Surface s;
            s.size = vec_field(c, "size", s.size);
            s.center = vec_field(c, "center", s.center);
            if (const Value* m = field_of(c, "mesh")) s.mesh = m->s;
            add_surface(in, s, world, position, glm::normalize(q), pose.scale);
        }
    }
    // The chain holds addresses of poses on the call stack. Each is popped before its frame ends,
    // so siblings and the next root see only their own ancestors.
    chain.push_back(&pose);
    for (const ObjectSpec& ch : o.children) collect_specs<Surface>(ch, chain, in, type_name);
    chain.pop_back();
}

}  // namespace

NavMeshInput collect_nav_input(Engine& engine) {
    NavMeshInput in;
    for (NavSurface* s : engine.find_all<NavSurface>()) {
        if (s->destroy_requested()) continue;
        const Transform& t = s->transform();
        add_surface(in, *s, t.world_matrix(), t.position(), t.rotation(), t.local_scale());
    }
    for (NavObstacle* o : engine.find_all<NavObstacle>()) {
        if (o->destroy_requested()) continue;
        Vec3 c = o->transform().position();
        // The box stays axis-aligned, with rotation left out. Size (4, 10, 4) with scale (2, 1, 1)
        // at (10, 0, 0) spans (6, -5, -2) to (14, 5, 2).
        Vec3 h = glm::abs(o->size * o->transform().local_scale()) * 0.5f;
        in.obstacles.push_back({c - h, c + h});
    }
    return in;
}

NavMeshInput collect_nav_input(const SceneData& scene) {
    NavMeshInput in;
    std::vector<const SpecPose*> chain;
    for (const ObjectSpec& r : scene.roots) collect_specs<NavSurface>(r, chain, in, "NavSurface");
    return in;
}

// Both walkway collectors start from these values, so their hashes can match. In voxels the radius
// is 1 cell, the climb 5 steps and a tile 192 cells across.
NavMeshInput walkway_settings() {
    NavMeshInput in;
    in.agent.radius = 0.25f;
    in.agent.height = 1.8f;
    in.agent.max_climb = 0.25f;  // up and down a kerb at a crossing
    in.cell_size = 0.25f;
    in.cell_height = 0.05f;
    in.tile_size = 48.f;
    return in;
}

NavMeshInput collect_walkway_input(const SceneData& scene) {
    NavMeshInput in = walkway_settings();
    std::vector<const SpecPose*> chain;
    for (const ObjectSpec& r : scene.roots) collect_specs<NavWalkway>(r, chain, in, "NavWalkway");
    return in;
}

NavMeshInput collect_walkway_input(Engine& engine) {
    NavMeshInput in = walkway_settings();
    for (NavWalkway* s : engine.find_all<NavWalkway>()) {
        if (s->destroy_requested()) continue;
        const Transform& t = s->transform();
        add_surface(in, *s, t.world_matrix(), t.position(), t.rotation(), t.local_scale());
    }
    return in;
}

void SceneNavigation::prepare_walkways(const SceneData& scene) {
    NavMeshInput in = collect_walkway_input(scene);
    if (in.triangle_count() == 0) return;
    // The returned mesh is dropped; walkway_mesh calls load_or_bake again with the input of the
    // built scene.
    load_or_bake(in, cache_dir_, nullptr, {}, shipped_dir_);
}

std::shared_ptr<const NavMesh> SceneNavigation::walkway_mesh() {
    if (walk_input_.triangle_count() == 0) return nullptr;
    const uint64_t h = walk_input_.hash();
    // The hash is kept even when the result is empty, so the same input is not baked twice.
    // Replacing the pointer leaves the old mesh alive for crowds that still share it.
    if (!walk_mesh_ || h != walk_hash_) {
        walk_mesh_ = std::make_shared<const NavMesh>(load_or_bake(walk_input_, cache_dir_, nullptr, {}, shipped_dir_));
        walk_hash_ = h;
    }
    return walk_mesh_->empty() ? nullptr : walk_mesh_;
}

std::unique_ptr<Crowd> SceneNavigation::make_walkway_crowd(int capacity) {
    if (auto mesh = walkway_mesh())
        if (auto crowd = make_detour_crowd(std::move(mesh), capacity)) return crowd;
    // Callers get a crowd object even when there is no walkway mesh or Detour's crowd cannot be
    // made.
    return std::make_unique<NullCrowd>(capacity);
}

void SceneNavigation::prepare(const SceneData& scene) {
    NavMeshInput in = collect_nav_input(scene);
    if (in.triangle_count() == 0) return;
    const uint64_t h = in.hash();
    NavMesh mesh = load_or_bake(in, cache_dir_, nullptr, {}, shipped_dir_);
    // The lock is taken after the slow bake, so rebuild never waits for it. The slot holds one
    // mesh, and a newer one replaces it.
    std::lock_guard<std::mutex> lock(staged_mutex_);
    staged_.emplace(h, std::move(mesh));
}

void SceneNavigation::rebuild(Engine& engine) {
    used_prepared_ = false;
    // Only the input is stored here; walkway_mesh bakes from it on demand.
    walk_input_ = collect_walkway_input(engine);
    NavMeshInput in = collect_nav_input(engine);
    if (in.triangle_count() == 0) {
        has_mesh_ = false;
        mesh_ = NavMesh();
        hash_ = 0;
        return;
    }
    uint64_t h = in.hash();
    // An empty result leaves has_mesh_ false, so the same input is tried again at the next
    // rebuild.
    if (has_mesh_ && h == hash_) return;  // the same city again: keep the mesh
    // A mesh prepared for another scene stays for that one: a scene read ahead may be prepared
    // before the scene in between (the menu) is built.
    std::optional<std::pair<uint64_t, NavMesh>> staged;
    {
        std::lock_guard<std::mutex> lock(staged_mutex_);
        // The swap empties the slot, so a prepared mesh is handed out once.
        if (staged_ && staged_->first == h) staged.swap(staged_);
    }
    if (staged) {
        // Baked on the loading thread while the loading bar moved.
        mesh_ = std::move(staged->second);
        used_prepared_ = true;
    } else {
        mesh_ = load_or_bake(in, cache_dir_, nullptr, {}, shipped_dir_);
    }
    has_mesh_ = !mesh_.empty();
    hash_ = h;
}

std::vector<Vec3> SceneNavigation::find_path(Vec3 from, Vec3 to) {
    // With no mesh the route is the straight line, two corners starting at from. With one, an
    // empty result means no route.
    if (!has_mesh_) return {from, to};
    return mesh_.find_path(from, to);
}

bool SceneNavigation::nearest_point(Vec3 p, Vec3* out) {
    if (!has_mesh_) {
        *out = p;
        return true;
    }
    auto r = mesh_.nearest_point(p);
    // On failure *out is left untouched.
    if (!r) return false;
    *out = *r;
    return true;
}

bool SceneNavigation::nearest_point_within(Vec3 p, float reach, Vec3* out) {
    if (!has_mesh_) {
        *out = p;
        return true;
    }
    const Vec3 e = mesh_.search_extents();
    // reach can only widen the horizontal search; the height stays. With extents (2, 4, 2), reach
    // 10 searches (10, 4, 10) and reach 1 still (2, 4, 2), so the point found may lie farther off
    // than reach.
    auto r = mesh_.nearest_point(p, {std::max(reach, e.x), e.y, std::max(reach, e.z)});
    if (!r) return false;
    *out = *r;
    return true;
}

}  // namespace rv
