/*
 * Keeps a crowd of walkers around a moving centre and makes them react to a truck. Each step
 * retires distant people, tries to spawn replacements, lets everyone react, advances the crowd and
 * then copies positions and velocities back into the Person records. The Crowd owns the movement,
 * while a Person holds mood, looks and drawing state and is tied to it by an agent number. Random
 * choices come from one seeded sequence, so adding, removing or reordering draws changes the
 * people a seed produces.
 */
#include "people/people.hpp"

#include <algorithm>
#include <cmath>

namespace rv::people {

// Any unrecognised text gives an empty street, as "off" does.
int density_for(std::string_view traffic) {
    if (traffic == "normal") return 40;
    if (traffic == "light") return 20;
    return 0;
}

namespace {

float flat_length(Vec3 v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// Across the truck: any fixed side will do, the people step toward whichever they are on already.
Vec3 side_of(const Truck& t) {
    // A quarter turn on the ground: forward (0, 0, 1) gives (1, 0, 0). The result has unit length
    // only if `forward` is a flat unit vector.
    return {t.forward.z, 0, -t.forward.x};
}

constexpr float kTwoPi = 6.2831853f;
constexpr float kHopSeconds = 0.45f;
constexpr int kSpawnTriesPerStep = 3;

}  // namespace

People::People(std::unique_ptr<rv::Crowd> crowd, const Settings& settings)
    : crowd_(std::move(crowd)), settings_(settings), rng_(settings.seed * 0x9E3779B97F4A7C15ull + 0x5851F42D4C957F2Dull) {
    // The target count cannot exceed what the crowd can hold, and is zero without a crowd.
    settings_.count = std::clamp(settings_.count, 0, crowd_ ? crowd_->capacity() : 0);
}

float People::draw() {
    // splitmix64: small, fast and the same everywhere.
    std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 24 bits, which a float holds exactly, so the result never rounds up to 1. The
    // casts to small integers in spawn rely on this.
    return float(z >> 40) / float(1ull << 24);
}

// Measures the offset in the truck's own axes, so the footprint turns with it. The height test is
// looser: a half height of 1.6 accepts differences below 4.2 m.
bool People::under_truck(const Truck& t, Vec3 p, float margin) {
    if (!t.present) return false;
    const Vec3 d = p - t.position;
    const float along = d.x * t.forward.x + d.z * t.forward.z;
    const Vec3 s = side_of(t);
    const float across = d.x * s.x + d.z * s.z;
    return std::abs(along) <= t.half.z + margin && std::abs(across) <= t.half.x + margin &&
           std::abs(d.y) < t.half.y * 2 + 1;
}

void People::new_target(Person& p) {
    Vec3 to;
    const std::function<float()> source = [this] { return draw(); };
    // Points within 6 m are refused, so a walk has some length. On failure the target becomes the
    // person's own position, which step sees as already reached and so asks again.
    if (crowd_->random_point(p.position, 40, source, &to) && flat_length(to - p.position) > 6) {
        p.target = to;
        crowd_->set_target(p.agent, to);
    } else {
        // Nowhere found this step: stand, and look again at the next.
        p.target = p.position;
    }
}

// Ignores settings_.count and makes no random draws. The index stays right only until step retires
// this person or someone earlier in the list.
int People::place(Vec3 at) {
    if (!crowd_) return -1;
    Person p;
    p.speed = settings_.walk_speed;
    CrowdAgentParams params;
    params.max_speed = p.speed;
    p.agent = crowd_->add_agent(at, params);
    if (p.agent < 0) return -1;
    p.position = crowd_->position(p.agent);
    p.target = p.position;
    people_.push_back(p);
    return int(people_.size()) - 1;
}

void People::spawn(Vec3 centre, const Truck& truck, bool first_fill) {
    const std::function<float()> source = [this] { return draw(); };
    // At most three tries a step spread the work out: filling 40 places takes at least 14 steps.
    for (int tries = 0; tries < kSpawnTriesPerStep && int(people_.size()) < settings_.count; ++tries) {
        Vec3 at;
        if (!crowd_->random_point(centre, settings_.spawn_far, source, &at)) continue;
        const Vec3 d = at - centre;
        const float dist = flat_length(d);
        if (dist > settings_.spawn_far) continue;
        // During the first fill people may appear as close as 8 m, provided they are clear of the
        // truck; afterwards the wider distances apply.
        if (first_fill) {
            if (dist < 8 || under_truck(truck, at, 2)) continue;
        } else {
            if (dist < settings_.spawn_near) continue;
            // Ahead of the truck, where the driver is looking, only far off.
            const bool ahead =
                truck.present && dist > 0 && (d.x * truck.forward.x + d.z * truck.forward.z) / dist > 0.3f;
            // The 0.3 is the cosine of about 73 degrees, so "ahead" is a broad cone. With the
            // default distances, a point 50 m away is refused straight ahead but accepted to the
            // side.
            if (ahead && dist < settings_.spawn_ahead) continue;
        }
        Person p;
        // A base pace of 1.3 m/s becomes 1.04 to 1.56 m/s.
        p.speed = settings_.walk_speed * (0.8f + 0.4f * draw());
        CrowdAgentParams params;
        params.max_speed = p.speed;
        p.agent = crowd_->add_agent(at, params);
        if (p.agent < 0) continue;
        p.position = crowd_->position(p.agent);
        p.stride = draw() * kTwoPi;
        p.build = std::uint8_t(draw() * 3);
        p.top = std::uint8_t(draw() * 8);
        p.legs = std::uint8_t(draw() * 4);
        p.skin = std::uint8_t(draw() * 4);
        new_target(p);
        people_.push_back(p);
    }
}

void People::jump_clear(Person& p, const Truck& t) {
    const Vec3 d = p.position - t.position;
    const Vec3 s = side_of(t);
    // Limited to the truck's length, so `base` is the point on its centre line level with the
    // person.
    const float along = std::clamp(d.x * t.forward.x + d.z * t.forward.z, -t.half.z, t.half.z);
    const float side = (d.x * s.x + d.z * s.z) >= 0 ? 1.0f : -1.0f;
    // With a half width of 1.4 this aims 2.3 m from the centre line, beyond the 1.75 m that the
    // check below demands.
    const float out = t.half.x + 0.9f;
    const Vec3 base = t.position + t.forward * along;
    // The near side first, then the far one, then ahead of and behind the truck.
    const Vec3 tries[] = {base + s * (side * out), base + s * (-side * out),
                          t.position + t.forward * (t.half.z + 1.2f) + s * (side * out),
                          t.position - t.forward * (t.half.z + 1.2f) + s * (side * out)};
    // The first usable spot wins. If none is found the person is left unchanged, and react tries
    // again next step if they are still under the truck.
    for (const Vec3& want : tries) {
        Vec3 at;
        if (!crowd_->nearest_point(want, 1.5f, &at) || under_truck(t, at, 0.35f)) continue;
        CrowdAgentParams params;
        params.max_speed = settings_.dodge_speed;
        // The person is moved by replacing their agent, so the agent number can change; hop_from
        // keeps the old place for the drawn arc.
        crowd_->remove_agent(p.agent);
        p.agent = crowd_->add_agent(at, params);
        p.hop_from = p.position;
        p.position = crowd_->position(p.agent);
        p.hop = kHopSeconds;
        p.mood = Mood::Jumping;
        p.mood_left = 1.2f;
        const Vec3 away = p.position - base;
        const float len = flat_length(away);
        crowd_->set_velocity(p.agent, len > 0 ? Vec3(away.x, 0, away.z) * (1.5f / len) : Vec3(0));
        ++jumps_;
        return;
    }
}

void People::react(Person& p, const Truck& t, float dt) {
    if (!t.present) return;
    const Vec3 d = p.position - t.position;
    // An early exit for people too far off; everything below, the horn included, applies only
    // inside this distance.
    if (flat_length(d) > t.half.z + 25) return;
    // Contact comes before the speed test, so even a standing truck makes people jump clear.
    if (under_truck(t, p.position, 0.2f)) {
        jump_clear(p, t);
        return;
    }
    const Vec3 s = side_of(t);
    const float along = d.x * t.forward.x + d.z * t.forward.z;
    const float across = d.x * s.x + d.z * s.z;
    const float v = t.velocity.x * t.forward.x + t.velocity.z * t.forward.z;  // m/s, + forward
    if (std::abs(v) > 0.7f) {
        // The stretch the truck covers in the next two seconds, a step wider than itself.
        const float ahead = v > 0 ? along : -along;
        // At 5 m/s with a half length of 4.6 the stretch is 4.6 + 10 = 14.6 m; at 1 m/s the
        // minimum of 3 m applies, giving 7.6 m. When reversing, `ahead` has its sign flipped, so
        // the stretch lies behind.
        const float reach = t.half.z + std::max(3.0f, std::abs(v) * 2.0f);
        if (ahead > -t.half.z && ahead < reach && std::abs(across) < t.half.x + 1.3f) {
            const float side = across >= 0 ? 1.0f : -1.0f;
            // A jumper keeps the velocity the jump gave them. For others the timer restarts each
            // step, so dodging outlasts the danger by about 0.8 s.
            if (p.mood != Mood::Jumping) {
                p.mood = Mood::Dodging;
                p.mood_left = 0.8f;
                crowd_->set_max_speed(p.agent, settings_.dodge_speed);
                crowd_->set_velocity(p.agent, s * (side * settings_.dodge_speed));
            }
            return;
        }
    }
    // The horn raises only the speed limit and leaves the target alone. People already dodging or
    // jumping are not affected, and a held horn keeps renewing the time for those hurrying.
    if (t.horn && flat_length(d) < settings_.horn_reach && p.mood == Mood::Walking) {
        p.mood = Mood::Hurrying;
        p.mood_left = settings_.hurry_seconds;
        crowd_->set_max_speed(p.agent, settings_.hurry_speed);
    } else if (t.horn && p.mood == Mood::Hurrying && flat_length(d) < settings_.horn_reach) {
        p.mood_left = settings_.hurry_seconds;
    }
    (void)dt;
}

void People::step(float dt, Vec3 centre, const Truck& truck) {
    if (!crowd_ || dt <= 0) return;
    // Out of reach behind the player: taken away (and others come in their place, out of view).
    for (std::size_t i = 0; i < people_.size();) {
        if (flat_length(people_[i].position - centre) > settings_.retire_far) {
            crowd_->remove_agent(people_[i].agent);
            // Erasing shifts the next person into this index, so `i` must not advance.
            people_.erase(people_.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    spawn(centre, truck, !filled_);
    // Once set this stays set, so later gaps are refilled under the stricter distances.
    if (int(people_.size()) >= settings_.count) filled_ = true;
    for (Person& p : people_) {
        // Reactions come before the crowd's step, so a new speed or velocity counts in the same
        // step.
        react(p, truck, dt);
        if (p.mood != Mood::Walking) {
            p.mood_left -= dt;
            if (p.mood_left <= 0) {
                p.mood = Mood::Walking;
                crowd_->set_max_speed(p.agent, p.speed);
                // A jumper's new agent has not been given a target yet, and a dodger has left
                // their path, so both need a fresh one to walk on.
                new_target(p);
            }
        }
    }
    crowd_->step(dt);
    for (Person& p : people_) {
        p.position = crowd_->position(p.agent);
        p.velocity = crowd_->velocity(p.agent);
        const float v = flat_length(p.velocity);
        // About two strides a second at walking pace; a stride is one cycle of the legs.
        p.stride = std::fmod(p.stride + dt * v * 4.2f, kTwoPi);
        // Below 0.15 m/s the last facing is kept, as the direction of a tiny velocity would make a
        // standing person twitch. Walking toward +X gives a yaw of about 1.57.
        if (v > 0.15f) p.yaw = std::atan2(p.velocity.x, p.velocity.z);
        p.hop = std::max(0.0f, p.hop - dt);
        // Only walkers choose again on arrival; the other moods get their target when they run
        // out.
        if (p.mood == Mood::Walking && flat_length(p.target - p.position) < 1.5f) new_target(p);
    }
}

}  // namespace rv::people
