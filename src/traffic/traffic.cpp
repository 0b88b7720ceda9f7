#include "traffic/traffic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "guidance/road_users.hpp"
#include "city/city_builder.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "mission/level_state.hpp"
#include "traffic/car_models.hpp"
#include "traffic/traffic_run.hpp"

namespace rv::traffic {
namespace {

using city::Dir;
using city::TileCoord;
using city::TileKind;

constexpr float kParkedCell = 100;  // m: the parked cars of one square are drawn as one mesh
// Cars beyond this are not drawn (the driving camera's distance for their layer).
constexpr float kCarCullDistance = 160;
constexpr float kPinnedSeconds = 5;  // a loose car the crawling truck keeps meeting this long goes
// A loose car riding the moving truck's nose this long slides off to the side; twice as long, it goes.
constexpr float kOnNoseSeconds = 2;
constexpr float kSlideOffSpeed = 5;  // m/s across the truck
constexpr float kJumpDistance = 3;  // m in one step beyond its pace: the truck was put somewhere, not driven
constexpr float kRoomOnReset = 15;   // m round a truck put back on the road kept free of cars

Quat yaw_of(Vec3 heading) {
    return glm::angleAxis(std::atan2(heading.x, heading.z), Vec3(0, 1, 0));
}

// The player's truck as a box on the ground: its solid colliders' reach along and across it.
Obstacle truck_box(SceneObject& truck) {
    Obstacle o;
    const Transform& t = truck.transform();
    o.position = t.position();
    o.forward = t.rotation() * Vec3(0, 0, 1);
    float along = 0, across = 0;
    for (Collider* c : truck.get_components_in_children<Collider>()) {
        if (c->is_trigger || c->shape != ColliderShape::Box) continue;
        const Vec3 local = glm::inverse(t.rotation()) * (c->transform().position() - o.position);
        along = std::max(along, std::fabs(local.z + c->center.z) + c->size.z * 0.5f);
        across = std::max(across, std::fabs(local.x + c->center.x) + c->size.x * 0.5f);
    }
    if (along > 0.5f) o.half_length = along;
    if (across > 0.5f) o.half_width = across;
    // Where it will be in a second counts too: a car about to cross its way waits for it.
    if (const RigidBody* rb = truck.get_component<RigidBody>()) {
        const float ahead = std::max(glm::dot(rb->velocity, o.forward), 0.0f) * 1.2f;
        o.position += o.forward * (ahead * 0.5f);
        o.half_length += ahead * 0.5f;
    }
    return o;
}

bool residential_or_shops(TileKind k) {
    return k == TileKind::Houses || k == TileKind::Blocks || k == TileKind::Shop;
}

// The same every run for a tile: parked cars are part of the street, not of the traffic's dice.
std::uint32_t tile_hash(TileCoord t, int side) {
    std::uint32_t h = std::uint32_t(t.col) * 73856093u ^ std::uint32_t(t.row) * 19349663u ^ std::uint32_t(side) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

}  // namespace

void Traffic::on_start() {
    const std::string density = traffic_density(engine());
    const int cars = cars_for_density(density);
    if (cars == 0) return;  // an empty city: nothing of the traffic exists
    std::vector<std::string> problems;
    const std::string path = (engine().options().assets_dir / cityFile).string();
    auto d = city::load_city_description(path, &problems);
    if (!d) {
        log_warning("Traffic on {}: no city description at {} ({}); the streets stay empty", object().path(), path,
                    problems.empty() ? "unreadable" : problems.front());
        return;
    }
    graph_ = std::make_unique<LaneGraph>(LaneGraph::build(*d));
    TrafficTuning tuning;
    tuning.cars = cars;
    sim_ = std::make_unique<TrafficSim>(*graph_, traffic_run(engine()).seed, tuning);
    root_ = &engine().create_object("Cars", &object());
    park(*d);
    log_info("traffic: {} ({} cars round the truck, {} parked, {} lanes)", density, cars, parked_.size(),
             graph_->segments.size());
    step_sub_ = engine().fixed_step.subscribe([this](float dt) { step(dt); });
    horned_ = Managers::GameManagerMaster::OnHorned.subscribe([this] {
        SceneObject* truck = Managers::level_player();
        if (truck && sim_)
            sim_->horn(truck->transform().position(), truck->transform().rotation() * Vec3(0, 0, 1));
    });
}

void CarBody::on_collision_enter(const Collision& c) {
    if (owner && c.other && c.other->has_object()) owner->hit(car, c.other->object());
}

void Traffic::hit(std::uint32_t car, const SceneObject& by) {
    const SceneObject* truck = Managers::level_player();
    for (const SceneObject* o = &by; o; o = o->parent())
        if (o == truck) {
            if (std::find(hits_.begin(), hits_.end(), car) == hits_.end()) hits_.push_back(car);
            return;
        }
}

void Traffic::knock_loose(std::uint32_t id) {
    const Car* c = sim_->find(id);
    auto it = std::find_if(shown_.begin(), shown_.end(), [id](const Shown& s) { return s.id == id; });
    if (!c || it == shown_.end()) return;
    const CarSize size = car_size(c->kind);
    SceneObject* o = make_car(fmt::format("Loose{}", id), c->kind, c->colour, root_);
    o->transform().set_position(c->position + Vec3(0, 0.02f, 0));
    o->transform().set_rotation(yaw_of(c->heading));
    auto* rb = o->add_component<RigidBody>();
    rb->mass = c->kind == CarKind::Bus ? 9000.0f : c->kind == CarKind::Van ? 2200.0f : 1200.0f;
    rb->drag = 0.4f;
    rb->angular_drag = 0.8f;
    // Upright, turning only about its height: a low-poly car rolling over would look like a toy.
    rb->constraints = FreezeRotationX | FreezeRotationZ;
    // A round body slides along and rides up a kerb when pushed, where a box would wedge under it.
    auto* col = o->add_component<Collider>();
    col->shape = ColliderShape::Sphere;
    col->radius = size.width * 0.5f;
    col->center = {0, col->radius, 0};
    loose_.push_back({o, c->kind});
    log_info("traffic: the truck ran into car {}; it is loose", id);
    engine().destroy(*it->object);
    shown_.erase(it);
    sim_->remove(id);
}

void Traffic::on_destroy() {
    step_sub_.reset();
    horned_ = {};
}

int Traffic::near_cars() const {
    int n = 0;
    for (const Shown& s : shown_) n += s.body && s.body->active_self();
    return n;
}

SceneObject* Traffic::make_car(const std::string& name, CarKind kind, int paint, SceneObject* parent) {
    SceneObject& o = engine().create_object(name, parent);
    o.set_layer(kTrafficLayer);
    auto* mr = o.add_component<MeshRenderer>();
    mr->mesh = car_mesh(kind, paint);
    mr->material.name = "default";
    return &o;
}

void Traffic::park(const city::CityDescription& d) {
    SceneObject& parked = engine().create_object("Parked", &object());
    std::map<std::pair<int, int>, MeshData> parked_meshes;
    std::uint64_t layout_hash = 0xcbf29ce484222325ull;
    auto links = [&](TileCoord t) {
        int n = 0;
        for (int i = 0; i < 4; ++i) n += d.connects(t, Dir(i));
        return n;
    };
    for (int row = 0; row < d.rows; ++row)
        for (int col = 0; col < d.cols; ++col) {
            const TileCoord t{col, row};
            if (d.at(t) != TileKind::Street) continue;
            const bool ns = d.connects(t, Dir::North) && d.connects(t, Dir::South);
            const bool ew = d.connects(t, Dir::East) && d.connects(t, Dir::West);
            if (links(t) != 2 || ns == ew) continue;
            // Clear of junctions, where cars turn, and of where a level's truck starts.
            const Dir along = ns ? Dir::North : Dir::East;
            if (links(city::step(t, along)) > 2 || links(city::step(t, city::opposite(along))) > 2) continue;
            bool start = false;
            for (const auto& l : d.levels) start = start || (l.depot.empty() && l.tile == t);
            // Nor by a gate: a truck swings wide across the kerbs either side turning in or out.
            for (const auto& p : d.places)
                start = start || p.gate == t || p.gate == city::step(t, along) ||
                        p.gate == city::step(t, city::opposite(along));
            if (start) continue;
            for (Dir side : {ns ? Dir::East : Dir::North, ns ? Dir::West : Dir::South}) {
                if (!residential_or_shops(d.at_or_grass(city::step(t, side)))) continue;
                const std::uint32_t h = tile_hash(t, int(side));
                if (h % 100 >= 30) continue;
                // Facing the way the lane on its side runs, its wheels against the kerb.
                Dir heading = along;
                if (LaneGraph::right_side_of(heading) != side) heading = city::opposite(heading);
                const CarKind kind = (h >> 8) % 5 == 0 ? CarKind::Van : CarKind::Car;
                const CarSize size = car_size(kind);
                // Two wheels up on the kerb, as in a street of houses: a truck in its lane passes.
                const float lateral = city::road_half_width(TileKind::Street) - 0.05f;
                const float shift = (float((h >> 12) % 100) / 100.0f - 0.5f) * (d.tile_size - size.length - 4);
                const Vec3 fwd = city::world_direction(heading);
                const Vec3 at = d.world_tile_center(t) + right_of_heading(fwd) * lateral + fwd * shift +
                                Vec3(0, city::kKerbHeight * 0.5f, 0);
                // Leaning away from the kerb it stands on: its right side, on the kerb, up.
                const float lean = std::atan2(city::kKerbHeight, size.width);
                Quat tilt = glm::angleAxis(lean, fwd);
                if ((tilt * right_of_heading(fwd)).y < 0) tilt = glm::angleAxis(-lean, fwd);
                const Quat rot = tilt * yaw_of(fwd);
                SceneObject& car = engine().create_object(fmt::format("P{}_{}_{}", col, row, int(side)), &parked);
                car.set_layer(kTrafficLayer);
                car.transform().set_position(at);
                car.transform().set_rotation(rot);
                auto* box = car.add_component<Collider>();
                box->size = {size.width, size.height, size.length};
                box->center = {0, size.height * 0.5f, 0};
                parked_.push_back(&car);
                // Drawn merged with the others of its part of town: a few draws for them all.
                const std::pair<int, int> cell{int(std::floor(at.x / kParkedCell)), int(std::floor(at.z / kParkedCell))};
                MeshData& m = parked_meshes[cell];
                m.append(car_model(kind, int(h >> 20)), glm::translate(Mat4(1.0f), at) * glm::mat4_cast(rot));
                std::uint32_t bits[3];
                std::memcpy(bits, &at, sizeof bits);
                for (std::uint32_t b : bits) layout_hash = (layout_hash ^ b) * 0x100000001b3ull;
            }
        }
    for (auto& [cell, mesh] : parked_meshes) {
        const std::string name = fmt::format("traffic:parked:{:016x}:{}_{}", layout_hash, cell.first, cell.second);
        if (!find_generated_mesh(name)) {
            auto g = std::make_shared<GeneratedMesh>();
            g->positions = std::move(mesh.positions);
            g->normals = std::move(mesh.normals);
            g->colors = std::move(mesh.colors);
            g->indices = std::move(mesh.indices);
            publish_mesh(name, std::move(g));
        }
        SceneObject& o = engine().create_object(fmt::format("Drawn{}_{}", cell.first, cell.second), &parked);
        o.set_layer(kTrafficLayer);
        auto* mr = o.add_component<MeshRenderer>();
        mr->mesh = name;
        mr->material.name = "default";
    }
}

void Traffic::step(float dt) {
    SceneObject* truck = Managers::level_player();
    if (!sim_ || !truck) return;
    // The driving camera draws the cars no farther than the small props round them.
    const auto* lm = Managers::LevelManager::instance.get();
    if (SceneObject* cam_obj = lm ? lm->m_Camera.get() : nullptr)
        if (auto* cam = cam_obj->get_component<Camera>();
            cam && cam->cull_distances.size() > std::size_t(kTrafficLayer) &&
            cam->cull_distances[std::size_t(kTrafficLayer)] != kCarCullDistance)
            cam->cull_distances[std::size_t(kTrafficLayer)] = kCarCullDistance;
    const Obstacle box = truck_box(*truck);
    // What the truck knocked loose in the step just run leaves the traffic; loose cars far behind go.
    for (std::uint32_t id : hits_) knock_loose(id);
    hits_.clear();
    // The truck put back on the road (R, a level's start) lands among whatever drove there: the cars
    // round it give it room rather than stand against it.
    const Vec3 truck_at = truck->transform().position();
    const RigidBody* moving = truck->get_component<RigidBody>();
    const float driven = (moving ? glm::length(moving->velocity) : 0.0f) * dt * 2.0f;
    if (last_truck_ && glm::length(truck_at - *last_truck_) > kJumpDistance + driven) {
        std::vector<std::uint32_t> close;
        for (const Car& c : sim_->cars())
            if (glm::length(c.position - truck_at) < kRoomOnReset) close.push_back(c.id);
        for (std::uint32_t id : close) sim_->remove(id);
        loose_.erase(std::remove_if(loose_.begin(), loose_.end(),
                                    [&](Loose& l) {
                                        const bool near = glm::length(l.object->transform().position() - truck_at) < kRoomOnReset;
                                        if (near) engine().destroy(*l.object);
                                        return near;
                                    }),
                     loose_.end());
    }
    last_truck_ = truck_at;
    std::vector<Obstacle> obstacles{box};
    // The player looks from behind the truck along it; cars come and go outside that.
    View view;
    const Vec3 f = glm::length(Vec3{box.forward.x, 0, box.forward.z}) > 1e-4f
                       ? glm::normalize(Vec3{box.forward.x, 0, box.forward.z})
                       : Vec3{0, 0, 1};
    view.eye = box.position - f * 12.0f;
    view.forward = f;
    const RigidBody* truck_body = truck->get_component<RigidBody>();
    const float truck_speed = truck_body ? glm::length(truck_body->velocity) : 0.0f;
    loose_.erase(std::remove_if(loose_.begin(), loose_.end(),
                                [&](Loose& l) {
                                    const Vec3 p = l.object->transform().position();
                                    // Pinned between the truck and a wall: the truck cannot push it
                                    // on, and it cannot get out; it goes rather than hold the truck.
                                    const Vec3 local = glm::inverse(truck->transform().rotation()) * (p - box.position);
                                    const bool pressed = std::fabs(local.x) < box.half_width + 2.5f &&
                                                         std::fabs(local.z) < box.half_length + 3.5f;
                                    l.pinned = pressed && truck_speed < 8.0f ? l.pinned + dt : 0.0f;
                                    // Carried along ahead of the truck at whatever speed: it would ride
                                    // there into the next wall, and the player could only press R.
                                    // The box reaches a second ahead of a moving truck; the nose does not.
                                    const Vec3 at = truck->transform().position();
                                    const float half = box.half_length - glm::length(box.position - at);
                                    const Vec3 own = glm::inverse(truck->transform().rotation()) * (p - at);
                                    const bool on_nose = own.z > half - 0.5f && own.z < half + 4.0f &&
                                                         std::fabs(own.x) < box.half_width + 1.5f &&
                                                         truck_speed > 1.0f;
                                    l.on_nose = on_nose ? l.on_nose + dt : 0.0f;
                                    if (l.on_nose > kOnNoseSeconds)
                                        if (auto* rb = l.object->get_component<RigidBody>()) {
                                            const Vec3 right = right_of_heading(f);
                                            const float side = glm::dot(p - box.position, right) < 0 ? -1.0f : 1.0f;
                                            const Vec3 along = truck_body ? truck_body->velocity : Vec3(0);
                                            rb->velocity = Vec3(along.x, rb->velocity.y, along.z) +
                                                           right * (side * kSlideOffSpeed);
                                        }
                                    const bool gone = l.pinned > kPinnedSeconds || l.on_nose > 2 * kOnNoseSeconds ||
                                                      (glm::length(p - box.position) > 150 && !view.sees(p));
                                    if (gone) engine().destroy(*l.object);
                                    return gone;
                                }),
                 loose_.end());
    for (const Loose& l : loose_) {
        const CarSize size = car_size(l.kind);
        const Transform& t = l.object->transform();
        obstacles.push_back({t.position(), t.rotation() * Vec3(0, 0, 1), size.length * 0.5f, size.width * 0.5f});
    }
    sim_->step(dt, box.position, view, obstacles);
    // What the autopilot keeps its gap to: the moving cars round the truck.
    std::vector<RoadUser>& near = road_users(engine()).near;
    near.clear();
    for (const Car& c : sim_->cars()) {
        if (glm::length(c.position - box.position) > 60) continue;
        const CarSize size = car_size(c.kind);
        near.push_back({c.position, c.heading, size.length * 0.5f, size.width * 0.5f, c.speed});
    }
    show();
}

void Traffic::show() {
    const SceneObject* truck = Managers::level_player();
    const Vec3 focus = truck ? truck->transform().position() : Vec3(0);
    const std::vector<Car>& cars = sim_->cars();
    // Both lists are in the order the cars were made: walk them together.
    std::vector<Shown> kept;
    kept.reserve(cars.size());
    std::size_t k = 0;
    for (const Car& c : cars) {
        while (k < shown_.size() && shown_[k].id < c.id) {
            engine().destroy(*shown_[k].object);
            ++k;
        }
        Shown s;
        if (k < shown_.size() && shown_[k].id == c.id) {
            s = shown_[k++];
        } else {
            s.id = c.id;
            s.object = make_car(fmt::format("Car{}", c.id), c.kind, c.colour, root_);
            const CarSize size = car_size(c.kind);
            SceneObject& body = engine().create_object("Body", s.object);
            body.set_layer(kTrafficLayer);
            body.set_active(false);
            auto* rb = body.add_component<RigidBody>();
            rb->is_kinematic = true;
            rb->use_gravity = false;
            rb->mass = 1200;
            auto* col = body.add_component<Collider>();
            col->size = {size.width, size.height, size.length};
            col->center = {0, size.height * 0.5f, 0};
            auto* hit = body.add_component<CarBody>();
            hit->owner = this;
            hit->car = c.id;
            s.body = &body;
        }
        s.object->transform().set_position(c.position);
        s.object->transform().set_rotation(yaw_of(c.heading));
        const bool near = glm::length(c.position - focus) < nearRadius;
        if (s.body->active_self() != near) s.body->set_active(near);
        kept.push_back(s);
    }
    for (; k < shown_.size(); ++k) engine().destroy(*shown_[k].object);
    shown_ = std::move(kept);
}

void Traffic::reflect(TypeBuilder<Traffic>& t) {
    t.field("cityFile", &Traffic::cityFile).field("nearRadius", &Traffic::nearRadius);
}

}  // namespace rv::traffic
