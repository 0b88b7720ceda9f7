// The city description: any bytes are refused with lines naming the file, or give a city that the
// builder turns into scene objects without crashing.
#include <string>
#include <vector>

#include "city/city_builder.hpp"
#include "city/city_description.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(city) {
    std::vector<std::string> problems;
    auto city = rv::city::parse_city_description(std::string(rv::fuzz::as_text(data, size)), "city.json", &problems);
    if (!city) {
        rv::fuzz::require(!problems.empty(), "a refused city says why");
        for (auto& p : problems) rv::fuzz::require(p.rfind("city.json", 0) == 0, "every line names the file");
        return 0;
    }
    (void)rv::city::build_city_objects(*city);
    return 0;
}
