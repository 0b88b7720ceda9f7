#include "engine/render/scene_renderer.hpp"

#include "engine/mesh_library.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/parallel.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/effects.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/surface_textures.hpp"
#include "engine/scene_loader.hpp"

namespace rv {

namespace {

constexpr Color kDefaultRibbon{0.10f, 0.55f, 1.0f, 1};

Color rgb(float r, float g, float b) {
    return {r, g, b, 1};
}

// Parts are placed as T(...) * turn, so a part is turned about its own centre first and then
// moved.
Mat4 T(float x, float y, float z) {
    return glm::translate(Mat4(1.0f), Vec3(x, y, z));
}

// A box truck facing +Z, origin on the ground under its middle: about 2.5 m wide, 4 m tall, 8.5 m long.
MeshData truck_model() {
    // Boxes are built around their own centre, so each T gives the middle of a part: the cab is
    // 2.1 m tall at y 2.1 and spans 1.05 to 3.15.
    MeshData m;
    const Color chassis = rgb(0.16f, 0.16f, 0.18f);
    const Color cab = rgb(0.86f, 0.20f, 0.16f);
    const Color cargo = rgb(0.95f, 0.95f, 0.93f);
    const Color stripe = rgb(0.98f, 0.60f, 0.10f);
    const Color glass = rgb(0.14f, 0.22f, 0.32f);
    const Color tyre = rgb(0.10f, 0.10f, 0.11f);
    const Color hub = rgb(0.70f, 0.72f, 0.75f);
    const Color light = rgb(1.0f, 0.95f, 0.70f);
    const Color tail = rgb(0.9f, 0.08f, 0.06f);
    m.append(make_box({2.3f, 0.45f, 8.4f}, chassis), T(0, 0.85f, 0));
    m.append(make_box({2.4f, 2.1f, 2.2f}, cab), T(0, 2.1f, 2.9f));
    m.append(make_box({2.2f, 0.9f, 0.08f}, glass), T(0, 2.55f, 4.02f));
    m.append(make_box({0.08f, 0.8f, 1.2f}, glass), T(1.21f, 2.5f, 3.1f));
    m.append(make_box({0.08f, 0.8f, 1.2f}, glass), T(-1.21f, 2.5f, 3.1f));
    m.append(make_box({2.4f, 0.35f, 0.1f}, chassis), T(0, 1.25f, 4.02f));
    m.append(make_box({0.45f, 0.22f, 0.06f}, light), T(0.8f, 1.3f, 4.07f));
    m.append(make_box({0.45f, 0.22f, 0.06f}, light), T(-0.8f, 1.3f, 4.07f));
    m.append(make_box({2.5f, 2.9f, 5.6f}, cargo), T(0, 2.55f, -1.2f));
    // 4 cm wider and longer than the cargo box, so the stripe stands 2 cm proud of each wall and
    // does not flicker against a face in the same plane.
    m.append(make_box({2.54f, 0.35f, 5.64f}, stripe), T(0, 1.7f, -1.2f));
    // The rear is what the chase camera mostly sees: door seam, tail lights, bumper.
    m.append(make_box({0.06f, 2.6f, 0.04f}, chassis), T(0, 2.6f, -4.02f));
    m.append(make_box({2.3f, 0.06f, 0.04f}, chassis), T(0, 3.9f, -4.02f));
    m.append(make_box({0.35f, 0.25f, 0.06f}, tail), T(0.95f, 1.2f, -4.22f));
    m.append(make_box({0.35f, 0.25f, 0.06f}, tail), T(-0.95f, 1.2f, -4.22f));
    m.append(make_box({2.4f, 0.25f, 0.15f}, chassis), T(0, 0.75f, -4.25f));
    // A cylinder stands along Y; a quarter turn about Z lays it along X, the line of the axle.
    const Mat4 wheel_turn = glm::rotate(Mat4(1.0f), glm::radians(90.0f), Vec3(0, 0, 1));
    for (float z : {2.9f, -1.6f, -3.2f})
        for (float x : {1.05f, -1.05f}) {
            m.append(make_cylinder(0.55f, 0.42f, 14, tyre), T(x, 0.55f, z) * wheel_turn);
            // The hub is 4 cm longer than the tyre, so its ends show 2 cm outside the tyre's
            // faces.
            m.append(make_cylinder(0.28f, 0.46f, 8, hub), T(x, 0.55f, z) * wheel_turn);
        }
    return m;
}

// A truck's wheel along Y like a cylinder (`size` is diameter x width x diameter): the tyre, its
// rim a little proud of it on both faces and two spokes across the hub, so a turning wheel shows it
// turns. One mesh in its own colours: one draw per wheel.
MeshData wheel_model(Vec3 size) {
    MeshData m;
    const float r = size.x * 0.5f, w = size.y;
    m.append(make_cylinder(r, w, 14, rgb(0.07f, 0.07f, 0.08f)));
    m.append(make_cylinder(r * 0.64f, w + 0.02f, 10, rgb(0.74f, 0.76f, 0.79f)));
    m.append(make_box({r * 1.1f, w + 0.035f, 0.07f * r / 0.5f}, rgb(0.38f, 0.39f, 0.42f)));
    m.append(make_box({0.07f * r / 0.5f, w + 0.035f, r * 1.1f}, rgb(0.38f, 0.39f, 0.42f)));
    return m;
}

// A street tree, origin at the foot of the trunk: about 4.7 m tall.
MeshData tree_model() {
    MeshData m;
    m.append(make_cylinder(0.18f, 2.4f, 6, rgb(0.42f, 0.30f, 0.20f)), T(0, 1.2f, 0));
    // The crown spans 1.7 to 4.7 m and so swallows the top of the trunk, which ends at 2.4 m.
    m.append(make_sphere(1.5f, 5, 8, rgb(0.26f, 0.52f, 0.24f)), T(0, 3.2f, 0));
    return m;
}

// A block of flats 1 x 1 x 1 m, origin at the middle of its foot, with window bands: scaled by `size`
// it keeps flat window bands of roughly storey height on tall buildings.
MeshData building_model(Vec3 size) {
    MeshData m;
    const Color window = rgb(0.22f, 0.30f, 0.40f);
    // One band box per storey reads as a ribbon of windows round the building at half the triangles
    // of separate bands per face. The bands and the roof slab stand proud of the walls and go first,
    // so the depth test skips the wall pixels they cover instead of shading them twice.
    // The parts carry their surface-detail layers; the walls' depend on the kind of building, which
    // whoever places the model decides.
    auto part = [&](MeshData box, SurfaceLayer layer, const Mat4& at) {
        box.layers.assign(box.positions.size(), float(layer));
        m.append(box, at);
    };
    for (float y = 3.0f; y < size.y - 1.5f; y += 3.2f)
        part(make_box({size.x + 0.1f, 1.3f, size.z + 0.1f}, window), SurfaceLayer::Windows, T(0, y, 0));
    part(make_box({size.x + 0.4f, 0.5f, size.z + 0.4f}, rgb(0.55f, 0.55f, 0.55f)), SurfaceLayer::RoofFlat,
         T(0, size.y + 0.25f, 0));
    // The ground floor up to the first band is a part of its own: a shop's front goes there.
    constexpr float kGround = 2.35f;
    if (size.y > kGround + 0.5f) {
        part(make_box({size.x, kGround, size.z}), SurfaceLayer::GroundPlaceholder, T(0, kGround * 0.5f, 0));
        part(make_box({size.x, size.y - kGround, size.z}), SurfaceLayer::WallPlaceholder,
             T(0, (size.y + kGround) * 0.5f, 0));
    } else {
        part(make_box(size), SurfaceLayer::WallPlaceholder, T(0, size.y * 0.5f, 0));
    }
    return m;
}

// The city a generated mesh belongs to: its name up to the part that names the cell
// ("city:<hash>:<version>:<cell>").
std::string city_key_of(const std::string& mesh) {
    if (mesh.rfind("city:", 0) != 0) return {};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = mesh.find(':', at + 1);
        if (at == std::string::npos) return {};
    }
    return mesh.substr(0, at);
}

// Occlusion darkens a vertex's colour: half of what the sky would give at the most, so corners read
// darker without going black.
Color with_occlusion(Color c, std::uint8_t ao) {
    const float k = 0.5f + 0.5f * float(ao) / 255.0f;
    return {c.r * k, c.g * k, c.b * k, c.a};
}

void apply_occlusion(MeshData& m, const std::vector<std::uint8_t>& ao) {
    if (ao.size() != m.positions.size()) return;
    if (m.colors.empty()) m.colors.assign(m.positions.size(), Color{});
    for (std::size_t i = 0; i < ao.size(); ++i) m.colors[i] = with_occlusion(m.colors[i], ao[i]);
}

// Hidden vertices all sit on the run's first: their triangles cover no pixel, and the mesh keeps
// its indices and its size.
void collapse(MeshData& m, VertexRun run) {
    const std::size_t end = std::min<std::size_t>(m.positions.size(), std::size_t(run.first) + run.count);
    for (std::size_t i = run.first; i < end; ++i) m.positions[i] = m.positions[run.first];
}

// Zero, negative, infinite and NaN sizes all become the fallback, so a bad axis cannot flatten or
// break a mesh.
float pick_axis(float v, float fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}

}  // namespace

