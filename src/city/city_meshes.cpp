#include "city/city_meshes.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>

#include "city/city_builder.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/scene_renderer.hpp"

namespace rv::city {
using json = nlohmann::json;

namespace {

Vec3 read3(const json& j, Vec3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

Mat4 local_matrix(const json& o) {
    Mat4 m = glm::translate(Mat4(1.0f), read3(o.value("position", json()), Vec3(0)));
    if (o.contains("rotation")) {
        const Vec3 e = read3(o["rotation"], Vec3(0));
        // The scene loader's order: yaw about Y, then pitch about X, then roll about Z.
        const Quat q = glm::angleAxis(glm::radians(e.y), Vec3(0, 1, 0)) *
                       glm::angleAxis(glm::radians(e.x), Vec3(1, 0, 0)) *
                       glm::angleAxis(glm::radians(e.z), Vec3(0, 0, 1));
        m = m * glm::mat4_cast(q);
    }
    return m;
}

// The city has a few thousand trees: a lighter one than the street tree model, the same size and
// colours (a trunk and a low-poly crown, about 40 triangles).
std::unique_ptr<MeshData> city_tree(Vec3 scale) {
    auto m = std::make_unique<MeshData>();
    m->append(make_box({0.3f, 2.4f, 0.3f}, {0.42f, 0.30f, 0.20f, 1}),
              glm::translate(Mat4(1.0f), {0, 1.2f, 0}));
    m->append(make_sphere(1.5f, 3, 5, {0.26f, 0.52f, 0.24f, 1}), glm::translate(Mat4(1.0f), {0, 3.2f, 0}));
    m->transform(glm::scale(Mat4(1.0f), scale));
    return m;
}

// The builder lays the city out with east along +X, the map's columns running the way the file is
// read. Seen through the engine's cameras (right-handed, +X on the left of a viewer facing +Z) that
// would mirror the map, its signs and the side traffic keeps to; the merge turns the whole city
// through this mirror, so north stays +Z and east is -X.
const Mat4 kMirror = glm::scale(Mat4(1.0f), Vec3(-1, 1, 1));

// An object's own pose, mirrored: position across X, turns about Y and Z reversed.
void mirror(json& o) {
    if (o.contains("position") && o["position"].is_array() && o["position"].size() == 3)
        o["position"][0] = -o["position"][0].get<float>();
    if (o.contains("rotation") && o["rotation"].is_array() && o["rotation"].size() == 3) {
        o["rotation"][1] = -o["rotation"][1].get<float>();
        o["rotation"][2] = -o["rotation"][2].get<float>();
    }
}

// Faces that look straight down are never seen in a city standing on the ground (the bridge decks
// and piers are only seen from the banks): a sixth of every box.
void drop_undersides(MeshData& m) {
    if (m.normals.size() != m.positions.size()) return;
    std::vector<std::uint32_t> kept;
    kept.reserve(m.indices.size());
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const std::uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
        if (m.normals[a].y < -0.99f && m.normals[b].y < -0.99f && m.normals[c].y < -0.99f) continue;
        kept.insert(kept.end(), {a, b, c});
    }
    m.indices = std::move(kept);
}

class Merger {
  public:
    Merger(const std::vector<Parts>& parts, const MaterialColors& colors, bool drawn, std::string prefix)
        : parts_(&parts), colors_(colors), drawn_(drawn), prefix_(std::move(prefix)) {}

