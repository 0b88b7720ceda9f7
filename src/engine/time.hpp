#pragma once
// Game time. The time scale is global and survives scene loads; headless runs use a fixed frame time
// so they repeat to the bit.
#include <cstdint>

namespace rv {

struct Time {
    double time_scale = 1.0;
    float delta_time = 0;           // scaled frame time, s
    float unscaled_delta_time = 0;  // real frame time, s
    double time = 0;                // scaled seconds since start
    double realtime = 0;            // unscaled seconds since start
    uint64_t frame_count = 0;       // frames since the application started
    float fixed_delta_time = 1.0f / 60.0f;  // physics step, s (scaled time)
};

Time& game_time();
inline float time_scale() { return float(game_time().time_scale); }
void set_time_scale(float s);  // negative or NaN is refused with a logged line
inline float delta_time() { return game_time().delta_time; }
inline float unscaled_delta_time() { return game_time().unscaled_delta_time; }
inline uint64_t frame_count() { return game_time().frame_count; }

}  // namespace rv
