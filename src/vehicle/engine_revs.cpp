#include "vehicle/engine_revs.hpp"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {
constexpr float kIdleRevs = 0.08f;
// At the top of a gear the engine sits a little below its limit; the change drops it by half.
constexpr float kShiftRevs = 0.95f;
// A truck held by its brakes or its weight still lets the engine rev this far on the throttle alone.
constexpr float kFreeRevs = 0.45f;
}  // namespace

EngineNote engine_note(float kmh, float throttle, float top_speed_kmh) {
    if (!std::isfinite(kmh)) kmh = 0;
    if (!std::isfinite(throttle)) throttle = 0;
    const float top = std::isfinite(top_speed_kmh) && top_speed_kmh > kGearTopsKmh[3] + 1 ? top_speed_kmh : 110.0f;
    const float speed = std::fabs(kmh);
    float low = 0, high = top;
    if (kmh < -0.5f) {
        high = std::max(top / 5.0f, 1.0f);  // one reverse gear, held to a fifth of the top speed
    } else {
        for (float edge : kGearTopsKmh) {
            if (speed < edge) {
                high = edge;
                break;
            }
            low = edge;
        }
    }
    const float in_gear = std::clamp((speed - low) / (high - low), 0.0f, 1.0f);
    // Above first gear the revs never fall to idle: the change lands in the middle of the next gear.
    const float floor = low > 0 ? kShiftRevs * 0.5f : kIdleRevs;
    float revs = floor + (kShiftRevs - floor) * in_gear;
    const float load = std::clamp(std::fabs(throttle), 0.0f, 1.0f);
    revs = std::max(revs, kIdleRevs + (kFreeRevs - kIdleRevs) * load);
    return {std::clamp(revs, 0.0f, 1.0f), load};
}

}  // namespace rv
