/*
 * Flattens a tree of scene-object JSON into a few merged objects: drawn shapes per ground cell and
 * layer, square-standing boxes per ground cell, and a single navigation mesh. merge_city_meshes
 * sends each top-level object through Merger::visit, which strips what it can merge into the
 * shared accumulators and says whether the object is left empty. Merger::finish then publishes the
 * meshes under names built from the prefix and appends the objects that refer to them. Visiting
 * has to be complete before finish, which moves the accumulated data out.
 */
#include "engine/city/city_meshes.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>

#include "engine/mesh_library.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/scene_renderer.hpp"

namespace rv::city {
using json = nlohmann::json;

namespace {

// Callers pass a null json for an absent key, so absence and a wrong element count both end in the
// fallback. Three elements that are not numbers make get throw instead.
Vec3 read3(const json& j, Vec3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

// Only position and rotation enter the matrix, so every product of these is rigid. draw relies on
// that when it uses a shape's local radius in world space, and gather when it expects axis entries
// of 0 or 1.
Mat4 local_matrix(const json& o) {
    Mat4 m = glm::translate(Mat4(1.0f), read3(o.value("position", json()), Vec3(0)));
    if (o.contains("rotation")) {
        const Vec3 e = read3(o["rotation"], Vec3(0));
        // The scene loader's order: yaw about Y, then pitch about X, then roll about Z.
        const Quat q = glm::angleAxis(glm::radians(e.y), Vec3(0, 1, 0)) * glm::angleAxis(glm::radians(e.x), Vec3(1, 0, 0)) *
                       glm::angleAxis(glm::radians(e.z), Vec3(0, 0, 1));
        m = m * glm::mat4_cast(q);
    }
    return m;
}

// Holds the accumulators for one run: any number of visit calls, then a single finish. It keeps a
// reference to the colour lookup, which must outlive it.
class Merger {
public:
    Merger(const MaterialColors& colors) : colors_(colors) {}

    // Returns whether the object is to be dropped: all it held were shapes and surfaces, now merged.
    // Objects that never held any (the bays, the starts) stay.
    bool visit(json& o, const Mat4& parent) {
        const Mat4 world = parent * local_matrix(o);
        // The layer comes from the object alone; a child without the key counts as 0 whatever its
        // parent has.
        const int layer = o.value("layer", 0);
        bool lost = false;
        if (o.contains("components")) {
            json kept = json::array();
            for (json& c : o["components"]) {
                const std::string type = c.value("type", "");
                if (type == "MeshRenderer") {
                    draw(c, world, layer);
                    lost = true;
                } else if (type == "NavSurface") {
                    walk(c, world);
                    // gather is part of the next condition because it both tests and stores: a
                    // collider it refuses falls through to the last branch and stays on its
                    // object.
                    lost = true;
                } else if (type == "Collider" && gather(c, world)) {
                    lost = true;
                } else {
                    kept.push_back(std::move(c));
                }
            }
            // An emptied list is erased rather than left as [], since the return below tests for
            // the key's absence.
            if (kept.empty()) o.erase("components");
            else o["components"] = std::move(kept);
        }
        if (o.contains("children")) {
            json kept = json::array();
            for (json& ch : o["children"])
                if (!visit(ch, world)) kept.push_back(std::move(ch));
            if (kept.empty()) o.erase("children");
            else o["children"] = std::move(kept);
        }
        // Merged children do not set lost, so a plain group whose children all went stays as an
        // empty object.
        return lost && !o.contains("components") && !o.contains("children");
    }

    void finish(json& objects, const std::string& prefix) {
        json meshes = {{"name", "Meshes"}, {"children", json::array()}};
        for (auto& [key, mesh] : chunks_) {
            const auto& [cx, cz, layer] = key;
            // With prefix "city", cell 2, -1 and layer 0 this gives "city:2_-1_0". The renderer
            // object finds its mesh by this name alone, so the prefix must differ between merged
            // sets that exist together.
            const std::string name = fmt::format("{}:{}_{}_{}", prefix, cx, cz, layer);
            auto made = std::make_shared<GeneratedMesh>();
            made->positions = std::move(mesh.positions);
            made->normals = std::move(mesh.normals);
            made->colors = std::move(mesh.colors);
            made->indices = std::move(mesh.indices);
            publish_mesh(name, std::move(made));
            // draw subtracted this same origin from the vertices, so placing the object here puts
            // them back where they were.
            const Vec3 at = origin(key);
            // The source materials' colours are already in the vertices, so every chunk can share
            // one material.
            json o = {{"name", fmt::format("C{}_{}_{}", cx, cz, layer)},
                      {"components", {{{"type", "MeshRenderer"}, {"mesh", name}, {"material", "default"}}}}};
            if (at != Vec3(0)) o["position"] = {at.x, at.y, at.z};
            if (layer) o["layer"] = layer;
            meshes["children"].push_back(std::move(o));
        }
        objects.push_back(std::move(meshes));
        json solids = {{"name", "Colliders"}, {"children", json::array()}};
        for (auto& [cell, boxes] : colliders_) {
            const Vec3 at = origin({cell.first, cell.second, 0});
            // Boxes are joined within a cell only; two that touch across a cell border stay
            // separate.
            merge_touching(boxes);
            json list = json::array();
            for (const Box& b : boxes) {
                const Vec3 size = b.hi - b.lo, center = (b.lo + b.hi) * 0.5f - at;
                list.push_back({{"type", "Collider"}, {"shape", "Box"}, {"size", {size.x, size.y, size.z}},
                                {"center", {center.x, center.y, center.z}}});
            }
            json o = {{"name", fmt::format("C{}_{}", cell.first, cell.second)}, {"components", std::move(list)}};
            if (at != Vec3(0)) o["position"] = {at.x, at.y, at.z};
            solids["children"].push_back(std::move(o));
        }
        objects.push_back(std::move(solids));
        const std::string nav_name = prefix + ":nav";
        // Navigation vertices are stored in world space, so the object below gets no position.
        publish_mesh(nav_name, std::make_shared<GeneratedMesh>(std::move(nav_)));
        objects.push_back({{"name", "Navigation"}, {"components", {{{"type", "NavSurface"}, {"mesh", nav_name}}}}});
    }

private:
    using Key = std::tuple<int, int, int>;  // cell x, cell z, layer; kWide cells hold what is too big for one
    // Lies far outside the real cell indices; a real cell with this x would be given a zero
    // origin.
    static constexpr int kWide = 1 << 20;

    // The middle of the cell at ground height: cell 0 gives half of kMeshCell, cell -1 minus half.
    // Keeping vertices relative to it keeps their numbers small.
    static Vec3 origin(const Key& k) {
        if (std::get<0>(k) == kWide) return Vec3(0);
        return {(float(std::get<0>(k)) + 0.5f) * kMeshCell, 0, (float(std::get<1>(k)) + 0.5f) * kMeshCell};
    }

    void draw(const json& c, const Mat4& world, int layer) {
        const std::string mesh = c.value("mesh", "box");
        const Vec3 size = read3(c.value("size", json()), Vec3(1));
        auto shape = build_named_mesh(mesh, size);
        // A name that yields no mesh is drawn as a box of the same size.
        if (!shape) shape = build_named_mesh("box", size);
        Color tint{1, 1, 1, 1};
        if (c.contains("color") && c["color"].is_array() && c["color"].size() >= 3)
            tint = {c["color"][0].get<float>(), c["color"][1].get<float>(), c["color"][2].get<float>(),
                    c["color"].size() > 3 ? c["color"][3].get<float>() : 1.0f};
        const Color base = colors_(c.value("material", "default"));
        const Color look{base.r * tint.r, base.g * tint.g, base.b * tint.b, 1};
        // White is neutral in the multiplication below, so a mesh without vertex colours takes
        // exactly the look, while one with its own keeps their differences.
        if (shape->colors.empty()) shape->colors.assign(shape->positions.size(), Color{1, 1, 1, 1});
        for (Color& v : shape->colors) v = {v.r * look.r, v.g * look.g, v.b * look.b, 1};
        const Mat4 model = world * glm::translate(Mat4(1.0f), read3(c.value("offset", json()), Vec3(0)));
        const BoundingSphere b = shape->bounds();
        const Vec3 centre = Vec3(model * Vec4(b.center, 1));
        Key key{kWide, kWide, layer};
        // A shape goes whole into the cell holding its centre and may stick out over the border.
        // One with a radius of 0.6 cells or more goes to its layer's wide chunk instead, so it
        // does not stretch a cell's bounds.
        if (b.radius < kMeshCell * 0.6f)
            key = {int(std::floor(centre.x / kMeshCell)), int(std::floor(centre.z / kMeshCell)), layer};
        chunks_[key].append(*shape, glm::translate(Mat4(1.0f), -origin(key)) * model);
    }

    // A solid box standing square to the world (turned by a multiple of 90 degrees about the
    // vertical, as most of the city is) moves to the collider object of its cell; others stay put.
    bool gather(const json& c, const Mat4& world) {
        if (c.value("is_trigger", false) || c.value("shape", "Box") != "Box") return false;
        // Column i is the world direction of the box's local axis i. Each entry must be 0 or 1 in
        // size, or the box could not be stored as a low and a high corner.
        const glm::mat3 r(world);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const float v = std::abs(r[i][j]);
                if (v > 1e-4f && std::abs(v - 1) > 1e-4f) return false;
            }
        if (std::abs(r[1][1] - 1) > 1e-4f) return false;  // upright
        const Vec3 size = read3(c.value("size", json()), Vec3(1)), center = read3(c.value("center", json()), Vec3(0));
        const Vec3 at = Vec3(world * Vec4(center, 1));
        Vec3 extent{0};
        // Swaps the sides as the turn does: a 4 x 1 x 2 box turned 90 degrees gets the extent 2 x
        // 1 x 4.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) extent[j] += std::abs(r[i][j]) * size[i];
        // floor, not a cast, so that -0.5 falls in cell -1 and not in cell 0 with +0.5.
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
        // Passes repeat until one changes nothing, because a grown box may now match one it was
        // compared with before. Four tiles in a 2 x 2 square first become two rows; the second
        // pass joins the rows.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j) {
                    Box& a = boxes[i];
                    const Box& b = boxes[j];
                    if (!near(a.lo.y, b.lo.y) || !near(a.hi.y, b.hi.y)) continue;
                    const bool same_z = near(a.lo.z, b.lo.z) && near(a.hi.z, b.hi.z);
                    const bool same_x = near(a.lo.x, b.lo.x) && near(a.hi.x, b.hi.x);
                    // Besides meeting at a face, the boxes must agree in height and in the other
                    // ground axis, so the union is exactly a box and covers no new space.
                    const bool along_x = same_z && (near(a.hi.x, b.lo.x) || near(b.hi.x, a.lo.x));
                    const bool along_z = same_x && (near(a.hi.z, b.lo.z) || near(b.hi.z, a.lo.z));
                    if (!along_x && !along_z) continue;
                    a.lo = glm::min(a.lo, b.lo);
                    a.hi = glm::max(a.hi, b.hi);
                    // b refers into the vector and is invalid after this, so a takes its corners
                    // first; a stays valid because i < j.
                    boxes.erase(boxes.begin() + long(j));
                    merged = true;
                    // The next box has moved into slot j; stepping back keeps the loop from
                    // skipping it.
                    --j;
                }
        }
    }

