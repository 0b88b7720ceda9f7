/*
 * Builds the shipped city a single time and hands the same object to each caller. The types are
 * registered first, then the description is read, the scene is activated in a headless engine, and
 * the mesh is loaded or baked from that engine. Tests share the result, so a change one of them
 * makes is seen by those after it.
 */
#include "city_test_support.hpp"

#include "app/type_list.hpp"

#include <gtest/gtest.h>

#include "city/city_scene.hpp"
#include "engine/engine_types.hpp"
#include "engine/log.hpp"
#include "engine/navigation/nav_cache.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/reflect.hpp"
#include "engine/scene_loader.hpp"

namespace rvtest {

void register_city_test_types() {
    static bool done = false;
    if (done) return;
    done = true;
    // The whole game's list: the same registry (and the city key) the game runs with.
    rv::register_all_types();
}

BuiltCity& shipped_city() {
    // Allocated with new and not deleted, so the engine is not torn down among the static objects
    // at exit.
    static BuiltCity* city = [] {
        register_city_test_types();
        auto* c = new BuiltCity;
        std::vector<std::string> problems;
        auto d = rv::city::load_city_description(ROADVANE_SOURCE_ASSETS "/city/city.json", &problems);
        if (!d) {
            for (auto& p : problems) ADD_FAILURE() << p;
            // Returned half built: the mesh stays empty, which callers check before they touch the
            // engine.
            return c;
        }
        c->description = *d;
        rv::EngineOptions o;
        o.assets_dir = ROADVANE_SOURCE_ASSETS;
        o.headless = true;
        c->engine = std::make_unique<rv::Engine>(o);
        auto scene = rv::parse_scene_text(R"({"objects": [{"name": "City", "city": "city/city.json"}]})",
                                          "test.json", "CityTest", 2, &problems, ROADVANE_SOURCE_ASSETS);
        if (!scene || !c->engine->activate_scene(scene)) {
            for (auto& p : problems) ADD_FAILURE() << p;
            return c;
        }
        c->nav = rv::load_or_bake(rv::collect_nav_input(*c->engine), RV_CITY_NAV_CACHE);
        return c;
    }();
    return *city;
}

float path_length(const std::vector<rv::Vec3>& corners) {
    float total = 0;
    // No corners or a single one give a length of 0.
    for (size_t i = 1; i < corners.size(); ++i) total += glm::distance(corners[i - 1], corners[i]);
    return total;
}

}  // namespace rvtest
