#pragma once
// The "city" key of scene files: {"name": "City", "city": "city/city.json"} gives that object the
// generated city as its children. Registered once at start-up with the component types.
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "engine/city/city_description.hpp"

namespace rv::city {

void register_city_scene_key();

// The description a "city" key names, read from the assets folder; problems as whole lines.
std::optional<CityDescription> load_city_for_scene(const nlohmann::json& value, const std::filesystem::path& assets_dir,
                                                   std::vector<std::string>& problems);

}  // namespace rv::city
