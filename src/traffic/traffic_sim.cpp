#include "traffic/traffic_sim.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace rv::traffic {

using city::Dir;

namespace {

constexpr float kStopMargin = 1.0f;     // a waiting car's front stays this far short of the line
constexpr float kAskDistance = 22.0f;   // a car asks to go into a junction this far from its line
constexpr float kGrantDistance = 6.0f;  // it is let in this close to its line (or a second and a half away)
constexpr float kHoldDistance = 10.0f;  // one let in that stands further back gives its turn back
constexpr float kMinGap = 2.5f;         // metres kept to what is ahead when standing
constexpr float kHeadway = 1.3f;        // seconds kept to what is ahead when moving
constexpr float kAccel = 2.0f, kComfortBrake = 3.0f, kMaxBrake = 9.0f;
constexpr float kTurnSpeed = 6.5f;
constexpr float kGreenSeconds = 13, kAllRedSeconds = 3;
constexpr float kBackSpeed = 1.5f, kBackSeconds = 2.5f;
constexpr float kPatience = 6.0f;  // s a car gives way before it takes its turn anyway
constexpr float kHeadOnRoom = 7.0f;  // m to a truck coming straight at it that makes a car back off

}  // namespace

CarSize car_size(CarKind k) {
    switch (k) {
        case CarKind::Van:
            return {5.2f, 2.0f, 2.3f};
        case CarKind::Bus:
            return {11.0f, 2.5f, 3.1f};
        case CarKind::Car:
            break;
    }
    return {4.3f, 1.8f, 1.45f};
}

bool View::sees(Vec3 p) const {
    const Vec3 d{p.x - eye.x, 0, p.z - eye.z};
    const float dist = glm::length(d);
    if (dist < near) return true;
    if (dist > range) return false;
    const Vec3 f{forward.x, 0, forward.z};
    const float fl = glm::length(f);
    if (fl < 1e-6f) return true;
    return glm::dot(d / dist, f / fl) > cos_half_angle;
}

int cars_for_density(std::string_view density) {
    if (density == "light") return 25;
    if (density == "normal") return 60;
    return 0;
}

TrafficSim::TrafficSim(const LaneGraph& graph, std::uint64_t seed, TrafficTuning tuning)
    : graph_(graph), tuning_(tuning), rng_(seed) {
    // Seeds next to each other start far apart.
    rng_ = std::uint64_t(next_u32()) << 32 | next_u32();
}