    // Returns whether the object is to be dropped: all it held were shapes and surfaces, now merged.
    // Objects that never held any (the bays, the starts) stay.
    bool visit(json& o, const Mat4& parent) {
        const Mat4 built = parent * local_matrix(o);
        const Mat4 world = kMirror * built;
        const int layer = o.value("layer", 0);
        bool lost = false;
        json kept = json::array(), shape;
        if (o.contains("_parts")) {
            const Parts& p = (*parts_)[o["_parts"].get<size_t>()];
            o.erase("_parts");
            for (const Box3& b : p.surfaces) walk(b, world, nav_);
            for (const Box3& b : p.walks) walk(b, world, walkways_);
            if (p.post) {
                // A post must be able to fall on its own, and has no collider at all.
                json post = p.solids.empty() ? json() : post_component(p.solids);
                if (drawn_ && post.is_null() && one_look(p.shapes) && p.shapes.size() > 2)
                    kept.push_back(merged_post(p.shapes));
                else if (drawn_)
                    shape = stand_post(p.shapes, world, layer, post, kept, o);
                if (!post.is_null()) kept.push_back(std::move(post));
            } else {
                if (drawn_)
                    for (const Shape& sh : p.shapes) draw(sh, world, layer);
                for (const Box3& b : p.solids)
                    if (!gather(b, world))
                        kept.push_back({{"type", "Collider"},
                                        {"shape", "Box"},
                                        {"size", {b.size.x, b.size.y, b.size.z}},
                                        {"center", {-b.center.x, b.center.y, b.center.z}}});
            }
            lost = true;
        }
        mirror(o);
        if (o.contains("components"))
            for (json& c : o["components"]) kept.push_back(std::move(c));
        if (kept.empty())
            o.erase("components");
        else
            o["components"] = std::move(kept);
        if (o.contains("children")) {
            json children = json::array();
            for (json& ch : o["children"])
                if (!visit(ch, built)) children.push_back(std::move(ch));
            if (children.empty())
                o.erase("children");
            else
                o["children"] = std::move(children);
        }
        if (!shape.is_null()) o["children"].push_back(std::move(shape));
        return lost && !o.contains("components") && !o.contains("children");
    }

    void finish(json& objects, const std::string& prefix) {
        // The standing posts, one mesh per cell and layer. They stay out of "Meshes", whose light is
        // baked once: a knocked post must take its shadow with it.
        json posts = {{"name", "Posts"}, {"children", json::array()}};
        for (auto& [key, mesh] : post_chunks_) {
            const auto& [cx, cz, layer] = key;
            publish_mesh(post_mesh_name(key), std::make_shared<GeneratedMesh>(generated(mesh)));
            json o = {{"name", fmt::format("P{}_{}_{}", cx, cz, layer)},
                      {"components", {{{"type", "MeshRenderer"}, {"mesh", post_mesh_name(key)}, {"material", "city"}}}}};
            const Vec3 at = origin(key);
            if (at != Vec3(0)) o["position"] = {at.x, at.y, at.z};
            if (layer) o["layer"] = layer;
            posts["children"].push_back(std::move(o));
        }
        if (!posts["children"].empty()) objects.push_back(std::move(posts));
        json meshes = {{"name", "Meshes"}, {"children", json::array()}};
        for (auto& [key, mesh] : chunks_) {
            const auto& [cx, cz, layer] = key;
            const std::string name = fmt::format("{}:{}_{}_{}", prefix, cx, cz, layer);
            publish_mesh(name, std::make_shared<GeneratedMesh>(generated(mesh)));
            const Vec3 at = origin(key);
            json o = {{"name", fmt::format("C{}_{}_{}", cx, cz, layer)},
                      {"components", {{{"type", "MeshRenderer"}, {"mesh", name}, {"material", "city"}}}}};
            if (at != Vec3(0)) o["position"] = {at.x, at.y, at.z};
            if (layer) o["layer"] = layer;
            meshes["children"].push_back(std::move(o));
        }
        objects.push_back(std::move(meshes));
        // The standing solids of a cell are one static triangle-mesh collider: eight corners and
        // twelve triangles per box, the boxes in order (so the boxes can be read back from it).
        json solids = {{"name", "Colliders"}, {"children", json::array()}};
        for (auto& [cell, boxes] : colliders_) {
            const Vec3 at = origin({cell.first, cell.second, 0});
            merge_touching(boxes);
            auto made = std::make_shared<GeneratedMesh>();
            static const std::uint32_t kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (const Box& b : boxes) {
                const auto base = static_cast<std::uint32_t>(made->positions.size());
                for (int k = 0; k < 8; ++k)
                    made->positions.push_back(
                        Vec3(k & 1 ? b.hi.x : b.lo.x, k & 2 ? b.hi.y : b.lo.y, k & 4 ? b.hi.z : b.lo.z) - at);
                for (auto& f : kFaces)
                    for (std::uint32_t t : {f[0], f[1], f[2], f[0], f[2], f[3]})
                        made->indices.push_back(base + t);
            }
            const std::string name = fmt::format("{}:solid:{}_{}", prefix, cell.first, cell.second);
            publish_mesh(name, std::move(made));
            json o = {{"name", fmt::format("C{}_{}", cell.first, cell.second)},
                      {"components", {{{"type", "Collider"}, {"shape", "Mesh"}, {"mesh", name}}}}};
            if (at != Vec3(0)) o["position"] = {at.x, at.y, at.z};
            solids["children"].push_back(std::move(o));
        }
        objects.push_back(std::move(solids));
        const std::string nav_name = prefix + ":nav";
        nav_.positions.shrink_to_fit();
        nav_.indices.shrink_to_fit();
        publish_mesh(nav_name, std::make_shared<GeneratedMesh>(std::move(nav_)));
        objects.push_back(
            {{"name", "Navigation"}, {"components", {{{"type", "NavSurface"}, {"mesh", nav_name}}}}});
        if (!walkways_.indices.empty()) {
            const std::string walk_name = prefix + ":walkways";
            publish_mesh(walk_name, std::make_shared<GeneratedMesh>(std::move(walkways_)));
            objects.push_back(
                {{"name", "Walkways"}, {"components", {{{"type", "NavWalkway"}, {"mesh", walk_name}}}}});
        }
    }