std::unique_ptr<MeshData> build_named_mesh(const std::string& name, Vec3 size) {
    const Vec3 s{pick_axis(size.x, 1), pick_axis(size.y, 1), pick_axis(size.z, 1)};
    auto out = std::make_unique<MeshData>();
    if (name == "box") {
        *out = make_box(s);
    } else if (name == "cylinder") {
        *out = make_cylinder(s.x * 0.5f, s.y, 16);
        if (s.z != s.x) out->transform(glm::scale(Mat4(1.0f), Vec3(1, 1, s.z / s.x)));
    } else if (name == "plane") {
        *out = make_plane({s.x, s.z});
    } else if (name == "sphere") {
        *out = make_sphere(0.5f, 8, 12);
        out->transform(glm::scale(Mat4(1.0f), s));
    } else if (name == "building") {
        *out = building_model(s);
    } else if (name == "wheel") {
        *out = wheel_model(s);
    } else if (name == "truck" || name == "tree") {
        *out = name == "truck" ? truck_model() : tree_model();
        out->transform(glm::scale(Mat4(1.0f), s));
    } else if (auto made = find_generated_mesh(name)) {
        out->positions = made->positions;
        out->normals = made->normals;
        out->colors = made->colors;
        out->uvs = made->uvs;
        out->layers = made->layers;
        out->indices = made->indices;
        for (const VertexRun& run : hidden_vertices(name)) collapse(*out, run);
        if (s != Vec3(1)) out->transform(glm::scale(Mat4(1.0f), s));
    } else {
        return nullptr;
    }
    return out;
}

