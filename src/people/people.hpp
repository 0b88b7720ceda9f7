#pragma once
// The people on the city's pavements: a crowd of walkers kept round the player, each walking to a
// point of the walkways a little way off and then to another, crossing the roads at the crossings
// (the walkways' mesh has no other way over). They step out of the way of a truck coming at them,
// jump clear of one that reaches them (nobody is ever driven through) and hurry at its horn.
// Plain state and arithmetic over a Crowd: the same calls, seed and steps give the same people.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/math.hpp"
#include "engine/navigation/crowd.hpp"

namespace rv::people {

// How many people walk round the player at each traffic level ("off", "light", "normal").
int density_for(std::string_view traffic);

struct Settings {
    int count = 40;              // walkers kept round the player
    float spawn_near = 45;       // m: new people appear no nearer than this behind or beside ...
    float spawn_ahead = 70;      // ... no nearer than this ahead, where the driver looks (a few pixels tall) ...
    float spawn_far = 85;        // ... and no farther
    float retire_far = 100;      // m: people farther than this are taken away
    float walk_speed = 1.3f;     // m/s, varied by ±20 % per person
    float hurry_speed = 2.8f;    // m/s at the horn
    float dodge_speed = 3.2f;    // m/s stepping out of a truck's way
    float horn_reach = 30;       // m
    float hurry_seconds = 4;
    std::uint64_t seed = 1;
};

// The truck the people look out for (the player's), as it stands after a physics step.
struct Truck {
    bool present = false;
    Vec3 position{0};
    Vec3 forward{0, 0, 1};  // along the ground
    Vec3 velocity{0};
    Vec3 half{1.4f, 1.6f, 4.6f};  // half its footprint: x across, z along
    bool horn = false;
};

enum class Mood : std::uint8_t { Walking, Hurrying, Dodging, Jumping };

struct Person {
    int agent = -1;
    Vec3 position{0};
    Vec3 velocity{0};
    Vec3 target{0};
    Mood mood = Mood::Walking;
    float mood_left = 0;   // s until the mood passes
    float speed = 1.3f;    // own walking pace
    float stride = 0;      // the walk cycle's phase (radians)
    float yaw = 0;         // radians about +Y the way they face (+Z at 0)
    float hop = 0;         // s left of a jump's arc (drawn)
    Vec3 hop_from{0};      // where a jump started (drawn)
    std::uint8_t build = 0, top = 0, legs = 0, skin = 0;  // looks, drawn from the seed
};


class People {
  public:
    People(std::unique_ptr<rv::Crowd> crowd, const Settings& settings);
    // One fixed step: retire far people, spawn new ones round `centre` (the player), react to the truck,
    // move the crowd on.
    void step(float dt, Vec3 centre, const Truck& truck);
    const std::vector<Person>& people() const { return people_; }
    // Puts one more person at the walkway point nearest `at` (a set scene); their index, or -1 when
    // the crowd is full or nothing walkable is near.
    int place(Vec3 at);
    const Settings& settings() const { return settings_; }
    // Times anyone had to jump clear of the truck (a count, for tests and the notes).
    int jumps() const { return jumps_; }
    // Whether `p` (on the ground) lies within the truck's footprint grown by `margin` metres.
    static bool under_truck(const Truck& t, Vec3 p, float margin);

  private:
    float draw();  // [0, 1) from the seeded source
    void spawn(Vec3 centre, const Truck& truck, bool first_fill);
    void new_target(Person& p);
    void react(Person& p, const Truck& truck, float dt);
    void jump_clear(Person& p, const Truck& truck);

    std::unique_ptr<rv::Crowd> crowd_;
    Settings settings_;
    std::vector<Person> people_;
    std::uint64_t rng_;
    bool filled_ = false;
    int jumps_ = 0;
};

}  // namespace rv::people
