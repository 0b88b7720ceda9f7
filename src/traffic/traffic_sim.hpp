#pragma once
// The city's traffic as plain numbers: cars on the lane graph, each a distance along its segment and a
// speed, stepped in the fixed physics step. A car keeps a gap to what is ahead of it on its way (the
// car in front, the player's truck, anything given as an obstacle) and stops for it; at a junction it
// waits at the stop line for its light, or gives way to a car coming from its right, and only one
// arm's cars cross a junction at a time. Cars are spawned and retired where the player cannot see,
// so the number around the player stays as set. Everything follows from the seed and the inputs of
// each step, so a replay repeats it to the bit.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.hpp"
#include "traffic/lane_graph.hpp"

namespace rv::traffic {

enum class CarKind : std::uint8_t { Car, Van, Bus };

struct CarSize {
    float length, width, height;
};
CarSize car_size(CarKind k);

// Something a car must not drive into: a box standing on the ground (the player's truck).
struct Obstacle {
    Vec3 position{0};
    Vec3 forward{0, 0, 1};
    float half_length = 4, half_width = 1.3f;
};

// What the player can see: cars come and go only outside it.
struct View {
    Vec3 eye{0};
    Vec3 forward{0, 0, 1};
    float cos_half_angle = 0.5f;  // a cone of 120 degrees
    float range = 350;
    float near = 25;  // everything this close counts as seen, whatever the way the camera looks
    bool sees(Vec3 p) const;
};

// Why a car stands.
enum class Wait : std::uint8_t { None, Car, Obstacle, Light, GiveWay, Junction };

struct Car {
    std::uint32_t id = 0;
    CarKind kind = CarKind::Car;
    std::uint8_t colour = 0;
    int segment = 0;
    float s = 0;      // metres along its segment (its middle)
    float speed = 0;  // m/s along the lane; negative while it backs off
    int next = -1;    // the segment it takes after this one
    float cruise = 13;
    float still = 0;     // seconds since it last got half a metre from still_from
    Vec3 still_from{0};
    float backing = 0;   // seconds left backing off
    float hurry = 0;     // seconds the horn lets it go without giving way
    float waited = 0;    // seconds at a stop line
    bool cleared = false;  // may go into the junction ahead
    Wait wait = Wait::None;
    Vec3 position{0};
    Vec3 heading{0, 0, 1};
};

// How many cars a density keeps around the player: "off", "light", "normal" (anything else: off).
int cars_for_density(std::string_view density);

struct TrafficTuning {
    int cars = 25;
    float spawn_min = 70, spawn_max = 260;  // metres from the player a car is made at
    float retire = 320;                     // one further away goes once out of sight
    float stuck_seconds = 8;                // standing this long, it backs off or goes
    bool spawn = true;
};

class TrafficSim {
  public:
    TrafficSim(const LaneGraph& graph, std::uint64_t seed, TrafficTuning tuning);

    // One fixed step: lights, spawning round `focus` outside `view`, driving, retiring.
    void step(float dt, Vec3 focus, const View& view, const std::vector<Obstacle>& obstacles);
    // The horn of a truck at `at` facing `forward`: a car just ahead that stands with nothing in its
    // way goes on.
    void horn(Vec3 at, Vec3 forward);

    // A car placed by hand (tests, a scripted street); its id.
    std::uint32_t add_car(int segment, float s, float speed = 0, CarKind kind = CarKind::Car);
    // Takes a car out of the traffic (a truck knocked it loose).
    void remove(std::uint32_t id);
    const std::vector<Car>& cars() const { return cars_; }
    const Car* find(std::uint32_t id) const;
    const LaneGraph& graph() const { return graph_; }
    float clock() const { return clock_; }
    // Whether the light of junction j shows green to cars coming in by side `from` now.
    bool green(int junction, city::Dir from) const;

  private:
    struct Ahead {
        float gap = 1e9f;
        float speed = 0;
        Wait why = Wait::None;
        bool head_on = false;  // what is ahead is an obstacle coming the other way
    };
    float next_float();  // 0..1
    std::uint32_t next_u32();
    int choose_next(int segment);
    void place(Car& c) const;
    void try_spawn(Vec3 focus, const View& view, const std::vector<Obstacle>& obstacles, float min_dist);
    Ahead look_ahead(const Car& c, const std::vector<Obstacle>& obstacles) const;
    bool may_enter(const Car& c, int junction) const;
    float room_behind(const Car& c) const;
    // Which cars may be in junction j together: those with the same key.
    int way_in(int junction, city::Dir from) const;

    const LaneGraph& graph_;
    TrafficTuning tuning_;
    std::uint64_t rng_;
    std::vector<Car> cars_;
    std::uint32_t next_id_ = 1;
    float clock_ = 0;
    bool filled_ = false;
    // Per car (in cars_ order) the car in front of it on its segment, or -1; made each step.
    std::vector<int> front_;
    // Per segment the index of its rearmost car, or -1; made each step.
    std::vector<int> last_on_;
};

}  // namespace rv::traffic
