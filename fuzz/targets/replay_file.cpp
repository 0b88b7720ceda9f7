// Replay files: any bytes are refused with a reason, or give a replay that writes back to text which
// reads back to the same text.
#include <string>

#include "replay/replay_file.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(replay_file) {
    std::string error;
    auto replay = rv::parse_replay(rv::fuzz::as_text(data, size), "run.rvr", &error);
    if (!replay) {
        rv::fuzz::require(!error.empty(), "a refused replay says why");
        return 0;
    }
    const std::string text = rv::replay_text(*replay);
    auto again = rv::parse_replay(text, "run.rvr", &error);
    rv::fuzz::require(again.has_value(), "a written replay reads back");
    rv::fuzz::require(rv::replay_text(*again) == text, "a replay is stable once written");
    return 0;
}