  private:
    using Key = std::tuple<int, int, int>;  // cell x, cell z, layer; kWide cells hold what is too big for one
    static constexpr int kWide = 1 << 20;

    static Vec3 origin(const Key& k) {
        if (std::get<0>(k) == kWide) return Vec3(0);
        return {(float(std::get<0>(k)) + 0.5f) * kMeshCell, 0, (float(std::get<1>(k)) + 0.5f) * kMeshCell};
    }

    // Copied at their size: the chunks grew by doubling, and the published meshes stay for the whole
    // run (a later load of the same city draws them again). Empties the chunk.
    // Cut to size one array at a time (the chunks grew by doubling), so the merge never holds a
    // second copy of the whole city.
    static GeneratedMesh generated(MeshData& mesh) {
        GeneratedMesh made;
        auto take = [](auto& from, auto& to) {
            from.shrink_to_fit();
            to = std::move(from);
        };
        take(mesh.positions, made.positions);
        take(mesh.normals, made.normals);
        take(mesh.colors, made.colors);
        take(mesh.uvs, made.uvs);
        take(mesh.layers, made.layers);
        take(mesh.indices, made.indices);
        mesh = MeshData{};
        return made;
    }

    std::string post_mesh_name(const Key& key) const {
        return fmt::format("{}:posts:{}_{}_{}", prefix_, std::get<0>(key), std::get<1>(key), std::get<2>(key));
    }

    // Hundreds of posts stand in a city, each of a few shapes: drawn one by one they would cost every
    // frame a walk over a thousand renderers. A standing post is drawn as a run of its cell's mesh of
    // posts instead, and its own shapes wait on an inactive child "Shape", which the KnockablePost
    // wakes when it hides that run as it falls. Shapes of another look than the plain lit one stay
    // on the post itself and are always drawn by it.
    json stand_post(const std::vector<Shape>& shapes, const Mat4& world, int layer, json& post, json& kept,
                    const json& o) {
        json own = json::array();
        for (const Shape& sh : shapes) {
            if (post.is_null() || sh.material != "default")
                kept.push_back(post_shape(sh, -1));
            else
                own.push_back(post_shape(sh, -1));
        }
        if (own.empty()) return nullptr;
        const Vec3 foot = Vec3(world * Vec4(0, 0, 0, 1));
        const Key key{int(std::floor(foot.x / kMeshCell)), int(std::floor(foot.z / kMeshCell)), layer};
        MeshData& chunk = post_chunks_[key];
        const auto first = static_cast<std::uint32_t>(chunk.positions.size());
        for (const Shape& sh : shapes)
            if (sh.material == "default") put(chunk, key, sh, world);
        post["standing_mesh"] = post_mesh_name(key);
        post["standing_first"] = first;
        post["standing_count"] = static_cast<std::uint32_t>(chunk.positions.size()) - first;
        json shape = {{"name", "Shape"}, {"active", false}, {"components", std::move(own)}};
        if (o.contains("layer")) shape["layer"] = o["layer"];
        return shape;
    }

