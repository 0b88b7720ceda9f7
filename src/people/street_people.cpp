#include "people/street_people.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/render_components.hpp"
#include "people/people_look.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv::people {

namespace {
// A step's move above this is a jump of the truck (a reset), not its speed.
constexpr float kMaxTruckSpeed = 60;  // m/s

// Half the truck's footprint as its posts see it: its wheels, with the bodywork past them; the
// default when it has no wheels yet.
Vec3 footprint_of(const VehicleController& vc) {
    float hx = 0.9f, hz = 1.5f;
    const Quat inv = glm::inverse(vc.transform().rotation());
    const Vec3 at = vc.transform().position();
    std::vector<Vec3> centres = vc.wheel_positions;
    if (centres.empty())
        for (int i = 0; i < vc.wheel_count(); ++i) centres.push_back(inv * (vc.wheel_position(i) - at));
    if (centres.empty()) return Truck{}.half;
    for (Vec3 c : centres) hx = std::max(hx, std::abs(c.x)), hz = std::max(hz, std::abs(c.z));
    return {hx + 0.3f, Truck{}.half.y, hz + vc.wheel_radius + 0.6f};
}
}  // namespace

void StreetPeople::setup(CrowdMaker crowd, const Settings& settings, std::function<SceneObject*()> truck) {
    make_crowd_ = std::move(crowd);
    settings_ = settings;
    find_truck_ = std::move(truck);
    // One name for every level's people: the renderer keeps one mesh for them however often a level
    // is loaded (only one level's people are ever drawn).
    mesh_name_ = std::string(kChangingMeshPrefix) + "people";
}

void StreetPeople::on_enable() {
    steps_ = engine().fixed_step.subscribe([this](float dt) { fixed_step(dt); });
}

void StreetPeople::on_disable() {
    steps_.reset();
}

void StreetPeople::fixed_step(float dt) {
    // Nothing of the game reads the people: a run nobody watches leaves them out (its speed is the
    // headless play's), and plays to the bit as a watched one does.
    if (dt <= 0 || !engine().watched()) return;
    if (!people_) {
        if (!make_crowd_) return;
        auto crowd = make_crowd_();
        make_crowd_ = nullptr;
        if (!crowd) return;
        people_.emplace(std::move(crowd), settings_);
    }
    SceneObject* truck = find_truck_ ? find_truck_() : nullptr;
    truck_.present = truck != nullptr;
    Vec3 centre = last_truck_position_.value_or(Vec3(0));
    if (truck) {
        const Transform& t = truck->transform();
        const Vec3 at = t.position();
        Vec3 f = t.forward();
        f.y = 0;
        const float fl = std::sqrt(f.x * f.x + f.z * f.z);
        truck_.forward = fl > 1e-4f ? f / fl : Vec3(0, 0, 1);
        truck_.velocity = last_truck_position_ ? (at - *last_truck_position_) / dt : Vec3(0);
        if (glm::length(truck_.velocity) > kMaxTruckSpeed) truck_.velocity = Vec3(0);
        truck_.position = at;
        const auto* vc = truck->get_component<VehicleController>();
        truck_.horn = vc && vc->horn();
        // Measured once per truck: a level's truck keeps its wheels.
        if (vc && (vc->has_vehicle() && measured_ != truck)) {
            truck_.half = footprint_of(*vc);
            measured_ = truck;
        }
        last_truck_position_ = at;
        centre = at;
    }
    people_->step(dt, centre, truck_);
    ++version_;
}

void StreetPeople::on_late_update() {
    // Only what a frame shows needs the mesh: an unwatched run never builds it.
    if (!people_ || !engine().watched() || drawn_version_ == version_) return;
    drawn_version_ = version_;
    auto mesh = std::make_shared<GeneratedMesh>();
    build_people_mesh(people_->people(), *mesh);
    const bool any = !mesh->indices.empty();
    if (any) publish_mesh(mesh_name_, std::move(mesh));
    SceneObject* look = object().children().empty() ? nullptr : object().children().front().get();
    if (!look) return;
    if (auto* mr = look->get_component<MeshRenderer>()) {
        if (any && mr->mesh != mesh_name_) mr->mesh = mesh_name_;
        mr->set_enabled(any);
    }
}

StreetPeople* add_street_people(Engine& engine, int count, std::uint64_t seed, std::function<SceneObject*()> truck) {
    if (count <= 0 || !engine.services().navigation) return nullptr;
    SceneObject& root = engine.create_object("People");
    root.set_layer(kPeopleLayer);
    auto* people = root.add_component<StreetPeople>();
    Settings s;
    s.count = count;
    s.seed = seed;
    people->setup([&engine, count] { return engine.services().navigation->make_walkway_crowd(count); }, s,
                  std::move(truck));
    SceneObject& look = engine.create_object("Look", &root);
    look.set_layer(kPeopleLayer);
    auto* mr = look.add_component<MeshRenderer>();
    mr->material.name = "default";
    mr->set_enabled(false);
    return people;
}

}  // namespace rv::people
