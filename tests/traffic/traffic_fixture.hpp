#pragma once
// Small towns for the traffic tests, and the shipped city.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "city/city_description.hpp"

namespace rvtest {

// A town from its map rows: every level starts on the first road tile, going to a shop on a lot that
// every map here has in its north-west corner (tiles 1..2, gate on row 0).
inline rv::city::CityDescription town(const std::vector<std::string>& map) {
    nlohmann::json levels = nlohmann::json::array();
    for (int l = 1; l <= 9; ++l)
        levels.push_back({{"level", l}, {"tile", {1, 0}}, {"facing", "east"}, {"destination", "Shop"}});
    const nlohmann::json doc = {
        {"map", map},
        {"places",
         {{{"name", "Shop"}, {"kind", "shop"}, {"sign", "SHOP"}, {"tiles", {1, 1, 2, 2}}, {"gate", {1, 0}}}}},
        {"levels", levels}};
    std::vector<std::string> problems;
    auto d = rv::city::parse_city_description(doc.dump(), "town.json", &problems);
    EXPECT_TRUE(d.has_value()) << (problems.empty() ? "" : problems.front());
    return d ? *d : rv::city::CityDescription{};
}

inline const rv::city::CityDescription& shipped_city_description() {
    static const rv::city::CityDescription d = [] {
        std::vector<std::string> problems;
        auto c = rv::city::load_city_description(ROADVANE_SOURCE_ASSETS "/city/city.json", &problems);
        EXPECT_TRUE(c.has_value());
        return c ? *c : rv::city::CityDescription{};
    }();
    return d;
}

}  // namespace rvtest
