#pragma once
// The autopilot's control law, apart from the engine: from the truck's pose and speed and a route of
// corner points it works out the driving controls a careful driver would use, in the struct every
// source of driving controls fills (the player's pedals: brake on a standing truck backs it up). It looks
// ahead along the route (pure pursuit), plans its speed from the turns and the destination ahead so it brakes
// before them, stops at the end, and backs up with the wheels turned the other way when it is stuck or hit
// something. It never queries anything: the caller hands it routes and asks wants_route().
#include <functional>
#include <vector>

#include "vehicle/drive_controls.hpp"
#include "engine/math.hpp"

namespace rv {

// What the driver senses of its truck each frame.
struct AutopilotTruck {
    Vec3 position{0};
    Vec3 forward{0, 0, 1};           // the body's heading; its height part is ignored
    Vec3 up{0, 1, 0};                // the body's up
    float speed_kmh = 0;             // positive forward
    float wheelbase = 3.5f;          // m between the front and the rear axle
    float max_steer_angle = 30;      // degrees at walking pace
    float steer_falloff_speed = 60;  // km/h at which the truck halves its steer angle
    float top_speed = 100;           // km/h
    // Metres of clear road from its front along the route to the next road user in the way (a car it
    // follows or waits behind), and that one's speed in m/s.
    float clear_ahead = 1e9f;
    float ahead_speed = 0;
};

struct AutopilotParams {
    float cruise_speed = 50;       // km/h on a straight road
    float lateral_accel = 2.5f;    // m/s^2 the planned speed allows in a turn (a careful driver)
    float brake_decel = 2.5f;      // m/s^2 the speed plan brakes with before a turn or the destination
    float lookahead_min = 4;       // m; the steering aims this far ahead at a standstill...
    float lookahead_time = 0.5f;   // ... plus this many seconds of travel
    float corner_radius = 7;       // m: a right-angle turn of the route is driven on about this radius
    float turn_speed_min = 8;      // km/h through the tightest turn
    float arrive_radius = 3;       // m from the end of the route that counts as there
    float replan_distance = 6;     // m off the route that asks for a new one
    float stuck_seconds = 1.5f;    // pushing without moving this long means stuck
    float reverse_seconds = 4;     // a back-up lasts at most this long...
    float reverse_distance = 7;    // ... or this many metres
    float retry_seconds = 3;       // after a back-up it drives on at no more than the turn speed...
    float retry_speed = 12;        // km/h
    float overturned_seconds = 2;  // on its side or roof this long, it asks for the reset
    float follow_gap = 4;          // m it stands behind a road user ahead...
    float follow_time = 1.2f;      // ... plus this many seconds of its own speed while moving
};

enum class AutopilotMode { NoRoute, Drive, Reverse, Arrived };
// "no route", "drive", "reverse", "arrived": what scripts and logs show.
const char* autopilot_mode_name(AutopilotMode m);

class AutopilotDriver {
  public:
    AutopilotParams params;

    // A new route (corner points from near the truck to the destination); fewer than two points is no
    // route. The truck carries on from where it is, so a route may be handed over at any time.
    void set_route(std::vector<Vec3> corners);
    const std::vector<Vec3>& route() const { return route_; }

    DriveControls update(const AutopilotTruck& truck, float dt);
    // The truck hit something (impact speed along the contact normal, m/s).
    void collided(float impact_speed);

    // True when the driver has no route or has left it.
    bool wants_route() const { return wants_route_; }
    AutopilotMode mode() const { return mode_; }
    float planned_speed() const { return planned_kmh_; }  // km/h, the speed plan of the last update
    int retries() const { return retries_; }              // back-ups so far
    float off_route() const { return off_route_; }        // m from the route at the last update

  private:
    void start_reverse(float desired_steer);
    float speed_plan(float progress, const AutopilotTruck& truck) const;
    Vec3 point_at(float arc) const;
    float locate(Vec3 p);

    std::vector<Vec3> route_;
    std::vector<float> arc_;  // arc length at each corner
    size_t segment_ = 0;      // the route segment the truck was last found on
    AutopilotMode mode_ = AutopilotMode::NoRoute;
    bool wants_route_ = true;
    float planned_kmh_ = 0, off_route_ = 0;
    float stuck_for_ = 0, since_hit_ = 1e9f, since_retry_ = 1e9f, overturned_for_ = 0;
    float reverse_for_ = 0, reverse_stalled_for_ = 0, reverse_steer_ = 0;
    Vec3 reverse_from_{0};
    int retries_ = 0;
    float last_throttle_ = 0;
};

// About how long driving a route takes (s), from a standstill to a stop, at the speeds the plan allows
// round its turns and accelerating at `accel` m/s^2: what tells a quick route from a short one.
float drive_time(const std::vector<Vec3>& corners, const AutopilotParams& params, float accel = 1.5f);

// The route moved `offset` metres to the right of its centre line, so the truck keeps to its side of
// the road. A point moves only as far as `on_road` allows: the full offset, half of it, none, or where
// the centre line itself is refused (too close to a wall), half or all of it to the left. A corner no
// place suits stays on the centre line; the first and the last point stay where they are.
std::vector<Vec3> keep_right(const std::vector<Vec3>& corners, float offset,
                             const std::function<bool(Vec3)>& on_road);

}  // namespace rv
