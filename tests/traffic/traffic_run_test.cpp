// Which traffic a run drives in: what a replay file says, what a recording keeps, the run's own
// setting over the player's option.
#include "traffic/traffic_run.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "replay/replay_file.hpp"

namespace rvtest {
namespace {

using rv::traffic::TrafficRun;

TEST(TrafficRun, AReplayFileSaysItsTrafficAndAFileWithoutOnePlaysInAnEmptyCity) {
    struct Case {
        const char* name;
        std::vector<rv::ReplaySeed> seeds;
        std::string density;
        std::uint64_t seed;
    };
    // A seed named "traffic-" plus a known density gives both values: {"traffic-normal", 7}
    // becomes "normal" and 7. A seed of 0 is kept as it is. With an unknown density the whole
    // entry is passed over, so "traffic-gridlock" yields "off" and seed 1, not 3.
    const Case cases[] = {
        {"an older file", {{"ads", 1}}, "off", 1},
        {"normal traffic", {{"ads", 1}, {"traffic-normal", 7}}, "normal", 7},
        {"light traffic", {{"traffic-light", 0}}, "light", 0},
        {"a density this build does not know", {{"traffic-gridlock", 3}}, "off", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rv::Replay r;
        r.seeds = c.seeds;
        const TrafficRun t = rv::traffic::traffic_of_replay(r);
        // An unset density would leave the choice to the player's option, so a replay must say
        // "off" outright. The fallback text matches no expected density and makes an unset one
        // fail.
        EXPECT_EQ(t.density.value_or("(the option)"), c.density);
        EXPECT_EQ(t.seed, c.seed);
    }
}

TEST(TrafficRun, ARecordingKeepsTheRunsTrafficOnceAndNothingForAnEmptyCity) {
    rv::Engine e(rv::EngineOptions{});
    rv::Replay rec;
    rv::traffic::record_traffic(e, rec);
    EXPECT_TRUE(rec.seeds.empty());  // a bare run is off
    rv::traffic::traffic_run(e) = {"light", 42};
    rv::traffic::record_traffic(e, rec);
    // The second call must not add a second entry; the size check below depends on it.
    rv::traffic::record_traffic(e, rec);
    ASSERT_EQ(rec.seeds.size(), 1u);
    EXPECT_EQ(rec.seeds[0].name, "traffic-light");
    EXPECT_EQ(rec.seeds[0].value, 42u);
    // The replay of it drives in the same traffic.
    const TrafficRun back = rv::traffic::traffic_of_replay(rec);
    EXPECT_EQ(back.density, std::optional<std::string>("light"));
    EXPECT_EQ(back.seed, 42u);
}

TEST(TrafficRun, WithoutTheOptionsTheStreetsStayEmpty) {
    rv::Engine e(rv::EngineOptions{});
    // Unset means that the run has no setting of its own, and this bare engine has no player's
    // option to fall back on.
    rv::traffic::traffic_run(e).density = std::nullopt;
    EXPECT_EQ(rv::traffic::traffic_density(e), "off");
    rv::traffic::traffic_run(e).density = "normal";
    EXPECT_EQ(rv::traffic::traffic_density(e), "normal");
    // An unknown name counts as "off" here too, just as in a replay file.
    rv::traffic::traffic_run(e).density = "busy";
    EXPECT_EQ(rv::traffic::traffic_density(e), "off");
}

}  // namespace
}  // namespace rvtest
