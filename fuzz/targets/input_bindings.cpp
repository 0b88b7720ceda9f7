// The key-bindings file: any bytes are refused with a reason or give a mapping that writes and reads
// back to the same file.
#include <string>

#include "engine/input/input_mapping.hpp"
#include "fuzz_target.hpp"
#include "vehicle/game_actions.hpp"

RV_FUZZ_TARGET(input_bindings) {
    // The game's actions, so the file's names mean what they mean in the game.
    static const bool registered = (rv::actions::register_game_actions(), true);
    (void)registered;
    std::string error;
    auto mapping = rv::InputMapping::from_json(rv::fuzz::as_text(data, size), "input.json", &error);
    if (!mapping) {
        rv::fuzz::require(!error.empty(), "a refused file has a reason");
        return 0;
    }
    const std::string written = mapping->to_json();
    auto again = rv::InputMapping::from_json(written, "input.json", &error);
    rv::fuzz::require(again.has_value(), "written bindings read back");
    rv::fuzz::require(again->to_json() == written, "bindings are stable once written");
    return 0;
}
