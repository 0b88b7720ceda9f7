#include "engine/navigation/scene_navigation.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/navigation/nav_cache.hpp"

namespace rv {

void NavSurface::reflect(TypeBuilder<NavSurface>& t) {
    t.field("size", &NavSurface::size).field("center", &NavSurface::center);
}
void NavObstacle::reflect(TypeBuilder<NavObstacle>& t) { t.field("size", &NavObstacle::size); }

void register_navigation_types(TypeRegistry& r) {
    r.component<NavSurface>("", "NavSurface", true);
    r.component<NavObstacle>("", "NavObstacle", true);
}

NavMeshInput collect_nav_input(Engine& engine) {
    NavMeshInput in;
    for (NavSurface* s : engine.find_all<NavSurface>()) {
        if (s->destroy_requested()) continue;
        const Vec3 scale = s->transform().local_scale();
        const Quat q = s->transform().rotation();
        const Vec3 c = s->transform().position() + q * (s->center * scale);
        const Vec3 h = glm::abs(s->size * scale) * 0.5f;
        // The top face, in the order add_ground uses (an unturned surface gives the same triangles).
        const Vec3 a = c + q * Vec3(-h.x, h.y, -h.z), b = c + q * Vec3(-h.x, h.y, h.z);
        const Vec3 d = c + q * Vec3(h.x, h.y, h.z), e = c + q * Vec3(h.x, h.y, -h.z);
        in.add_quad(a, b, d, e, true);
    }
    for (NavObstacle* o : engine.find_all<NavObstacle>()) {
        if (o->destroy_requested()) continue;
        Vec3 c = o->transform().position();
        Vec3 h = glm::abs(o->size * o->transform().local_scale()) * 0.5f;
        in.obstacles.push_back({c - h, c + h});
    }
    return in;
}

void SceneNavigation::rebuild(Engine& engine) {
    NavMeshInput in = collect_nav_input(engine);
    if (in.triangle_count() == 0) {
        has_mesh_ = false;
        mesh_ = NavMesh();
        hash_ = 0;
        return;
    }
    uint64_t h = in.hash();
    if (has_mesh_ && h == hash_) return;  // the same city again: keep the mesh
    mesh_ = load_or_bake(in, cache_dir_);
    has_mesh_ = !mesh_.empty();
    hash_ = h;
}

std::vector<Vec3> SceneNavigation::find_path(Vec3 from, Vec3 to) {
    if (!has_mesh_) return {from, to};
    return mesh_.find_path(from, to);
}

bool SceneNavigation::nearest_point(Vec3 p, Vec3* out) {
    if (!has_mesh_) {
        *out = p;
        return true;
    }
    auto r = mesh_.nearest_point(p);
    if (!r) return false;
    *out = *r;
    return true;
}

}  // namespace rv
