// The engine's note from speed and throttle: revs climb through each gear, drop at each change and
// rise on the throttle alone while the truck stands.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/engine_revs.hpp"

namespace rv {
namespace {

// Samples engine_note at chosen speeds, throttles and top speeds, and holds the revs, and in the
// table the load too, to known bounds. The throttle is zero here, so the climb comes from speed
// alone; last starts at -1 so that revs of exactly 0 still pass the first comparison.
TEST(EngineNote, RevsClimbThroughEachGearAndDropAtTheChange) {
    float last = -1;
    for (float kmh = 0; kmh < 14.9f; kmh += 0.5f) {
        const float r = engine_note(kmh, 0, 110).revs;
        EXPECT_GT(r, last) << kmh;
        last = r;
    }
    // With a top speed of 110 the first gear change falls between 14.9 and 15.1 km/h, so these two
    // samples straddle it.
    const float top_of_first = engine_note(14.9f, 0, 110).revs, second = engine_note(15.1f, 0, 110).revs;
    EXPECT_GT(top_of_first, 0.9f);
    EXPECT_LT(second, top_of_first - 0.3f);
    EXPECT_GT(second, engine_note(0, 0, 110).revs) << "a change lands above idle";
}

TEST(EngineNote, EdgeCases) {
    struct Case {
        const char* what;
        float kmh, throttle, top;
        float revs_min, revs_max, load;
    } cases[] = {
        {"idle", 0, 0, 110, 0.0f, 0.1f, 0},
        {"standing on the throttle", 0, 1, 110, 0.4f, 0.5f, 1},
        {"reversing at a fifth of the top speed", -21.9f, -1, 110, 0.9f, 1.0f, 1},
        {"beyond the top speed", 150, 1, 110, 0.9f, 1.0f, 1},
        {"a speed that is not a number", NAN, 0, 110, 0.0f, 0.1f, 0},
        {"a throttle that is not a number", 10, NAN, 110, 0.0f, 1.0f, 0},
        {"a top speed below the gears", 80, 0, 10, 0.45f, 0.6f, 0},
    };
    for (const Case& c : cases) {
        const EngineNote n = engine_note(c.kmh, c.throttle, c.top);
        // Both bounds also reject a NaN result, because a comparison with NaN is false.
        EXPECT_GE(n.revs, c.revs_min) << c.what;
        EXPECT_LE(n.revs, c.revs_max) << c.what;
        EXPECT_FLOAT_EQ(n.load, c.load) << c.what;
    }
}

}  // namespace
}  // namespace rv
