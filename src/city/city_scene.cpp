#include "city/city_scene.hpp"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/atomic_file.hpp"
#include "city/city_builder.hpp"
#include "city/city_cache.hpp"
#include "city/city_meshes.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/material_table.hpp"
#include "engine/render/render_types.hpp"
#include "engine/scene_loader.hpp"

namespace rv::city {

std::optional<CityDescription> load_city_for_scene(const nlohmann::json& value,
                                                   const std::filesystem::path& assets_dir,
                                                   std::vector<std::string>& problems, std::string* text) {
    if (!value.is_string() || value.get<std::string>().empty()) {
        problems.push_back(
            "the \"city\" key takes the file name of a city description, such as \"city/city.json\"");
        return std::nullopt;
    }
    const std::string rel = value.get<std::string>();
    // A scene names files inside the assets folder only.
    if (rel.find("..") != std::string::npos || rel.front() == '/') {
        problems.push_back("\"" + rel + "\": a city description must be a path inside the assets folder");
        return std::nullopt;
    }
    const std::string path = (assets_dir / rel).string();
    std::string err;
    auto body = read_file(path, &err);
    if (!body) {
        problems.push_back(path + ": " + err);
        return std::nullopt;
    }
    if (text) *text = *body;
    return parse_city_description(*body, path, &problems);
}

namespace {

// The objects of the cities built in this run, by the hash of their description: the next level
// (or a restart) loads its city without building it again; its meshes are still published.
struct Built {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const nlohmann::json>> by_prefix;
};

Built& built() {
    static Built b;
    return b;
}

std::atomic<bool> g_drawn{true};

std::mutex g_cache_mutex;
CityCacheDirs g_cache;

CityCacheDirs cache_dirs() {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    return g_cache;
}

// The city from the files baked with the game, else from the player's cache; nullopt when neither
// holds it (a changed city, a first start without baked files) or what is there cannot be used.
std::optional<nlohmann::json> cached_city(const CityCacheDirs& dirs, const std::string& prefix) {
    for (const auto* dir : {&dirs.shipped_dir, &dirs.cache_dir}) {
        if (dir->empty()) continue;
        const auto file = city_cache_file(*dir, prefix);
        std::string why;
        if (auto children = load_city_cache(file, prefix, &why)) return children;
        if (!why.empty()) log_warning("city cache {}: {}; building the city", file.string(), why);
    }
    return std::nullopt;
}

// The drawn meshes of a built city as its "Meshes" object lists them, at their objects' places.
std::vector<LitMesh> drawn_meshes(const nlohmann::json& children) {
    std::vector<LitMesh> out;
    for (const auto& o : children) {
        if (o.value("name", "") != "Meshes" || !o.contains("children")) continue;
        for (const auto& cell : o["children"]) {
            Vec3 at(0);
            if (cell.contains("position")) at = {cell["position"][0], cell["position"][1], cell["position"][2]};
            for (const auto& c : cell.value("components", nlohmann::json::array()))
                if (c.value("type", "") == "MeshRenderer") {
                    const std::string name = c.value("mesh", "");
                    if (auto mesh = find_generated_mesh(name)) out.push_back({name, std::move(mesh), at});
                }
        }
    }
    return out;
}

// Bakes (or loads) the city's light once per run, on the thread that builds the city, when a run that
// draws has asked for it.
void light_city(const std::string& prefix, const nlohmann::json& children) {
    const CityLightBaking baking = city_light_baking();
    if (!baking.enabled || find_city_light(prefix)) return;
    CityLightInfo info;
    auto light = load_or_bake_city_light(prefix, drawn_meshes(children), Environment{}.sun_direction,
                                         baking.cache_dir, baking.settings, &info, baking.shipped_dir);
    log_info("city light: {} in {:.0f} ms", info.from_cache ? "loaded" : "baked", info.seconds * 1000);
    publish_city_light(prefix, std::move(light));
}

}  // namespace

void set_city_cache(CityCacheDirs dirs) {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache = std::move(dirs);
}

void set_city_drawn(bool drawn) {
    g_drawn.store(drawn);
}

void forget_built_cities() {
    std::lock_guard<std::mutex> lock(built().mutex);
    built().by_prefix.clear();
}

void register_city_scene_key() {
    register_object_expander("city", [](const nlohmann::json& value, const std::filesystem::path& assets_dir,
                                        nlohmann::json& children, std::vector<std::string>& problems) {
        std::string text;
        auto d = load_city_for_scene(value, assets_dir, problems, &text);
        if (!d) return;
        // The mesh names carry a hash of what they are made of: the same city loaded again finds its
        // meshes already uploaded, a changed one never meets the old ones.
        // A city built without its drawn meshes is another object list: it is kept under a name of
        // its own.
        const bool drawn = g_drawn.load();
        const std::string prefix =
            fmt::format("city:{:016x}:{}", std::hash<std::string>()(drawn ? text : text + "\n(not drawn)"),
                        kCityBuilderVersion);
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(built().mutex);
            if (auto it = built().by_prefix.find(prefix); it != built().by_prefix.end()) {
                children = *it->second;
                known = true;
            }
        }
        if (known) {
            if (drawn) light_city(prefix, children);
            return;
        }
        const CityCacheDirs dirs = cache_dirs();
        if (auto cached = cached_city(dirs, prefix)) {
            children = std::move(*cached);
        } else {
            CityObjects city = build_city_parts(*d);
            MaterialTable materials;
            materials.load(assets_dir / "materials.json");
            children = merge_city_meshes(city, prefix, [&](const std::string& name) {
                const MaterialSpec* m = materials.find(name);
                return m ? m->color : Color{1, 1, 1, 1};
            }, drawn);
            if (!dirs.cache_dir.empty()) {
                const auto file = city_cache_file(dirs.cache_dir, prefix);
                if (std::string why = save_city_cache(file, prefix, children); !why.empty())
                    log_warning("city cache {}: cannot write ({}); the city is built again at the next start",
                                file.string(), why);
            }
        }
        if (drawn) light_city(prefix, children);
        std::lock_guard<std::mutex> lock(built().mutex);
        built().by_prefix[prefix] = std::make_shared<const nlohmann::json>(children);
    });
}

}  // namespace rv::city