    static bool one_look(const std::vector<Shape>& shapes) {
        for (const Shape& sh : shapes)
            if (sh.material != shapes.front().material || !(sh.color == shapes.front().color)) return false;
        return !shapes.empty();
    }

    // The many plates of one look that fall together (a sign's letters) as one mesh in the object's
    // own frame, mirrored as the object is: one draw instead of one per plate.
    json merged_post(const std::vector<Shape>& shapes) {
        MeshData m;
        for (const Shape& sh : shapes) {
            auto made = build_named_mesh(sh.mesh, sh.size);
            if (!made) made = build_named_mesh("box", sh.size);
            // The plates are symmetric about their own centre: mirroring moves them, it never turns them.
            m.append(*made, glm::translate(Mat4(1.0f), Vec3(-sh.offset.x, sh.offset.y, sh.offset.z)));
        }
        auto mesh = std::make_shared<GeneratedMesh>();
        mesh->positions = std::move(m.positions);
        mesh->normals = std::move(m.normals);
        mesh->uvs = std::move(m.uvs);
        mesh->indices = std::move(m.indices);
        const std::string name = fmt::format("{}:post:{}", prefix_, posts_++);
        publish_mesh(name, std::move(mesh));
        json c = {{"type", "MeshRenderer"}, {"mesh", name}, {"material", shapes.front().material}};
        if (!(shapes.front().color == Color{1, 1, 1, 1})) c["color"] = {shapes.front().color.r, shapes.front().color.g,
                                                                      shapes.front().color.b, shapes.front().color.a};
        return c;
    }

    struct Made {
        MeshData mesh;
        BoundingSphere bounds;
        Vec3 lo{0};  // the lowest corner of its bounds, in its own frame
    };

    const Made& made_shape(const Shape& sh) {
        // Many parts share a shape (kerbs, lamps, trees): each is built once.
        auto [it, fresh] = shapes_.try_emplace(std::make_tuple(sh.mesh, sh.size.x, sh.size.y, sh.size.z));
        if (fresh) {
            auto made = sh.mesh == "tree" ? city_tree(sh.size) : build_named_mesh(sh.mesh, sh.size);
            if (!made) made = build_named_mesh("box", sh.size);
            made->uvs.clear();  // the city's uvs are laid in world space, below
            drop_undersides(*made);
            if (made->colors.empty()) made->colors.assign(made->positions.size(), Color{1, 1, 1, 1});
            it->second.mesh = std::move(*made);
            it->second.bounds = it->second.mesh.bounds();
            it->second.lo = Vec3(1e30f);
            for (const Vec3& p : it->second.mesh.positions) it->second.lo = glm::min(it->second.lo, p);
        }
        return it->second;
    }

    void draw(const Shape& sh, const Mat4& world, int layer) {
        const BoundingSphere& b = made_shape(sh).bounds;
        const Vec3 centre = Vec3(world * glm::translate(Mat4(1.0f), sh.offset) * Vec4(b.center, 1));
        Key key{kWide, kWide, layer};
        if (b.radius < kMeshCell * 0.6f)
            key = {int(std::floor(centre.x / kMeshCell)), int(std::floor(centre.z / kMeshCell)), layer};
        put(chunks_[key], key, sh, world);
    }

