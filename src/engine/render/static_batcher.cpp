/*
 * Turns draws that hold still into merged world-space meshes and hands the renderer one draw per
 * batch. Each frame runs in a fixed order: begin_frame starts a new frame number, add stamps each
 * offered source with it and counts its unchanged frames, and submit drops sources with an old
 * stamp, rebuilds dirty batches and queues the draws. Tracked sources and batches refer to each
 * other by source id and batch key, so both sides must change together. Joining, leaving and light
 * changes only set a dirty flag, so a batch is rebuilt at most once per submit.
 */
#include "engine/render/static_batcher.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "engine/render/culling.hpp"
#include "engine/render/renderer.hpp"

namespace rv {

namespace {

constexpr int kWideCell = INT_MIN;  // sources larger than a cell share one batch per layer and look
constexpr int kMaxSettleShift = 5;  // a source that keeps moving waits at most 32x longer

}  // namespace

StaticBatcher::StaticBatcher(Renderer& renderer, GeometrySource geometry, StaticBatchSettings settings)
    : renderer_(renderer), geometry_(std::move(geometry)), settings_(settings) {}

// The batch meshes belong to this object but live in the renderer, so the renderer must outlive
// it.
StaticBatcher::~StaticBatcher() {
    clear();
}

// Tracking entries survive with their count of breaks, so a source that kept moving still has its
// longer wait afterwards.
void StaticBatcher::clear() {
    for (auto& [key, b] : batches_) renderer_.release_mesh(b.mesh);
    batches_.clear();
    for (auto& [id, t] : tracked_) {
        t.batched = false;
        t.still_frames = 0;
    }
}

int StaticBatcher::batched_sources() const {
    int n = 0;
    for (const auto& [key, b] : batches_) n += static_cast<int>(b.members.size());
    return n;
}

void StaticBatcher::begin_frame() {
    ++frame_;
}

// The answer is cached per material id, including 0 for one that cannot be merged, so a material's
// fields are read only on its first lookup. Base colour is not part of the key: a red and a blue
// material that otherwise match share one look.
MaterialId StaticBatcher::look_for(MaterialId id) {
    if (auto it = looks_.find(id); it != looks_.end()) return it->second;
    MaterialId look = 0;
    if (const Material* m = renderer_.material(id); m && !m->transparent && m->base_color.a >= 0.999f) {
        // The base colour moves into the vertex colours; what is left is the look a batch shares.
        const auto key = std::make_tuple(m->unlit, m->double_sided, m->texture, m->emissive.r, m->emissive.g,
                                         m->emissive.b);
        auto it = look_materials_.find(key);
        if (it == look_materials_.end()) {
            Material white = *m;
            white.name = "batch:" + m->name;
            // Must be white, because rebuild multiplies each source's own tint into the vertex
            // colours and it would otherwise count twice.
            white.base_color = {1, 1, 1, 1};
            // Standing geometry takes its light once, at merge time: the vertex stage has less to do.
            white.prelit = !m->unlit && !m->double_sided;
            it = look_materials_.emplace(key, renderer_.create_material(white)).first;
        }
        look = it->second;
    }
    looks_[id] = look;
    return look;
}

StaticBatcher::BatchKey StaticBatcher::key_for(const Tracked& t) {
    const BoundingSphere s = transform_sphere(renderer_.mesh_bounds(t.mesh), t.model);
    const float cell = std::max(settings_.cell_size, 1.0f);
    // Floor keeps cells even across zero: with 64 m cells, a centre at x = -10 gives cell -1 and x
    // = 10 gives cell 0. A radius of 80 exceeds the cell, so both coordinates stay kWideCell.
    int cx = kWideCell, cz = kWideCell;
    if (s.radius <= cell) {
        cx = static_cast<int>(std::floor(s.center.x / cell));
        cz = static_cast<int>(std::floor(s.center.z / cell));
    }
    return {cx, cz, t.layer, look_for(t.material)};
}

// Leaves an emptied batch in place; submit releases its mesh and erases it.
void StaticBatcher::leave_batch(std::uint64_t id, Tracked& t) {
    if (!t.batched) return;
    t.batched = false;
    if (auto it = batches_.find(t.batch); it != batches_.end()) {
        auto& m = it->second.members;
        m.erase(std::remove(m.begin(), m.end(), id), m.end());
        it->second.dirty = true;
    }
}

// Call once per id and frame, between begin_frame and submit; a second call would count as another
// still frame.
bool StaticBatcher::add(const BatchSource& s) {
    if (!settings_.enabled || s.may_move || s.premerged || s.mesh == 0) return false;
    auto [it, fresh] = tracked_.try_emplace(s.id);
    Tracked& t = it->second;
    t.seen_frame = frame_;
    const bool same =
        !fresh && t.mesh == s.mesh && t.material == s.material && t.layer == s.layer && t.model == s.model;
    if (!same) {
        if (t.batched) {
            // Only a source that had joined a batch earns a longer wait; changes while still
            // settling just restart the count.
            leave_batch(s.id, t);
            t.breaks = std::min(t.breaks + 1, kMaxSettleShift);
        }
        t.model = s.model;
        t.mesh = s.mesh;
        t.material = s.material;
        t.layer = s.layer;
        t.still_frames = 0;
        return false;
    }
    if (t.batched) return true;
    // With 8 settle frames, the first sighting sets the count to 0 and the eighth unchanged call
    // after it joins. After two breaks the wait is 8 << 2 = 32 calls, and at the cap 8 << 5 = 256.
    if (++t.still_frames < (settings_.settle_frames << t.breaks)) return false;
    const BatchKey key = key_for(t);
    if (std::get<3>(key) == 0) return false;  // a look that is not merged (transparent)
    Batch& b = batches_[key];
    b.members.push_back(s.id);
    b.layer = s.layer;
    b.material = std::get<3>(key);
    b.dirty = true;
    t.batched = true;
    t.batch = key;
    // The caller can skip its own draw in this same frame, since submit builds the dirty batch
    // before drawing it.
    return true;
}

void StaticBatcher::rebuild(Batch& b) {
    b.dirty = false;
    const Material* look = renderer_.material(b.material);
    const bool prelit = look && look->prelit;
    // The surface shader's light, at half scale (the shader doubles it back).
    const Environment& env = renderer_.environment();
    const Vec3 to_sun = -glm::normalize(env.sun_direction);
    auto lit = [&](Vec3 n) {
        // Maps the normal's height to a blend weight: straight up gives 1 (all sky), sideways 0.5,
        // straight down 0 (all ground).
        const float sky = n.y * 0.5f + 0.5f;
        const float sun = std::max(glm::dot(n, to_sun), 0.0f);
        const Vec3 ambient = glm::mix(Vec3(env.ground_ambient.r, env.ground_ambient.g, env.ground_ambient.b),
                                      Vec3(env.sky_ambient.r, env.sky_ambient.g, env.sky_ambient.b), sky);
        return (ambient + Vec3(env.sun_color.r, env.sun_color.g, env.sun_color.b) * sun) * 0.5f;
    };
    struct Piece {
        MeshData data;
        float top = 0;
        std::uint64_t id = 0;
    };
    std::vector<Piece> pieces;
    pieces.reserve(b.members.size());
    // Lives for this rebuild only, so members sharing a mesh fetch its geometry once.
    std::unordered_map<MeshId, std::unique_ptr<MeshData>> shapes;
    for (std::uint64_t id : b.members) {
        // Every member must still be tracked, or at() throws; submit keeps this by calling
        // leave_batch before erasing an entry.
        const Tracked& t = tracked_.at(id);
        auto& shape = shapes[t.mesh];
        if (!shape) shape = geometry_(t.mesh);
        if (!shape) continue;
        const Material* m = renderer_.material(t.material);
        const Color tint = m ? m->base_color : Color{};
        Piece p;
        p.id = id;
        p.data.append(*shape, t.model);
        // Tint and light are carried by vertex colours alone, so a mesh without any needs a full
        // set for the loop below to act on.
        if (p.data.colors.empty()) p.data.colors.assign(p.data.positions.size(), Color{});
        for (std::size_t i = 0; i < p.data.colors.size(); ++i) {
            Color& c = p.data.colors[i];
            Vec3 k{tint.r, tint.g, tint.b};
            // A shape without normals is lit as if it faced straight up.
            if (prelit) k *= lit(p.data.normals.empty() ? Vec3(0, 1, 0) : p.data.normals[i]);
            c = {c.r * k.x, c.g * k.y, c.b * k.z, c.a};
        }
        // Starts far below any real height, so a piece lying wholly under y = 0 gets its true top
        // rather than the default 0.
        p.top = -1e30f;
        for (const Vec3& v : p.data.positions) p.top = std::max(p.top, v.y);
        pieces.push_back(std::move(p));
    }
    // Highest first: what lies on top (road markings on roads on the ground, storey bands in front
    // of walls) is drawn before what it covers, so the depth test skips the hidden pixels.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& c) {
        // Equal tops fall back to the id, so the order does not depend on which source joined
        // first.
        return a.top != c.top ? a.top > c.top : a.id < c.id;
    });
    MeshData merged;
    for (const Piece& p : pieces) merged.append(p.data);
    ++rebuilds_;
    if (merged.indices.empty()) {
        renderer_.release_mesh(b.mesh);
        // Zero tells submit there is nothing to draw for this batch.
        b.mesh = 0;
        return;
    }
    if (b.mesh == 0 || !renderer_.update_mesh(b.mesh, merged)) b.mesh = renderer_.upload_mesh(merged);
    b.bounds = merged.bounds();
}

