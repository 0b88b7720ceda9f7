// The options file: any bytes give usable options, and what the game writes back reads back clean.
#include "services/options_store.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(options) {
    bool broken = false;
    rv::GameOptions o = rv::GameOptions::from_json(std::string(rv::fuzz::as_text(data, size)), "options.json", &broken);
    bool again_broken = true;
    rv::GameOptions again = rv::GameOptions::from_json(o.to_json(), "options.json", &again_broken);
    rv::fuzz::require(!again_broken, "written options read back");
    rv::fuzz::require(again.to_json() == rv::GameOptions::from_json(again.to_json(), "o", nullptr).to_json(),
                      "options are stable once written");
    return 0;
}
