/*
 * Holds the behaviour behind the drawable components and describes their fields to the type
 * system. The reflect functions bind outside names to members, and register_render_components adds
 * the classes to the registry. SpawnEffect switches itself off through a routine, while Animator
 * moves its object a little on each update, between the pose recorded at start and an offset one.
 */
#include "engine/render/render_components.hpp"

#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/time.hpp"

namespace rv {

void Camera::reflect(TypeBuilder<Camera>& t) {
    // Some outside names differ from the members: "near" is near_plane, "far" is far_plane and
    // "cull_distance" is cull_distances.
    t.field("fov", &Camera::fov).field("near", &Camera::near_plane).field("far", &Camera::far_plane);
    t.field("depth", &Camera::depth).field("cull_distance", &Camera::cull_distances);
    t.field("clear_color", &Camera::clear_color).field("fog", &Camera::fog);
}

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("size", &MeshRenderer::size)
        .field("offset", &MeshRenderer::offset);
    t.field("material", &MeshRenderer::material).field("color", &MeshRenderer::color);
}

// Growing keeps the existing points, shrinking drops them from the end, and a negative count
// empties the line.
void PolylineRenderer::set_count(int n) {
    if (n < 0) n = 0;
    points.resize(size_t(n), Vec3(0));
}

// Never grows the line: an index past the end is logged and ignored, so set_count must come first.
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
    // Setting "count" goes through set_count, so negative values are handled there too.
    t.property<int>(
        "count", [](const PolylineRenderer& p) { return p.count(); },
        [](PolylineRenderer& p, const int& n) { p.set_count(n); });
}

void SpawnEffect::play_for(float seconds) {
    if (!has_object() || !object().active_in_hierarchy()) return;
    // Without this the earlier countdown would still run out: play_for(2) repeated after 1.5
    // seconds must end at 3.5, not at 2.
    stop_all_routines();
    set_enabled(true);
    start_routine(stop_after(seconds));
}

// `seconds` is passed by value because the coroutine outlives the call that started it.
Routine SpawnEffect::stop_after(float seconds) {
    co_await wait_seconds(seconds);
    set_enabled(false);
}

void SpawnEffect::reflect(TypeBuilder<SpawnEffect>& t) {
    t.field("color", &SpawnEffect::color)
        .field("radius", &SpawnEffect::radius)
        .field("period", &SpawnEffect::period);
}

// ---- sound and animation ----
bool Animator::get_bool(const std::string& name) const {
    // A name that was never set reads as false and is not added to the map.
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

// Both end poses are measured from this one, so repeated opening and closing cannot drift.
void Animator::on_start() {
    rest_position_ = transform().local_position();
    rest_rotation_ = transform().local_rotation();
    has_rest_pose_ = true;
}

void Animator::on_update() {
    if (!has_rest_pose_ || (open_offset == Vec3(0) && open_angles == Vec3(0))) return;
    const float goal = get_bool(parameter) ? 1.0f : 0.0f;
    // Exact comparison works because the min and max below land on 0 or 1 precisely. Once there,
    // the transform is no longer written.
    if (progress_ == goal) return;
    // A zero, negative, infinite or NaN duration finishes in a single update. Otherwise a duration
    // of 2 with 0.1 second updates moves progress by 0.05 each time. A change of parameter midway
    // turns back from the current progress without a jump.
    const float step = duration > 0 && std::isfinite(duration) ? delta_time() / duration : 1.0f;
    progress_ = goal > progress_ ? std::min(goal, progress_ + step) : std::max(goal, progress_ - step);
    apply_pose();
}

void Animator::apply_pose() {
    // Eased at both ends: a door starts and stops softly instead of jerking to full speed.
    const float s = progress_ * progress_ * (3 - 2 * progress_);
    Transform& t = transform();
    t.set_local_position(rest_position_ + open_offset * s);
    // Scaling the angles rather than blending two rotations keeps turns beyond 180 degrees whole:
    // 270 passes through 135 at s = 0.5.
    t.set_local_rotation(rest_rotation_ * Quat(glm::radians(open_angles * s)));
}

void Animator::reflect(TypeBuilder<Animator>& t) {
    t.field("parameter", &Animator::parameter).field("open_offset", &Animator::open_offset);
    t.field("open_angles", &Animator::open_angles).field("duration", &Animator::duration);
    // Only a getter is given, since progress follows from the parameter and the elapsed time.
    t.property<float>("progress", [](const Animator& a) { return a.progress(); });
}

// ---- retained UI ----

void register_render_components(TypeRegistry& r) {
    r.component<Camera>("", "Camera", true);
    r.component<MeshRenderer>("", "MeshRenderer", true);
    r.component<PolylineRenderer>("", "PolylineRenderer", true);
    r.component<SpawnEffect>("", "SpawnEffect", true);
    r.component<Animator>("", "Animator", true);
}

}  // namespace rv