std::uint32_t TrafficSim::next_u32() {
    // splitmix64: the same numbers on every machine and library.
    std::uint64_t z = (rng_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return std::uint32_t((z ^ (z >> 31)) >> 32);
}

float TrafficSim::next_float() {
    return float(next_u32() >> 8) / float(1u << 24);
}

void TrafficSim::remove(std::uint32_t id) {
    cars_.erase(std::remove_if(cars_.begin(), cars_.end(), [id](const Car& c) { return c.id == id; }), cars_.end());
}

const Car* TrafficSim::find(std::uint32_t id) const {
    for (const Car& c : cars_)
        if (c.id == id) return &c;
    return nullptr;
}

int TrafficSim::choose_next(int segment) {
    const std::vector<int>& options = graph_.segments[std::size_t(segment)].next;
    if (options.empty()) return -1;
    // Straight on more often than a turn; back only where nothing else goes on.
    int weights[16];
    int total = 0;
    const std::size_t n = std::min<std::size_t>(options.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        const LaneSegment& o = graph_.segments[std::size_t(options[i])];
        weights[i] = o.from == o.to ? (n == 1 ? 1 : 0) : o.turns() ? 2 : 5;
        total += weights[i];
    }
    if (total == 0) return options.front();
    int pick = int(next_u32() % std::uint32_t(total));
    for (std::size_t i = 0; i < n; ++i) {
        pick -= weights[i];
        if (pick < 0) return options[i];
    }
    return options.front();
}

void TrafficSim::place(Car& c) const {
    const LaneSegment& seg = graph_.segments[std::size_t(c.segment)];
    c.position = seg.point_at(c.s);
    c.heading = seg.heading_at(c.s);
}

std::uint32_t TrafficSim::add_car(int segment, float s, float speed, CarKind kind) {
    Car c;
    c.id = next_id_++;
    c.kind = kind;
    c.colour = std::uint8_t(c.id % 6);
    c.segment = segment;
    c.s = s;
    c.speed = speed;
    c.cruise = kind == CarKind::Bus ? 11.5f : 13.9f;
    c.next = choose_next(segment);
    place(c);
    c.still_from = c.position;
    cars_.push_back(c);
    return c.id;
}

bool TrafficSim::green(int junction, Dir from) const {
    // Two phases, north-south then east-west, each followed by all red so the box empties; the
    // junctions start their cycles at different points.
    const float cycle = 2 * (kGreenSeconds + kAllRedSeconds);
    const float t = std::fmod(clock_ + float(junction % 7) * 4.3f, cycle);
    const bool north_south = from == Dir::North || from == Dir::South;
    if (t < kGreenSeconds) return north_south;
    if (t < kGreenSeconds + kAllRedSeconds) return false;
    if (t < 2 * kGreenSeconds + kAllRedSeconds) return !north_south;
    return false;
}

void TrafficSim::try_spawn(Vec3 focus, const View& view, const std::vector<Obstacle>& obstacles, float min_dist) {
    // A tile at a random place round the focus, then one of its lanes.
    const float r = min_dist + (tuning_.spawn_max - min_dist) * std::sqrt(next_float());
    const float a = next_float() * 6.2831853f;
    const Vec3 at = focus + Vec3{std::cos(a) * r, 0, std::sin(a) * r};
    const std::vector<int>& here = graph_.on_tile(graph_.tile_at(at));
    if (here.empty()) return;
    const int seg_id = here[next_u32() % std::uint32_t(here.size())];
    const LaneSegment& seg = graph_.segments[std::size_t(seg_id)];
    if (seg.junction >= 0) return;
    const float u = next_float();
    const float roll = next_float();
    const CarKind kind = roll < 0.06f ? CarKind::Bus : roll < 0.3f ? CarKind::Van : CarKind::Car;
    const float len = car_size(kind).length;
    if (seg.length < len + 2) return;
    const float s = len * 0.5f + u * (seg.length - len);
    const Vec3 p = seg.point_at(s);
    const float d = glm::length(Vec3{p.x - focus.x, 0, p.z - focus.z});
    if (d < min_dist || d > tuning_.spawn_max || view.sees(p)) return;
    for (const Obstacle& o : obstacles)
        if (glm::length(p - o.position) < 30) return;
    for (const Car& c : cars_) {
        const float room = (len + car_size(c.kind).length) * 0.5f + 8;
        if (glm::length(c.position - p) < room) return;
    }
    const std::uint32_t id = add_car(seg_id, s, 0, kind);
    Car& c = cars_.back();
    c.colour = std::uint8_t(next_u32() % 6);
    c.cruise *= 0.92f + 0.16f * next_float();
    c.speed = c.cruise * 0.7f;
    (void)id;
}

TrafficSim::Ahead TrafficSim::look_ahead(const Car& c, const std::vector<Obstacle>& obstacles) const {
    Ahead a;
    const LaneSegment& seg = graph_.segments[std::size_t(c.segment)];
    const float half = car_size(c.kind).length * 0.5f;
    const float to_end = seg.length - c.s;
    auto consider = [&](float gap, float speed, Wait why) {
        if (gap < a.gap) {
            a.gap = gap;
            a.speed = speed;
            a.why = why;
        }
    };
    const std::size_t me = std::size_t(&c - cars_.data());
    if (const int f = front_[me]; f >= 0) {
        const Car& o = cars_[std::size_t(f)];
        consider(o.s - c.s - half - car_size(o.kind).length * 0.5f, o.speed, Wait::Car);
    } else if (c.next >= 0) {
        if (const int f2 = last_on_[std::size_t(c.next)]; f2 >= 0) {
            const Car& o = cars_[std::size_t(f2)];
            consider(to_end + o.s - half - car_size(o.kind).length * 0.5f, o.speed, Wait::Car);
        }
    }
    // The stop line of a junction it has not been let into.
    if (c.next >= 0 && graph_.segments[std::size_t(c.next)].junction >= 0 && !c.cleared && seg.junction < 0)
        consider(to_end - half - kStopMargin, 0, Wait::Junction);
    else if (c.next < 0)
        consider(to_end - half - kStopMargin, 0, Wait::Junction);

    // Obstacles on the way ahead: its lane sampled metre by metre over the distance it may need.
    const float reach = std::max(14.0f, c.speed * 2.5f + 12);
    const float width = car_size(c.kind).width * 0.5f + 0.5f;
    for (const Obstacle& o : obstacles) {
        if (glm::length(Vec3{o.position.x - c.position.x, 0, o.position.z - c.position.z}) >
            reach + half + o.half_length + o.half_width)
            continue;
        const Vec3 f = glm::normalize(Vec3{o.forward.x, 0, o.forward.z} + Vec3(1e-6f, 0, 0));
        const Vec3 r = right_of_heading(f);
        for (float d = 0; d <= reach; d += 1.0f) {
            const float at = c.s + half + d;
            Vec3 p;
            if (at <= seg.length)
                p = seg.point_at(at);
            else if (c.next >= 0)
                p = graph_.segments[std::size_t(c.next)].point_at(at - seg.length);
            else
                break;
            const Vec3 local{p.x - o.position.x, 0, p.z - o.position.z};
            const float dx = std::max(std::fabs(glm::dot(local, f)) - o.half_length, 0.0f);
            const float dz = std::max(std::fabs(glm::dot(local, r)) - o.half_width, 0.0f);
            if (dx * dx + dz * dz < width * width) {
                const float before = a.gap;
                consider(d, 0, Wait::Obstacle);
                if (a.gap < before) a.head_on = glm::dot(f, c.heading) < -0.5f;
                break;
            }
        }
    }
    return a;
}

float TrafficSim::room_behind(const Car& c) const {
    // Back at most to where its segment starts (it keeps no record of the one before).
    float room = c.s;
    for (std::size_t i = 0; i < cars_.size(); ++i)
        if (front_[i] >= 0 && &cars_[std::size_t(front_[i])] == &c) {
            const Car& b = cars_[i];
            room = std::min(room, c.s - b.s - (car_size(c.kind).length + car_size(b.kind).length) * 0.5f);
        }
    return room;
}

int TrafficSim::way_in(int junction, Dir from) const {
    // Under lights the two arms that have green together share the box; elsewhere one arm at a time.
    const Junction& j = graph_.junctions[std::size_t(junction)];
    if (j.lights) return from == Dir::North || from == Dir::South ? 4 : 5;
    // Both ways along the highway pass each other; a ramp's cars wait for the box to empty.
    if (j.main[int(from)]) return 6;
    return int(from);
}

void TrafficSim::step(float dt, Vec3 focus, const View& view, const std::vector<Obstacle>& obstacles) {
    if (!(dt > 0)) return;
    clock_ += dt;

    // Keep the number round the player: a full street at the start, then one new car at a time.
    if (tuning_.spawn) {
        if (!filled_) {
            for (int i = 0; i < tuning_.cars * 40 && int(cars_.size()) < tuning_.cars; ++i)
                try_spawn(focus, view, obstacles, 30);
            filled_ = true;
        } else if (int(cars_.size()) < tuning_.cars) {
            try_spawn(focus, view, obstacles, tuning_.spawn_min);
        }
    }

    // Who is in front of whom, segment by segment.
    const std::size_t n = cars_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (cars_[a].segment != cars_[b].segment) return cars_[a].segment < cars_[b].segment;
        if (cars_[a].s != cars_[b].s) return cars_[a].s < cars_[b].s;
        return cars_[a].id < cars_[b].id;
    });
    front_.assign(n, -1);
    last_on_.assign(graph_.segments.size(), -1);
    for (std::size_t k = 0; k < n; ++k) {
        const Car& c = cars_[order[k]];
        if (k + 1 < n && cars_[order[k + 1]].segment == c.segment) front_[order[k]] = int(order[k + 1]);
        if (k == 0 || cars_[order[k - 1]].segment != c.segment) last_on_[std::size_t(c.segment)] = int(order[k]);
    }

    // The junctions: which arm is in them, and the first car waiting on each arm.
    const std::size_t nj = graph_.junctions.size();
    std::vector<int> in_from(nj, -1);
    std::vector<std::array<int, 4>> first(nj, {-1, -1, -1, -1});
    std::vector<std::array<float, 4>> first_dist(nj, {1e9f, 1e9f, 1e9f, 1e9f});
    for (std::size_t i = 0; i < n; ++i) {
        Car& c = cars_[i];
        const LaneSegment& seg = graph_.segments[std::size_t(c.segment)];
        if (seg.junction >= 0) in_from[std::size_t(seg.junction)] = way_in(seg.junction, seg.from);
        if (c.next < 0) continue;
        const LaneSegment& nx = graph_.segments[std::size_t(c.next)];
        if (nx.junction < 0) continue;
        const float dist = seg.length - c.s;
        if (c.cleared) {
            // One let in that has not come up to its line (something stopped it) gives its turn back.
            if (seg.junction < 0 && dist - car_size(c.kind).length * 0.5f > kHoldDistance) {
                c.cleared = false;
            } else {
                in_from[std::size_t(nx.junction)] = way_in(nx.junction, nx.from);
                continue;
            }
        }
        if (dist > kAskDistance + car_size(c.kind).length * 0.5f) continue;
        const std::size_t j = std::size_t(nx.junction), side = std::size_t(nx.from);
        if (dist < first_dist[j][side]) {
            first_dist[j][side] = dist;
            first[j][side] = int(i);
        }
    }

    // One that has waited past its patience at a junction without lights has the next turn there:
    // nobody else is let in until it has gone, so a busy crossing stream cannot starve it.
    std::vector<int> claim(nj, -1);
    for (std::size_t j = 0; j < nj; ++j) {
        if (graph_.junctions[j].lights) continue;
        for (int side = 0; side < 4; ++side) {
            const int w = first[j][std::size_t(side)];
            if (w < 0 || cars_[std::size_t(w)].waited <= kPatience) continue;
            if (claim[j] < 0 || cars_[std::size_t(w)].waited > cars_[std::size_t(claim[j])].waited) claim[j] = w;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        Car& c = cars_[i];
        if (c.next < 0 || c.cleared) continue;
        const LaneSegment& seg = graph_.segments[std::size_t(c.segment)];
        const LaneSegment& nx = graph_.segments[std::size_t(c.next)];
        if (nx.junction < 0 || seg.junction >= 0) {
            // Out of a junction straight into the next one's tile: it goes on as it is.
            if (nx.junction >= 0) c.cleared = true;
            continue;
        }
        const std::size_t j = std::size_t(nx.junction);
        const Dir from = nx.from;
        if (first[j][std::size_t(from)] != int(i)) continue;
        if (claim[j] >= 0 && claim[j] != int(i)) continue;
        // Let in only when it is about to reach its line.
        const float to_line = seg.length - c.s - car_size(c.kind).length * 0.5f;
        if (to_line > std::max(kGrantDistance, c.speed * 1.5f)) continue;
        if (in_from[j] >= 0 && in_from[j] != way_in(int(j), from)) continue;
        // Into the box only with room beyond it, so no one stands across it waiting on a queue.
        bool room = true;
        for (int out : nx.next) {
            const int last = last_on_[std::size_t(out)];
            if (last < 0) continue;
            const Car& o = cars_[std::size_t(last)];
            if (o.s - car_size(o.kind).length * 0.5f < car_size(c.kind).length + kMinGap) room = false;
        }
        if (!room) continue;
        const Junction& jn = graph_.junctions[j];
        bool go;
        if (jn.lights) {
            go = green(int(j), from);
        } else if (jn.has_main()) {
            // The highway has the way; one coming off a ramp waits for a gap in both its lanes.
            go = true;
            if (!jn.main[int(from)])
                for (int s = 0; s < 4; ++s)
                    if (jn.main[s] && first[j][std::size_t(s)] >= 0) go = c.hurry > 0 || c.waited > kPatience;
        } else {
            const Dir right = LaneGraph::right_side_of(city::opposite(from));
            // One that has waited long enough takes its turn when the box is clear.
            go = first[j][std::size_t(right)] < 0 || c.hurry > 0 || c.waited > kPatience;
            if (!go) {
                // Every waiting arm has one waiting on its right: the one that has waited longest goes.
                bool ring = true;
                int best = -1;
                for (int s = 0; s < 4; ++s) {
                    const int w = first[j][std::size_t(s)];
                    if (w < 0) continue;
                    if (first[j][std::size_t(LaneGraph::right_side_of(city::opposite(Dir(s))))] < 0) ring = false;
                    const Car& o = cars_[std::size_t(w)];
                    if (best < 0 || o.waited > cars_[std::size_t(best)].waited ||
                        (o.waited == cars_[std::size_t(best)].waited && o.id < cars_[std::size_t(best)].id))
                        best = w;
                }
                go = ring && best == int(i);
            }
        }
        if (go) {
            c.cleared = true;
            in_from[j] = way_in(int(j), from);
        }
    }

    // Drive.
    for (std::size_t i = 0; i < n; ++i) {
        Car& c = cars_[i];
        const Ahead ahead = look_ahead(c, obstacles);
        const LaneSegment& seg = graph_.segments[std::size_t(c.segment)];
        float cruise = seg.turns() ? std::min(c.cruise, kTurnSpeed) : c.cruise;
        if (c.next >= 0 && graph_.segments[std::size_t(c.next)].turns()) {
            const float to_end = seg.length - c.s;
            cruise = std::min(cruise, kTurnSpeed + std::max(0.0f, to_end - 4) * 0.5f);
        }
        if (c.backing > 0) {
            c.backing -= dt;
            const float room = room_behind(c);
            c.speed = room > 1.0f ? -kBackSpeed : 0;
            if (c.s + c.speed * dt < 0) c.speed = 0;
        } else {
            // The intelligent-driver rule: free-road acceleration less what the gap ahead asks.
            const float v = std::max(c.speed, 0.0f);
            const float dv = v - ahead.speed;
            const float want = kMinGap + v * kHeadway + v * dv / (2 * std::sqrt(kAccel * kComfortBrake));
            const float gap = std::max(ahead.gap, 0.05f);
            float acc = kAccel * (1 - std::pow(v / std::max(cruise, 0.1f), 4.0f));
            if (ahead.gap < 1e8f) acc -= kAccel * (want / gap) * (want / gap);
            acc = std::max(acc, -kMaxBrake);
            c.speed = std::max(0.0f, v + acc * dt);
            // Never past what is ahead.
            if (ahead.gap < 1e8f) c.speed = std::min(c.speed, std::max(0.0f, ahead.gap - 0.3f) / dt);
        }
        // A truck coming straight at it close by: it makes room at once rather than stand in its way.
        if (ahead.why == Wait::Obstacle && ahead.head_on && ahead.gap < kHeadOnRoom && c.backing <= 0 &&
            room_behind(c) > 2.0f)
            c.backing = kBackSeconds * 0.6f;
        c.wait = c.speed < 0.2f ? ahead.why : Wait::None;
        if (c.wait == Wait::Junction && c.next >= 0) {
            const Junction& jn = graph_.junctions[std::size_t(std::max(graph_.segments[std::size_t(c.next)].junction, 0))];
            c.wait = jn.lights ? Wait::Light : Wait::GiveWay;
        }
        if (c.hurry > 0) c.hurry -= dt;
        if (c.wait == Wait::GiveWay || c.wait == Wait::Light) c.waited += dt;
        // Moved on along the lane, into the next segment when this one ends.
        c.s += c.speed * dt;
        while (c.s > graph_.segments[std::size_t(c.segment)].length && c.next >= 0) {
            c.s -= graph_.segments[std::size_t(c.segment)].length;
            const bool was_junction = graph_.segments[std::size_t(c.segment)].junction >= 0;
            c.segment = c.next;
            c.next = choose_next(c.segment);
            if (!was_junction || graph_.segments[std::size_t(c.segment)].junction < 0) c.cleared = false;
            c.waited = 0;
        }
        c.s = std::clamp(c.s, 0.0f, graph_.segments[std::size_t(c.segment)].length);
        place(c);
        // Standing is not having got half a metre anywhere, however it crept meanwhile.
        if (glm::length(c.position - c.still_from) > 0.5f) {
            c.still = 0;
            c.still_from = c.position;
        } else {
            c.still += dt;
        }
        // Stuck: it backs off a little if it stands in view, else it goes. At a red light it waits
        // longer: a whole red and more.
        const float patience = c.wait == Wait::Light ? tuning_.stuck_seconds * 3 : tuning_.stuck_seconds;
        if (c.still > patience && c.backing <= 0) {
            c.still = 0;
            c.backing = kBackSeconds;
            c.hurry = 3;
        }
    }

    // Retire the far and the stuck, out of sight.
    cars_.erase(std::remove_if(cars_.begin(), cars_.end(),
                               [&](const Car& c) {
                                   if (!tuning_.spawn) return false;
                                   const float d =
                                       glm::length(Vec3{c.position.x - focus.x, 0, c.position.z - focus.z});
                                   if (view.sees(c.position)) return false;
                                   return d > tuning_.retire || (c.backing > 0 && d > 40);
                               }),
                cars_.end());
}

void TrafficSim::horn(Vec3 at, Vec3 forward) {
    const Vec3 f = glm::normalize(Vec3{forward.x, 0, forward.z} + Vec3(1e-6f, 0, 0));
    for (Car& c : cars_) {
        const Vec3 d{c.position.x - at.x, 0, c.position.z - at.z};
        const float ahead = glm::dot(d, f);
        if (ahead < 0 || ahead > 30 || std::fabs(glm::dot(d, right_of_heading(f))) > 5) continue;
        // Waiting at a light or behind a car is waiting for something; the horn does not move it.
        if (c.wait == Wait::GiveWay || c.wait == Wait::Junction) c.hurry = 3;
    }
}

}  // namespace rv::traffic
