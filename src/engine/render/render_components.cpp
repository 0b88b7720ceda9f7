#include "engine/render/render_components.hpp"

#include "engine/log.hpp"

namespace rv {

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("fov", &Camera::fov).field("near", &Camera::near_plane).field("far", &Camera::far_plane);
    t.field("depth", &Camera::depth).field("cull_distance", &Camera::cull_distances);
    t.field("clear_color", &Camera::clear_color);
}

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("size", &MeshRenderer::size)
        .field("offset", &MeshRenderer::offset);
    t.field("material", &MeshRenderer::material).field("color", &MeshRenderer::color);
}

void PolylineRenderer::set_count(int n) {
    if (n < 0) n = 0;
    points.resize(size_t(n), Vec3(0));
}

void PolylineRenderer::set_point(int i, Vec3 p) {
    if (i < 0 || size_t(i) >= points.size()) {
        log_warning("polyline {}: point {} is outside its {} points", object().path(), i, points.size());
        return;
    }
    points[size_t(i)] = p;
}

void PolylineRenderer::reflect(TypeBuilder<PolylineRenderer>& t) {
    t.field("point", &PolylineRenderer::points).field("width", &PolylineRenderer::width);
    t.field("material", &PolylineRenderer::material);
    t.property<int>(
        "count", [](const PolylineRenderer& p) { return p.count(); },
        [](PolylineRenderer& p, const int& n) { p.set_count(n); });
}

void SpawnEffect::reflect(TypeBuilder<SpawnEffect>& t) {
    t.field("color", &SpawnEffect::color)
        .field("radius", &SpawnEffect::radius)
        .field("period", &SpawnEffect::period);
}

// ---- sound and animation ----
bool Animator::get_bool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void Animator::reflect(TypeBuilder<Animator>& t) {}

// ---- retained UI ----

void register_render_components(TypeRegistry& r) {
    r.component<Camera>("", "Camera", true);
    r.component<MeshRenderer>("", "MeshRenderer", true);
    r.component<PolylineRenderer>("", "PolylineRenderer", true);
    r.component<SpawnEffect>("", "SpawnEffect", true);
    r.component<Animator>("", "Animator", true);
}

}  // namespace rv
