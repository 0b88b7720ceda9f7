#pragma once
// The "city" key of scene files: {"name": "City", "city": "city/city.json"} gives that object the
// generated city as its children. Registered once at start-up with the component types.
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "city/city_description.hpp"

namespace rv::city {

void register_city_scene_key();
// Built cities are kept for the rest of the run (a level restart loads its city again); this drops
// them, so the next load builds from the description (benchmarks).
void forget_built_cities();
// Whether cities built from now on carry their drawn meshes (the default). A process that never
// draws (a headless run) turns it off: most of a city's build is its drawn meshes, and they are
// most of its memory. The physics and the navigation are the same either way.
void set_city_drawn(bool drawn);

// Where built cities are kept between runs: `shipped_dir` holds what was baked with the game and is
// read first, `cache_dir` is the player's, read next and written when neither had the city. Empty
// paths (the default) build the city at every start. Safe to call while a loading thread reads.
struct CityCacheDirs {
    std::filesystem::path cache_dir;
    std::filesystem::path shipped_dir;
};
void set_city_cache(CityCacheDirs dirs);

// The description a "city" key names, read from the assets folder; problems as whole lines.
// `text`, when given, receives the file's contents.
std::optional<CityDescription> load_city_for_scene(const nlohmann::json& value,
                                                   const std::filesystem::path& assets_dir,
                                                   std::vector<std::string>& problems,
                                                   std::string* text = nullptr);

// Bumped when the builder makes different objects from the same description, so meshes published
// under the old names are never taken for the new ones.
inline constexpr int kCityBuilderVersion = 6;

}  // namespace rv::city