    void walk(const json& c, const Mat4& world) {
        const Vec3 size = read3(c.value("size", json()), Vec3(10, 0.2f, 10)), center = read3(c.value("center", json()), Vec3(0));
        // abs keeps the corner order, and so the winding, the same for a negative size.
        const Vec3 h = glm::abs(size) * 0.5f;
        // Taken before the corners are added: the second surface starts at 4 and its triangles are
        // 4 5 6 and 4 6 7.
        const auto base = static_cast<std::uint32_t>(nav_.positions.size());
        // The top face, wound so that it faces up (as the engine's box surfaces are).
        for (Vec3 corner : {Vec3(-h.x, h.y, -h.z), Vec3(-h.x, h.y, h.z), Vec3(h.x, h.y, h.z), Vec3(h.x, h.y, -h.z)})
            nav_.positions.push_back(Vec3(world * Vec4(center + corner, 1)));
        nav_.indices.insert(nav_.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    const MaterialColors& colors_;
    std::map<Key, MeshData> chunks_;
    std::map<std::pair<int, int>, std::vector<Box>> colliders_;
    GeneratedMesh nav_;
};

}  // namespace

void merge_city_meshes(json& objects, const std::string& prefix, const MaterialColors& colors) {
    Merger m(colors);
    json kept = json::array();
    // The identity parent makes "world" the space in which the objects array itself stands; the
    // merged objects join that same array, so their positions agree.
    for (json& o : objects)
        if (!m.visit(o, Mat4(1.0f))) kept.push_back(std::move(o));
    // Must come before finish, which appends to this array; the other way round its objects would
    // be overwritten.
    objects = std::move(kept);
    m.finish(objects, prefix);
}

}  // namespace rv::city
