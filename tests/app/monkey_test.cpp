// The monkey's memory curve: where its warm-up reading falls and what slope it fits.
#include <gtest/gtest.h>

#include "app/monkey.hpp"

namespace rv {
namespace {

struct CurveCase {
    const char* what;
    double level_at;  // < 0: no level reached
    std::vector<double> mb;  // one sample every 60 s, the first at 60 s
    bool warmed;
    double warm_t, warm_mb, slope, peak;
};

TEST(MonkeyMemoryCurve, WarmUpReadingFollowsTheFirstLevelAndTheSlopeFitsWhatCameAfter) {
    const CurveCase cases[] = {
        // The city loads at 90 s: the jump to 300 MB is warm-up, not growth.
        {"flat after the city loads", 90, {100, 110, 300, 300, 300, 300}, true, 180, 300, 0, 300},
        {"steady growth after warm-up", 90, {100, 110, 300, 301, 302, 303}, true, 180, 300, 60, 303},
        {"a level entered exactly one settle before a sample", 0, {200, 200, 200}, true, 60, 200, 0, 200},
        // A transient peak before warm-up is still the peak; freeing it afterwards is no growth.
        {"shrinks after warm-up", 30, {500, 400, 380}, true, 120, 400, -1200, 500},
        {"the only sample after warm-up has no slope", 200, {100, 100, 100, 100, 300}, true, 300, 300, 0, 300},
        {"menus only", -1, {100, 120, 130}, false, 0, 0, 0, 130},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryCurve curve(60);
        bool entered = false;
        for (size_t i = 0; i < c.mb.size(); ++i) {
            const double t = 60.0 * double(i + 1);
            if (c.level_at >= 0 && !entered && c.level_at <= t) {
                curve.level_entered(c.level_at);
                entered = true;
            }
            curve.add({t, c.mb[i], entered});
        }
        const MemoryCurve::Summary s = curve.summary();
        EXPECT_EQ(s.warmed, c.warmed);
        EXPECT_DOUBLE_EQ(s.warm_t, c.warm_t);
        EXPECT_DOUBLE_EQ(s.warm_mb, c.warm_mb);
        EXPECT_NEAR(s.slope_mb_per_hour, c.slope, 1e-6);
        EXPECT_DOUBLE_EQ(s.peak_mb, c.peak);
        EXPECT_DOUBLE_EQ(s.end_mb, c.mb.back());
    }
}

// Resident memory stays at its high-water mark while the heap gives back what a level held: the two
// slopes are fitted apart, so a flat heap under a stepped resident curve is told from real growth.
TEST(MonkeyMemoryCurve, HeapAndResidentMemoryHaveTheirOwnSlopes) {
    MemoryCurve curve(60);
    curve.level_entered(0);
    const double resident[] = {300, 300, 320, 320, 320}, heap[] = {160, 100, 170, 100, 160};
    for (int i = 0; i < 5; ++i) curve.add({60.0 * (i + 1), resident[i], i % 2 == 0, heap[i]});
    const MemoryCurve::Summary s = curve.summary();
    EXPECT_DOUBLE_EQ(s.warm_heap_mb, 160);
    EXPECT_DOUBLE_EQ(s.end_heap_mb, 160);
    EXPECT_DOUBLE_EQ(s.peak_heap_mb, 170);
    EXPECT_NEAR(s.slope_mb_per_hour, 360, 1e-6);  // 6 MB a minute fitted over four minutes
    EXPECT_NEAR(s.heap_slope_mb_per_hour, 0, 1e-6);
}

TEST(MonkeyMemoryCurve, LaterLevelVisitsDoNotMoveTheWarmUpReading) {
    MemoryCurve curve(60);
    curve.level_entered(10);
    curve.add({60, 100});
    curve.add({120, 250});  // the first reading 60 s after the first level
    curve.level_entered(130);
    curve.add({180, 250});
    const MemoryCurve::Summary s = curve.summary();
    EXPECT_DOUBLE_EQ(s.warm_t, 120);
    EXPECT_EQ(s.samples_after_warm_up, 2);
}

}  // namespace
}  // namespace rv
