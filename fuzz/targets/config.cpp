// The configuration override in the data directory: any bytes leave a configuration whose every
// value still passes its own check.
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "services/game_config.hpp"

RV_FUZZ_TARGET(config) {
    rv::GameConfig config;
    // The starting values must be well-formed themselves: a field the input does not replace is
    // still checked below with the value given here.
    config.mediation_app_key = "0123abcd";
    config.direct_placement_id = "123456789012345_123456789012345";
    config.menu_store_link = config.rate_us_store_link =
        "https://play.example.com/store/apps/details?id=com.roadvane.truckdelivery";
    // The problems are collected but not examined, since refusing an input is allowed; only the
    // resulting configuration counts.
    std::vector<std::string> problems;
    rv::apply_config_text(config, std::string(rv::fuzz::as_text(data, size)), "config.json", problems);
    // An empty result from a check means it found nothing wrong.
    rv::fuzz::require(rv::check_app_key(config.mediation_app_key).empty(), "the app key stays well-formed");
    rv::fuzz::require(rv::check_placement_id(config.direct_placement_id).empty(), "the placement stays well-formed");
    rv::fuzz::require(rv::check_store_link(config.menu_store_link).empty(), "the store link stays well-formed");
    const auto& s = config.ads_simulation;
    // NaN fails both comparisons, so it is caught as well.
    rv::fuzz::require(s.fill_rate >= 0 && s.fill_rate <= 1, "the fill rate stays in range");
    return 0;
}
