#pragma once
// The game's own city, built once per test binary through the scene loader as MainScene builds it,
// with its navigation mesh (baked once into a cache kept in the build folder).
#include <memory>
#include <string>
#include <vector>

#include "city/city_description.hpp"
#include "engine/engine.hpp"
#include "engine/navigation/nav_mesh.hpp"

namespace rvtest {

struct BuiltCity {
    rv::city::CityDescription description;
    std::unique_ptr<rv::Engine> engine;  // holds the scene "CityTest" with the City object
    rv::NavMesh nav;
};

// The shipped assets/city/city.json in a scene; built on first use.
BuiltCity& shipped_city();

void register_city_test_types();

// Path length along the corners.
float path_length(const std::vector<rv::Vec3>& corners);

}  // namespace rvtest