SceneRenderer::SceneRenderer(Renderer& renderer, const std::filesystem::path& assets_dir,
                             const StaticBatchSettings& batching)
    : renderer_(renderer), assets_dir_(assets_dir) {
    table_.load(assets_dir / "materials.json");
    batcher_ = std::make_unique<StaticBatcher>(
        renderer,
        [this](MeshId id) -> std::unique_ptr<MeshData> {
            auto it = mesh_shapes_.find(id);
            if (it == mesh_shapes_.end()) return nullptr;
            const auto& [name, x, y, z] = it->second;
            auto data = build_named_mesh(name, {x, y, z});
            return data ? std::move(data) : build_named_mesh("box", {x, y, z});
        },
        batching);
    // Every untextured look of the table, and its batch look, is made up front, untinted: one first
    // needed in the middle of a level (a lamp that lights, a parked truck that settles) costs nothing
    // then, and the renderer holds the same records from one visit of a level to the next.
    for (const auto& [name, entry] : table_.all())
        if (entry.texture.empty()) batcher_->prepare(material(name, {1, 1, 1, 1}));
}

SceneRenderer::~SceneRenderer() {
    // The batcher goes first, while the renderer's meshes and the shape table behind its callback
    // still exist.
    batcher_.reset();
    for (auto& [key, id] : meshes_) renderer_.release_mesh(id);
    for (auto& [key, id] : textures_) renderer_.release_texture(id);
}

namespace {

std::unique_ptr<MeshData> lit_named_mesh(const std::string& name, Vec3 size, bool city_light, bool* occluded) {
    std::unique_ptr<MeshData> data = build_named_mesh(name, size);
    *occluded = false;
    if (!data || !city_light || size != Vec3(1)) return data;
    const std::string city = city_key_of(name);
    if (city.empty()) return data;
    if (auto light = find_city_light(city)) {
        if (auto it = light->occlusion.find(name); it != light->occlusion.end()) {
            apply_occlusion(*data, it->second);
            *occluded = true;
        }
    }
    return data;
}

// The generated meshes a scene's renderers name, each once.
void collect_generated(const ObjectSpec& o, std::set<std::tuple<std::string, float, float, float>>& out) {
    for (const ComponentSpec& c : o.components) {
        if (!c.type || c.type->name != "MeshRenderer") continue;
        std::string mesh;
        Vec3 size(1);
        for (const auto& [field, value] : c.fields) {
            if (!field) continue;
            if (field->name == "mesh") mesh = value.s;
            if (field->name == "size" && value.nums.size() == 3)
                size = Vec3(float(value.nums[0]), float(value.nums[1]), float(value.nums[2]));
        }
        // A changing mesh is made again by its owner as it goes: the frame that draws it uploads it.
        if (!mesh.empty() && mesh.rfind(kChangingMeshPrefix, 0) != 0 && find_generated_mesh(mesh))
            out.emplace(mesh, size.x, size.y, size.z);
    }
    for (const ObjectSpec& child : o.children) collect_generated(child, out);
}

}  // namespace

std::unique_ptr<MeshData> SceneRenderer::lit_mesh(const std::string& name, Vec3 size, bool* occluded) {
    return lit_named_mesh(name, size, renderer_.look().city_light, occluded);
}