    void put(MeshData& chunk, const Key& key, const Shape& sh, const Mat4& world) {
        const Made& made = made_shape(sh);
        const Color base = colors_(sh.material);
        const Color look{base.r * sh.color.r, base.g * sh.color.g, base.b * sh.color.b, 1};
        const Mat4 model = world * glm::translate(Mat4(1.0f), sh.offset);
        const size_t first = chunk.colors.size();
        chunk.append(made.mesh, glm::translate(Mat4(1.0f), -origin(key)) * model);
        chunk.colors.resize(chunk.positions.size(), Color{1, 1, 1, 1});
        for (size_t i = first; i < chunk.colors.size(); ++i) {
            Color& v = chunk.colors[i];
            v = {v.r * look.r, v.g * look.g, v.b * look.b, 1};
        }
        lay_surface(chunk, first, made, sh, origin(key));
    }

    // Each new vertex's surface-detail layer and uvs in metres: from above in world space for what
    // faces up or down, along the face for other walls, so a texture runs on across the parts of a
    // kerb or a road; a building's walls (a shape that names its kind) from its own corner and foot,
    // so its windows and doors sit square on each face.
    template <typename Made>
    static void lay_surface(MeshData& chunk, size_t first, const Made& shape, const Shape& sh, Vec3 at) {
        const MeshData& made = shape.mesh;
        const SurfaceLayer own = surface_of(sh);
        const bool own_frame = sh.surface != SurfaceLayer::Count && made.normals.size() == made.positions.size();
        chunk.layers.resize(chunk.positions.size(), 0.0f);
        chunk.uvs.resize(chunk.positions.size(), Vec2(0));
        for (size_t i = first; i < chunk.positions.size(); ++i) {
            const size_t k = i - first;
            SurfaceLayer layer = own;
            if (!made.layers.empty() && made.layers[k] == float(SurfaceLayer::GroundPlaceholder))
                layer = own == SurfaceLayer::Plaster ? SurfaceLayer::Shopfront : own;
            else if (!made.layers.empty() && made.layers[k] != float(SurfaceLayer::WallPlaceholder))
                layer = SurfaceLayer(int(made.layers[k]));
            const Vec3 n = chunk.normals.empty() ? Vec3(0, 1, 0) : chunk.normals[i];
            const Vec3 p = chunk.positions[i] + at;
            const bool up = std::abs(n.y) > 0.5f;
            if (layer == SurfaceLayer::Pavement && !up) layer = SurfaceLayer::Kerb;
            const Vec2 scale = surface_layer_scale(layer);
            Vec2 uv = up ? Vec2(p.x, p.z) : std::abs(n.x) > std::abs(n.z) ? Vec2(p.z, p.y) : Vec2(p.x, p.y);
            if (own_frame && !up) {
                const Vec3 q = made.positions[k] - shape.lo, m = made.normals[k];
                uv = std::abs(m.x) > std::abs(m.z) ? Vec2(q.z, q.y) : Vec2(q.x, q.y);
            }
            chunk.uvs[i] = uv / scale;
            chunk.layers[i] = float(layer);
        }
    }

    static SurfaceLayer surface_of(const Shape& sh) {
        if (sh.surface != SurfaceLayer::Count) return sh.surface;
        static const std::map<std::string, SurfaceLayer> kByMaterial = {
            {"asphalt", SurfaceLayer::Asphalt},   {"pavement", SurfaceLayer::Pavement},
            {"road_marking", SurfaceLayer::Marking}, {"grass", SurfaceLayer::Grass},
            {"lawn", SurfaceLayer::Grass},        {"field", SurfaceLayer::Field},
            {"water", SurfaceLayer::Water},       {"concrete", SurfaceLayer::Concrete},
            {"gravel", SurfaceLayer::Gravel},     {"wall", SurfaceLayer::Panels},
            {"roof", SurfaceLayer::RoofFlat},     {"glass", SurfaceLayer::Windows},
            {"fence", SurfaceLayer::Planks},      {"wood", SurfaceLayer::Planks}};
        auto it = kByMaterial.find(sh.material);
        return it == kByMaterial.end() ? SurfaceLayer::Plain : it->second;
    }