void StaticBatcher::submit(bool cast_shadows) {
    // Batches hold their light: a change of sun or ambient rebuilds them.
    const Environment& env = renderer_.environment();
    const std::array<float, 12> lighting = {env.sun_direction.x,  env.sun_direction.y,  env.sun_direction.z,
                                            env.sun_color.r,      env.sun_color.g,      env.sun_color.b,
                                            env.sky_ambient.r,    env.sky_ambient.g,    env.sky_ambient.b,
                                            env.ground_ambient.r, env.ground_ambient.g, env.ground_ambient.b};
    if (lighting != lighting_) {
        lighting_ = lighting;
        // The comparison is exact, so a sun that moves a little every frame rebuilds every batch
        // every frame.
        for (auto& [key, b] : batches_) b.dirty = true;
    }
    // Sources missing this frame (disabled, destroyed, no longer drawn) leave their batches.
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (it->second.seen_frame == frame_) {
            ++it;
            continue;
        }
        leave_batch(it->first, it->second);
        // Forgets the breaks as well: a source that returns later starts settling from scratch.
        it = tracked_.erase(it);
    }
    for (auto it = batches_.begin(); it != batches_.end();) {
        Batch& b = it->second;
        if (b.members.empty()) {
            renderer_.release_mesh(b.mesh);
            it = batches_.erase(it);
            continue;
        }
        if (b.dirty) rebuild(b);
        if (b.mesh) {
            // The vertices already hold world positions, hence the identity matrix and bounds used
            // as they are.
            DrawItem d{b.mesh, b.material, Mat4(1.0f), b.layer, b.bounds.center, b.bounds.radius};
            d.casts_moving_shadow = cast_shadows;
            renderer_.draw(d);
        }
        ++it;
    }
}

}  // namespace rv
