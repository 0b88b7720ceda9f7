#pragma once
// Merges the city's drawn shapes into a few generated meshes: every MeshRenderer of the generated
// objects becomes triangles of the mesh of its 64 m cell and layer, coloured by its material and tint,
// and every NavSurface becomes triangles of one walkable-surface mesh. Without this a city of twenty
// thousand small parts would cost the frame a walk over each of them; the colliders stay as they are.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/math.hpp"

namespace rv::city {

// The colour a material name gives (the game's material table).
using MaterialColors = std::function<Color(const std::string& material)>;

struct CityObjects;

// The City's children with their parts merged: publishes the meshes under names starting with
// `prefix` and adds the objects "Meshes" (one MeshRenderer per cell and layer), "Colliders" (the
// square boxes of each cell) and "Navigation". Consumes `city`. Without `drawn` (a run that never
// draws) the drawn shapes are left out: "Meshes" is empty, the colliders and the walkable surface
// are the same.
nlohmann::json merge_city_meshes(CityObjects& city, const std::string& prefix, const MaterialColors& colors,
                                 bool drawn = true);

inline constexpr float kMeshCell = 64;  // metres, the renderer's batching cell

}  // namespace rv::city