std::function<void(const SceneData&)> SceneRenderer::mesh_preparer() {
    return [prepared = prepared_](const SceneData& scene) {
        std::set<MeshKey> wanted;
        for (const ObjectSpec& root : scene.roots) collect_generated(root, wanted);
        {
            std::lock_guard<std::mutex> lock(prepared->mutex);
            for (auto it = wanted.begin(); it != wanted.end();)
                it = prepared->known.count(*it) ? wanted.erase(it) : std::next(it);
        }
        const bool light = prepared->city_light.load();
        std::vector<Prepared::Ready> made;
        for (const MeshKey& key : wanted) made.push_back({key, nullptr, false, {}});
        parallel_items(made.size(), [&](std::size_t i) {
            const auto& [name, x, y, z] = made[i].key;
            // Read before the mesh is made: a run hidden meanwhile then shows as a difference.
            made[i].hidden = hidden_vertices(name);
            if (auto data = lit_named_mesh(name, {x, y, z}, light, &made[i].occluded))
                made[i].mesh = Renderer::prepare_mesh(*data);
        });
        // Queued in one order whatever the threads did, so the meshes get the same ids in every run.
        std::lock_guard<std::mutex> lock(prepared->mutex);
        for (Prepared::Ready& r : made) {
            // The main thread may have made it itself meanwhile (a replay takes a load in on its frame).
            if (!r.mesh || !prepared->known.insert(r.key).second) continue;
            prepared->ready.push_back(std::move(r));
        }
    };
}

MeshId SceneRenderer::upload_ready(Prepared::Ready& r) {
    MeshId id = renderer_.upload_prepared(*r.mesh);
    meshes_[r.key] = id;
    if (!id) return id;
    mesh_shapes_[id] = r.key;
    if (r.occluded) occluded_.insert(id);
    // A post knocked (or stood up) since the mesh was made: it is made again as it stands now.
    const auto& [name, x, y, z] = r.key;
    if (std::vector<VertexRun> now = hidden_vertices(name); now != r.hidden) {
        bool occluded = false;
        if (auto data = lit_mesh(name, {x, y, z}, &occluded)) renderer_.update_mesh(id, *data);
        if (occluded)
            occluded_.insert(id);
        else
            occluded_.erase(id);
        r.hidden = std::move(now);
    }
    if (!r.hidden.empty()) hidden_drawn_[id] = std::move(r.hidden);
    if (releases_uploaded_ && Vec3(x, y, z) == Vec3(1) && !city_key_of(name).empty()) release_uploaded(name, id);
    return id;
}

