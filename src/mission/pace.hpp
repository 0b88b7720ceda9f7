#pragma once
// The arithmetic behind the HUD's additions, kept free of the scene so it can be checked on tables of
// cases: where the truck stands against the route line, how long the rest of the route takes at the
// recent average speed, and the texts the HUD shows for it.
#include <optional>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv::pace {

struct RoutePosition {
    float off_route = 0;      // m from the truck to the nearest point of the line, on the ground plane
    float length_left = 0;    // m from that point to the line's end, plus the way onto the line
    Vec3 direction{0, 0, 1};  // unit direction of the line at that point (toward the destination)
};

// Nothing for a line of fewer than two points. Heights are ignored: the line floats above the road.
std::optional<RoutePosition> locate(const std::vector<Vec3>& line, Vec3 truck);

// The speed the rest of the route is reckoned at, from the average of the last `sampled_s` seconds of
// driving (at most `window_s`). Until the window has filled, its empty part counts at the route's
// typical speed: a truck pulling away from standstill has a low average that says nothing about the
// drive ahead.
float estimate_kmh(float recent_kmh, float sampled_s, float window_s, float typical_kmh);

// Seconds the clock will show at the destination at `average_kmh` (negative: that much late); nothing
// while the truck is too slow for an arrival time to mean anything (standing, creeping out of a crash,
// manoeuvring in a yard): a few km/h would read as a quarter of an hour late.
std::optional<float> margin_seconds(float length_left_m, float average_kmh, float clock_left_s);

// Whether an arrival time means anything yet: not before the truck has driven `min_distance_m` in the
// level (the first seconds' average says nothing about the drive), and never while it stands or creeps.
bool readout_due(float driven_m, float kmh, float min_distance_m);

// "on time by 0:24" or "late by 0:10", whole seconds rounded to the nearest; at most 99:59.
std::string pace_text(float margin_s);

// "42 km/h" or "26 mph", the size of the speed whichever way the truck rolls.
std::string speed_text(float kmh, bool mph);

// The gear an automatic box would hold at this speed: "R" rolling backwards, else "1" to "5".
std::string gear_text(float kmh);

}  // namespace rv::pace
