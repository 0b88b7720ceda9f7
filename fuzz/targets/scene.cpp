// Scene files: any bytes are refused with at least one line naming the file, or give scene data.
#include <string>
#include <vector>

#include "engine/scene_loader.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(scene) {
    std::vector<std::string> problems;
    auto scene = rv::parse_scene_text(std::string(rv::fuzz::as_text(data, size)), "fuzz.json", "Fuzz", 1,
                                      &problems, ROADVANE_SOURCE_ASSETS);
    if (!scene) {
        rv::fuzz::require(!problems.empty(), "a refused scene says why");
        for (auto& p : problems) rv::fuzz::require(p.rfind("fuzz.json: ", 0) == 0, "every line names the file");
    }
    return 0;
}