bool SceneRenderer::upload_prepared(double budget_seconds) {
    prepared_->city_light.store(renderer_.look().city_light);
    // The city's surface stack goes up as soon as its thread has it, in a frame of the menu rather
    // than in the level's first.
    if (surfaces_.valid() && surfaces_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
        !textures_.count(kSurfaceTexturesName)) {
        const SurfaceTextures st = surfaces_.get();
        textures_.emplace(kSurfaceTexturesName, renderer_.upload_texture_layers(st.size, st.layers, st.rgba.data()));
        return !uploads_waiting();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget_seconds);
    for (;;) {
        Prepared::Ready r;
        {
            std::lock_guard<std::mutex> lock(prepared_->mutex);
            if (prepared_->ready.empty()) return true;
            r = std::move(prepared_->ready.front());
            prepared_->ready.pop_front();
        }
        if (!meshes_.count(r.key)) upload_ready(r);
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return !uploads_waiting();
}

bool SceneRenderer::uploads_waiting() const {
    std::lock_guard<std::mutex> lock(prepared_->mutex);
    return !prepared_->ready.empty();
}

void SceneRenderer::update_city_light() {
    const bool wanted = renderer_.look().city_light;
    std::shared_ptr<const CityLight> light = wanted && !city_key_.empty() ? find_city_light(city_key_) : nullptr;
    renderer_.set_city_light(light);
    if (light && releases_uploaded_ && !light->depth.empty() && renderer_.has_city_light()) {
        // The sun map is in the renderer now: the run keeps the light without its texels.
        if (auto slim = without_sun_map(*light)) {
            publish_city_light(city_key_, slim);
            renderer_.set_city_light(slim);
            light = std::move(slim);
        }
    }
    // The city's meshes carry their occlusion in their colours while the look has the city's light.
    for (auto& [key, id] : meshes_) {
        const auto& [name, x, y, z] = key;
        if (city_key_of(name).empty()) continue;
        const std::vector<std::uint8_t>* ao = nullptr;
        if (light)
            if (auto it = light->occlusion.find(name); it != light->occlusion.end()) ao = &it->second;
        const bool want = ao && Vec3(x, y, z) == Vec3(1);
        if (want == (occluded_.count(id) > 0)) continue;
        bool occluded = false;
        if (auto r = released_.find(id); r != released_.end()) {
            // Its vertices are only in the renderer now: the colours are written again in place.
            const ReleasedColors& rc = r->second;
            std::vector<Color> colors(rc.index.size());
            for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = rc.palette[rc.index[i]];
            if (want && ao->size() == colors.size()) {
                for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = with_occlusion(colors[i], (*ao)[i]);
                occluded = true;
            }
            if (!renderer_.rewrite_mesh_colors(id, colors)) occluded = occluded_.count(id) > 0;
        } else if (auto data = lit_mesh(name, {x, y, z}, &occluded)) {
            renderer_.update_mesh(id, *data);
        }
        if (occluded)
            occluded_.insert(id);
        else
            occluded_.erase(id);
    }
}

void SceneRenderer::update_hidden_vertices() {
    for (const auto& [key, id] : meshes_) {
        const auto& [name, x, y, z] = key;
        const auto released = released_.find(id);
        if (released == released_.end() && !find_generated_mesh(name)) continue;
        std::vector<VertexRun> runs = hidden_vertices(name);
        auto it = hidden_drawn_.find(id);
        if (it == hidden_drawn_.end() ? runs.empty() : it->second == runs) continue;
        bool occluded = false;
        if (released != released_.end()) {
            // Only the renderer holds its vertices: the runs are put back, then the ones hidden now
            // laid on their first vertex, in place (the bytes an upload of the collapsed mesh gives).
            auto& hidden = released->second.hidden;
            for (auto h = hidden.rbegin(); h != hidden.rend(); ++h)
                renderer_.write_mesh_positions(id, h->first.first, h->second);
            hidden.clear();
            const std::size_t vertices = released->second.index.size();
            for (const VertexRun& run : runs) {
                if (run.first >= vertices) continue;
                const std::size_t count = std::min<std::size_t>(run.count, vertices - run.first);
                std::vector<Vec3> before = renderer_.read_mesh_positions(id, run.first, count);
                if (before.empty()) continue;
                renderer_.write_mesh_positions(id, run.first, std::vector<Vec3>(before.size(), before.front()));
                hidden[{run.first, run.count}] = std::move(before);
            }
        } else if (auto data = lit_mesh(name, {x, y, z}, &occluded)) {
            renderer_.update_mesh(id, *data);
        }
        if (runs.empty())
            hidden_drawn_.erase(id);
        else
            hidden_drawn_[id] = std::move(runs);
    }
}

void SceneRenderer::set_cache_dir(const std::filesystem::path& dir) {
    cache_dir_ = dir;
    if (!surfaces_.valid())
        surfaces_ = std::async(std::launch::async, [dir] { return load_or_make_surface_textures(dir, kSurfaceTextureSize); });
}

MeshId SceneRenderer::mesh(const std::string& name, Vec3 size) {
    auto key = std::make_tuple(name, size.x, size.y, size.z);
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;
    {
        // Made ready on a loading thread but not uploaded yet: uploaded now, not made again.
        std::unique_lock<std::mutex> lock(prepared_->mutex);
        prepared_->known.insert(key);
        auto& ready = prepared_->ready;
        for (auto it = ready.begin(); it != ready.end(); ++it) {
            if (it->key != key) continue;
            Prepared::Ready r = std::move(*it);
            ready.erase(it);
            lock.unlock();
            return upload_ready(r);
        }
    }
    bool occluded = false;
    std::unique_ptr<MeshData> data = lit_mesh(name, size, &occluded);
    if (!data) {
        if (warned_.insert("mesh:" + name).second)
            log_warning(
                "render: no mesh named \"{}\" (a primitive box, cylinder, plane, sphere or a model "
                "truck, tree, building, wheel); drawing a box",
                name);
        data = build_named_mesh("box", size);
    }
    MeshId id = renderer_.upload_mesh(*data);
    meshes_[key] = id;
    if (id && find_generated_mesh(name))
        if (std::vector<VertexRun> runs = hidden_vertices(name); !runs.empty()) hidden_drawn_[id] = std::move(runs);
    if (id) mesh_shapes_[id] = key;
    if (id && occluded) occluded_.insert(id);
    if (id && releases_uploaded_ && size == Vec3(1) && !city_key_of(name).empty()) release_uploaded(name, id);
    return id;
}

void SceneRenderer::release_uploaded(const std::string& name, MeshId id) {
    const auto made = find_generated_mesh(name);
    if (!made) return;
    ReleasedColors rc;
    rc.index.reserve(made->positions.size());
    struct Bits {
        std::size_t operator()(const std::array<std::uint32_t, 4>& b) const {
            return (std::size_t(b[0]) * 0x9E3779B97F4A7C15ull) ^ (std::size_t(b[1]) << 1) ^
                   (std::size_t(b[2]) * 0xC2B2AE3D27D4EB4Full) ^ (std::size_t(b[3]) << 7);
        }
    };
    // Colours are told apart by their bits: equal bits give equal bytes in every look.
    std::unordered_map<std::array<std::uint32_t, 4>, std::uint16_t, Bits> seen;
    std::array<std::uint32_t, 4> last_bits{};
    std::uint16_t last = 0;
    for (std::size_t i = 0; i < made->positions.size(); ++i) {
        const Color c = made->colors.empty() ? Color{} : made->colors[i];
        std::array<std::uint32_t, 4> bits;
        std::memcpy(bits.data(), &c, sizeof(bits));
        // A part's vertices run in one colour: most vertices are the one before's.
        if (i == 0 || bits != last_bits) {
            auto [it, fresh] = seen.try_emplace(bits, static_cast<std::uint16_t>(rc.palette.size()));
            if (fresh) {
                if (rc.palette.size() == 65536) return;  // too many to index: the mesh stays on the CPU
                rc.palette.push_back(c);
            }
            last = it->second;
            last_bits = bits;
        }
        rc.index.push_back(last);
    }
    rc.palette.shrink_to_fit();
    // What runs went up hidden covered, so they can be shown again.
    if (auto h = hidden_drawn_.find(id); h != hidden_drawn_.end())
        for (const VertexRun& run : h->second) {
            const std::size_t end = std::min<std::size_t>(made->positions.size(), std::size_t(run.first) + run.count);
            if (run.first >= end) continue;
            rc.hidden[{run.first, run.count}].assign(made->positions.begin() + run.first, made->positions.begin() + end);
        }
    released_[id] = std::move(rc);
    release_generated_mesh(name);
}

MaterialId SceneRenderer::material(const std::string& name, Color tint) {
    auto key = std::make_tuple(name, tint.r, tint.g, tint.b, tint.a);
    if (auto it = materials_.find(key); it != materials_.end()) return it->second;
    Material m;
    m.name = name;
    const MaterialSpec* desc = name.empty() ? nullptr : table_.find(name);
    if (!desc && !name.empty() && warned_.insert("material:" + name).second)
        log_warning("render: no material named \"{}\" in materials.json; drawing it plain", name);
    MaterialSpec plain;
    const MaterialSpec& s = desc ? *desc : plain;
    m.base_color = {s.color.r * tint.r, s.color.g * tint.g, s.color.b * tint.b, s.color.a * tint.a};
    m.unlit = s.unlit;
    m.emissive = s.emissive;
    m.transparent = s.transparent || m.base_color.a < 0.999f;
    m.double_sided = s.double_sided;
    if (!s.texture.empty()) {
        auto it = textures_.find(s.texture);
        if (it == textures_.end()) {
            TextureId id = 0;
            if (s.texture == kSurfaceTexturesName) {
                const SurfaceTextures st = surfaces_.valid()
                                               ? surfaces_.get()
                                               : load_or_make_surface_textures(cache_dir_, kSurfaceTextureSize);
                id = renderer_.upload_texture_layers(st.size, st.layers, st.rgba.data());
            } else {
                id = renderer_.load_texture(assets_dir_ / "textures" / s.texture);
            }
            it = textures_.emplace(s.texture, id).first;
        }
        m.texture = it->second;
    }
    MaterialId id = renderer_.create_material(m);
    materials_[key] = id;
    return id;
}

SceneRenderer::Kind SceneRenderer::kind_of(const Component& c) {
    auto classify = [&] {
        if (dynamic_cast<const MeshRenderer*>(&c)) return Kind::Mesh;
        if (dynamic_cast<const PolylineRenderer*>(&c)) return Kind::Polyline;
        if (dynamic_cast<const SpawnEffect*>(&c)) return Kind::Spawn;
        if (dynamic_cast<const Camera*>(&c)) return Kind::Camera;
        if (auto* rb = dynamic_cast<const RigidBody*>(&c)) return rb->frozen() ? Kind::Other : Kind::Mover;
        if (dynamic_cast<const NavAgent*>(&c) || dynamic_cast<const Animator*>(&c)) return Kind::Mover;
        return Kind::Other;
    };
    // A body's freeze flags can change at run time, so rigid bodies are asked every time; whether a
    // type is a body is asked once (a city holds thousands of other components).
    if (!c.type()) return classify();
    // Most components come in runs of one type (a city's thousands of renderers): the last type's
    // answer is kept beside the table.
    if (c.type() != last_type_) {
        auto [it, fresh] = kinds_.try_emplace(c.type(), Kind::Other);
        if (fresh) it->second = dynamic_cast<const RigidBody*>(&c) ? Kind::Body : classify();
        last_type_ = c.type();
        last_kind_ = it->second;
    }
    return last_kind_ == Kind::Body ? classify() : last_kind_;
}

void SceneRenderer::visit(const SceneObject& obj, const Mat4& parent_world, bool parent_moves, Walk& walk) {
    if (!obj.active_self()) return;
    Mat4 world = parent_world * obj.transform().local_matrix();
    bool moves = parent_moves, own_mover = false;
    const auto& components = obj.components();
    std::size_t first = walk.kinds.size();
    for (const auto& c : components) {
        const Kind k = kind_of(*c);
        walk.kinds.push_back(k);
        own_mover = own_mover || k == Kind::Mover;
    }
    moves = moves || own_mover;
    const bool was_interpolated = walk.interpolated;
    Vec3 ip;
    Quat iq;
    if (own_mover && walk.engine && walk.engine->interpolated_pose(obj, &ip, &iq)) {
        // A dynamic body is drawn between its last two fixed-step poses; what hangs under it follows.
        const Transform& t = obj.transform();
        const Mat4 now = glm::translate(Mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
        const Mat4 then = glm::translate(Mat4(1.0f), ip) * glm::mat4_cast(iq);
        world = then * glm::inverse(now) * t.world_matrix();
        walk.interpolated = true;
    }
    for (std::size_t ci = 0; ci < components.size(); ++ci) {
        const Component* c = components[ci].get();
        const Kind k = walk.kinds[first + ci];
        if (k == Kind::Other || k == Kind::Mover || !c->is_running()) continue;
        if (k == Kind::Mesh) {
            const auto* mr = static_cast<const MeshRenderer*>(c);
            const Mat4 model = world * glm::translate(Mat4(1.0f), mr->offset);
            const Handle h = mr->handle();
            const std::uint64_t id = std::uint64_t(h.index) << 32 | h.generation;
            // What a renderer resolved to is remembered: the shape and material tables are only
            // consulted again when its fields change.
            // By the renderer's slot in the handle table: a city's thousands of renderers are looked
            // up every frame, and a hash of their ids was the walk's largest cost.
            if (h.index >= resolved_.size()) resolved_.resize(std::size_t(h.index) + 1);
            Resolved& r = resolved_[h.index];
            if (r.seen_frame == 0 || r.generation != h.generation || !r.mesh_name.same(mr->mesh) || r.size != mr->size ||
                r.material_name != mr->material.name || !(r.color == mr->color)) {
                r.generation = h.generation;
                r.mesh_name.set(mr->mesh);
                r.size = mr->size;
                r.material_name = mr->material.name;
                r.color = mr->color;
                r.mesh = mesh(mr->mesh, mr->size);
                r.generated = is_generated_mesh(mr->mesh);
                r.truck = mr->mesh == "truck";
                r.city = nullptr;
                if (std::string city = r.generated ? city_key_of(mr->mesh) : std::string(); !city.empty())
                    r.city = &*cities_.insert(std::move(city)).first;
                r.changing = r.generated && mr->mesh.rfind(kChangingMeshPrefix, 0) == 0;
                r.material = material(mr->material.name, mr->color);
            }
            r.seen_frame = frame_;
            if (r.changing && r.mesh) {
                // Uploaded again only when its maker published another version.
                auto now = find_generated_mesh(mr->mesh);
                auto& held = changing_[r.mesh];
                if (now && now != held) {
                    held = now;
                    if (auto data = build_named_mesh(mr->mesh, mr->size); data && !data->indices.empty())
                        renderer_.update_mesh(r.mesh, *data);
                }
            }
            if (r.city) walk_city_ = r.city;
            if (!batcher_->add({id, r.mesh, r.material, model, obj.layer(), moves, r.generated})) {
                DrawItem item{r.mesh, r.material, model, obj.layer()};
                // Everything but the standing city whose shadows are baked casts into the map of
                // moving shadows where it reaches it: what moves, what a scene places by hand, and
                // the city's posts, which are not in the bake because a truck may knock them over.
                item.casts_moving_shadow = walk.moving_shadows && !(r.generated && occluded_.count(r.mesh));
                renderer_.draw(item);
            }
            ++walk.info.meshes;
            if (r.truck && !walk.moving_shadows) {
                Vec3 f = obj.transform().forward(), at = obj.transform().position();
                if (walk.interpolated) {
                    f = glm::normalize(Vec3(world[2]));
                    at = Vec3(world[3]);
                }
                const float yaw = glm::degrees(std::atan2(f.x, f.z));
                const Vec3 s = mr->size;
                renderer_.draw_blob_shadow(at, {1.6f * s.x, 4.8f * s.z}, yaw, 0.6f);
            }
        } else if (k == Kind::Polyline) {
            const auto* pl = static_cast<const PolylineRenderer*>(c);
            if (pl->points.size() < 2) continue;
            if (pl->material)
                renderer_.draw_polyline(pl->points, pl->width, material(pl->material.name, {1, 1, 1, 1}));
            else
                renderer_.draw_polyline(pl->points, pl->width, kDefaultRibbon);
            ++walk.info.ribbons;
        } else if (k == Kind::Spawn) {
            const auto* fx = static_cast<const SpawnEffect*>(c);
            const float period = fx->period > 0.05f ? fx->period : kSpawnEffectDuration;
            // One pulse per period; a period shorter than the look speeds the look up to fit.
            float t = std::fmod(std::max(walk.time, 0.0f), period);
            if (period < kSpawnEffectDuration) t *= kSpawnEffectDuration / period;
            // Queued once the camera is known: the sparks face it.
            walk.effects.push_back(
                {obj.transform().position(), t, fx->color, std::max(fx->radius, 0.1f) / 3.6f});
            ++walk.info.effects;
        } else if (k == Kind::Camera) {
            const auto* cam = static_cast<const Camera*>(c);
            if (!walk.camera || cam->depth > walk.camera->depth) walk.camera = cam;
        }
    }
    walk.kinds.resize(first);
    for (const auto& child : obj.children()) visit(*child, world, moves, walk);
    walk.interpolated = was_interpolated;
}

SceneRenderInfo SceneRenderer::render(const Engine& engine, float time) {
    Walk walk;
    walk.time = time;
    walk.engine = &engine;
    walk.moving_shadows = renderer_.look().moving_shadow_size > 0;
    walk_city_ = nullptr;
    ++frame_;
    if (const std::uint64_t changes = hidden_vertices_changes(); changes != hidden_changes_) {
        hidden_changes_ = changes;
        update_hidden_vertices();
    }
    batcher_->begin_frame();
    for (Scene* s : engine.loaded_scenes())
        for (const auto& root : s->roots()) visit(*root, Mat4(1.0f), false, walk);
    SceneRenderInfo& info = walk.info;
    if (const Camera* best = walk.camera) {
        CameraView v;
        v.position = best->transform().position();
        v.rotation = best->transform().rotation();
        v.fov_y_degrees = std::clamp(best->fov, 5.0f, 170.0f);
        v.near_clip = std::max(best->near_plane, 0.01f);
        v.far_clip = std::max(best->far_plane, v.near_clip + 1);
        for (size_t i = 0; i < v.layer_cull_distances.size() && i < best->cull_distances.size(); ++i)
            v.layer_cull_distances[i] = best->cull_distances[i];
        renderer_.environment().clear_color = best->clear_color;
        // Fog closes in before the far clip so distant buildings fade instead of popping.
        renderer_.environment().fog_end = best->fog ? std::min(450.0f, v.far_clip) : v.far_clip * 10;
        renderer_.environment().fog_start = best->fog ? std::min(80.0f, v.far_clip * 0.2f) : v.far_clip * 9;
        info.camera = v;
        info.has_camera = true;
    }
    renderer_.set_camera(info.camera);
    // The city drawn this frame brings its light; a look without it, or a scene without a city, drops it.
    const std::string walk_city_key = walk_city_ ? *walk_city_ : std::string();
    if (walk_city_key != city_key_ || renderer_.look() != applied_look_ || light_stale_ ||
        (renderer_.look().city_light && !renderer_.has_city_light() && !city_key_.empty() &&
         frame_ % 30 == 0)) {
        city_key_ = walk_city_key;
        applied_look_ = renderer_.look();
        light_stale_ = false;
        update_city_light();
    }
    {
        // Moving shadows are drawn round the road a little ahead of the camera, where the player's
        // truck is under a chase camera.
        Vec3 f = info.camera.forward();
        f.y = 0;
        const float len = glm::length(f);
        const Vec3 ahead = len > 1e-3f ? f / len * (renderer_.look().moving_shadow_span * 0.25f) : Vec3(0);
        renderer_.set_moving_shadow_focus(Vec3(info.camera.position.x, 0, info.camera.position.z) + ahead);
    }
    for (const Effect& fx : walk.effects) renderer_.draw_spawn_effect(fx.position, fx.t, fx.color, fx.scale);
    batcher_->submit(renderer_.look().moving_shadow_size > 0);
    // Renderers that were not drawn for a while are forgotten (destroyed objects leave no entry).
    if (frame_ % 256 == 0)
        for (Resolved& r : resolved_)
            if (r.seen_frame != 0 && frame_ - r.seen_frame > 256) r = Resolved{};
    renderer_.render_scene();
    return info;
}

}  // namespace rv
