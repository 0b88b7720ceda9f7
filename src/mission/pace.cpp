/*
 * Projects the truck onto a route polyline, turns the remaining length, a blended speed and the
 * clock into a signed time margin, and formats the results as text. The functions share no state
 * and depend only on their arguments, so callers carry the values from one to the next. Missing or
 * unusable input yields an empty optional or a fallback speed in the numeric steps.
 */
#include "mission/pace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rv::pace {
namespace {

// Below this the truck is standing or creeping, and an arrival time would swing wildly.
constexpr float kSlowestEstimateKmh = 10;
// Upper edges of gears 1 to 4, km/h.
constexpr float kGearTops[] = {15, 30, 50, 75};

}  // namespace

std::optional<RoutePosition> locate(const std::vector<Vec3>& line, Vec3 truck) {
    if (line.size() < 2) return std::nullopt;
    const glm::vec2 p{truck.x, truck.z};
    float best = INFINITY;
    size_t best_seg = 0;
    float best_t = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const glm::vec2 a{line[i].x, line[i].z}, b{line[i + 1].x, line[i + 1].z};
        const glm::vec2 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // Clamping keeps the nearest point on the segment itself. Two equal points would divide by
        // zero, so such a segment is treated as a single point.
        const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        const float d = glm::length(p - (a + t * ab));
        // On a tie, as at a shared corner, the earlier segment wins.
        if (d < best) {
            best = d;
            best_seg = i;
            best_t = t;
        }
    }
    RoutePosition r;
    r.off_route = best;
    const glm::vec2 a{line[best_seg].x, line[best_seg].z}, b{line[best_seg + 1].x, line[best_seg + 1].z};
    // For a line (0, 0), (100, 0), (100, 50) and a truck at (40, 3), 60 m remain on this segment,
    // 50 m follow, and the 3 m offset makes 113 m.
    float left = glm::length(b - a) * (1 - best_t);
    for (size_t i = best_seg + 1; i + 1 < line.size(); ++i)
        left += glm::length(glm::vec2{line[i + 1].x - line[i].x, line[i + 1].z - line[i].z});
    r.length_left = left + best;
    // A segment of zero length has no direction to normalise, so the default +Z stays.
    if (glm::length(b - a) > 0) {
        const glm::vec2 d = glm::normalize(b - a);
        r.direction = Vec3{d.x, 0, d.y};
    }
    return r;
}

float estimate_kmh(float recent_kmh, float sampled_s, float window_s, float typical_kmh) {
    const float typical = std::isfinite(typical_kmh) ? std::max(0.0f, typical_kmh) : 0.0f;
    if (!(window_s > 0)) return std::isfinite(recent_kmh) ? recent_kmh : typical;
    const float filled = std::isfinite(sampled_s) ? std::clamp(sampled_s / window_s, 0.0f, 1.0f) : 0.0f;
    if (filled <= 0 || !std::isfinite(recent_kmh)) return typical;
    // With 5 s sampled of a 20 s window, 12 km/h recent and 40 km/h typical, this gives 3 + 30 =
    // 33 km/h.
    return recent_kmh * filled + typical * (1 - filled);
}

std::optional<float> margin_seconds(float length_left_m, float average_kmh, float clock_left_s) {
    // The negated comparison also turns away a NaN speed.
    if (!(average_kmh >= kSlowestEstimateKmh) || !std::isfinite(length_left_m) ||
        !std::isfinite(clock_left_s))
        return std::nullopt;
    // At 36 km/h, 600 m takes 60 s; with 84 s on the clock the margin is 24 s.
    const float needed = std::max(0.0f, length_left_m) / (average_kmh / 3.6f);
    return clock_left_s - needed;
}

bool readout_due(float driven_m, float kmh, float min_distance_m) {
    return driven_m >= min_distance_m && std::fabs(kmh) >= kSlowestEstimateKmh;
}

std::string pace_text(float margin_s) {
    const long whole = std::min(5999L, long(std::lround(std::fabs(margin_s))));
    // Lateness is judged after rounding, so -0.4 s reads "on time by 0:00" rather than "late by
    // 0:00".
    const bool late = margin_s < 0 && whole > 0;
    return fmt::format("{} {}:{:02}", late ? "late by" : "on time by", whole / 60, whole % 60);
}

std::string speed_text(float kmh, bool mph) {
    const float v = std::fabs(kmh) / (mph ? 1.609344f : 1.0f);
    return fmt::format("{} {}", long(std::lround(v)), mph ? "mph" : "km/h");
}

std::string gear_text(float kmh) {
    if (kmh < -0.5f) return "R";
    int gear = 1;
    // Each edge reached adds one gear, the edge itself included: 30 km/h passes 15 and 30 and
    // gives "3".
    for (float top : kGearTops)
        if (kmh >= top) ++gear;
    return std::to_string(gear);
}

}  // namespace rv::pace