    // A solid box standing square to the world (turned by a multiple of 90 degrees about the
    // vertical, as most of the city is) moves to the collider object of its cell; others stay put.
    bool gather(const Box3& box, const Mat4& world) {
        const glm::mat3 r(world);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const float v = std::abs(r[i][j]);
                if (v > 1e-4f && std::abs(v - 1) > 1e-4f) return false;
            }
        if (std::abs(r[1][1] - 1) > 1e-4f) return false;  // upright
        const Vec3 size = box.size, center = box.center;
        const Vec3 at = Vec3(world * Vec4(center, 1));
        Vec3 extent{0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) extent[j] += std::abs(r[i][j]) * size[i];
        const std::pair<int, int> cell{int(std::floor(at.x / kMeshCell)), int(std::floor(at.z / kMeshCell))};
        colliders_[cell].push_back({at - extent * 0.5f, at + extent * 0.5f});
        return true;
    }

    struct Box {
        Vec3 lo, hi;
    };

    // Boxes that share a face exactly (a pavement's corner, strip and corner, tile after tile) become
    // one: the same solid with a fraction of the colliders.
    static void merge_touching(std::vector<Box>& boxes) {
        auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j) {
                    Box& a = boxes[i];
                    const Box& b = boxes[j];
                    if (!near(a.lo.y, b.lo.y) || !near(a.hi.y, b.hi.y)) continue;
                    const bool same_z = near(a.lo.z, b.lo.z) && near(a.hi.z, b.hi.z);
                    const bool same_x = near(a.lo.x, b.lo.x) && near(a.hi.x, b.hi.x);
                    const bool along_x = same_z && (near(a.hi.x, b.lo.x) || near(b.hi.x, a.lo.x));
                    const bool along_z = same_x && (near(a.hi.z, b.lo.z) || near(b.hi.z, a.lo.z));
                    if (!along_x && !along_z) continue;
                    a.lo = glm::min(a.lo, b.lo);
                    a.hi = glm::max(a.hi, b.hi);
                    boxes.erase(boxes.begin() + long(j));
                    merged = true;
                    --j;
                }
        }
    }

    void walk(const Box3& box, const Mat4& world, GeneratedMesh& into) {
        const Vec3 size = box.size, center = box.center;
        const Vec3 h = glm::abs(size) * 0.5f;
        const auto base = static_cast<std::uint32_t>(into.positions.size());
        // The top face, wound so that it faces up (as the engine's box surfaces are) also through the
        // mirror: corners a-b-d-e become a-e-d-b.
        Vec3 corners[] = {Vec3(-h.x, h.y, -h.z), Vec3(-h.x, h.y, h.z), Vec3(h.x, h.y, h.z),
                          Vec3(h.x, h.y, -h.z)};
        if (glm::determinant(glm::mat3(world)) < 0) std::swap(corners[1], corners[3]);
        for (Vec3 corner : corners) into.positions.push_back(Vec3(world * Vec4(center + corner, 1)));
        into.indices.insert(into.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    const std::vector<Parts>* parts_;
    const MaterialColors& colors_;
    bool drawn_;
    std::string prefix_;
    int posts_ = 0;  // merged posts published so far
    std::map<std::tuple<std::string, float, float, float>, Made> shapes_;
    std::map<Key, MeshData> chunks_, post_chunks_;
    std::map<std::pair<int, int>, std::vector<Box>> colliders_;
    GeneratedMesh nav_;
    GeneratedMesh walkways_;  // pavements and crossings, for the people's own navigation mesh
};

}  // namespace

json merge_city_meshes(CityObjects& city, const std::string& prefix, const MaterialColors& colors, bool drawn) {
    Merger m(city.parts, colors, drawn, prefix);
    json kept = json::array();
    for (json& o : city.objects)
        if (!m.visit(o, Mat4(1.0f))) kept.push_back(std::move(o));
    m.finish(kept, prefix);
    return kept;
}

}  // namespace rv::city
