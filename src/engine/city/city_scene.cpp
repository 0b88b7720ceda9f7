/*
 * Hooks the "city" key into the scene loader: the registered expander checks the key's value,
 * loads the description it names and replaces the object's children with the built city. Failures
 * travel as lines in the shared problems list and leave the children untouched.
 */
#include "engine/city/city_scene.hpp"

#include <nlohmann/json.hpp>

#include "engine/city/city_builder.hpp"
#include "engine/scene_loader.hpp"

namespace rv::city {

std::optional<CityDescription> load_city_for_scene(const nlohmann::json& value, const std::filesystem::path& assets_dir,
                                                   std::vector<std::string>& problems) {
    if (!value.is_string() || value.get<std::string>().empty()) {
        problems.push_back("the \"city\" key takes the file name of a city description, such as \"city/city.json\"");
        return std::nullopt;
    }
    // Known to be non-empty here, which front() below needs. Any ".." is refused, even inside a
    // name such as "a..b.json".
    const std::string rel = value.get<std::string>();
    // A scene names files inside the assets folder only.
    if (rel.find("..") != std::string::npos || rel.front() == '/') {
        problems.push_back("\"" + rel + "\": a city description must be a path inside the assets folder");
        return std::nullopt;
    }
    return load_city_description((assets_dir / rel).string(), &problems);
}

void register_city_scene_key() {
    register_object_expander("city", [](const nlohmann::json& value, const std::filesystem::path& assets_dir,
                                         nlohmann::json& children, std::vector<std::string>& problems) {
        auto d = load_city_for_scene(value, assets_dir, problems);
        // The reason is already in problems by now for a rejected value.
        if (!d) return;
        children = build_city_objects(*d);
    });
}

}  // namespace rv::city
