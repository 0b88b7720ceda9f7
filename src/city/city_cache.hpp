#pragma once
// A built city kept on disk: the objects the builder made (as the scene loader reads them) and the
// meshes it published, so a start that finds the file loads the city instead of laying and merging
// its forty thousand parts. Files are named by the key the city's meshes carry (a hash of the
// description and the builder's version): a changed city never meets an old file.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace rv::city {

// The file a city of this key is kept in, under `dir`.
std::filesystem::path city_cache_file(const std::filesystem::path& dir, const std::string& key);

// Writes the city's objects and every mesh they name (published under `key`). Empty, or what went
// wrong. Other cities' files in the folder are removed: it holds one city's worth.
std::string save_city_cache(const std::filesystem::path& file, const std::string& key, const nlohmann::json& children);

// Reads a file written by save_city_cache for this key and publishes its meshes; the objects, or
// nullopt with the reason in *why (a missing file leaves it empty).
std::optional<nlohmann::json> load_city_cache(const std::filesystem::path& file, const std::string& key,
                                              std::string* why);

}  // namespace rv::city
