#pragma once
// The people of a level's streets as a component: it moves the crowd on in every fixed step (after
// the physics, so it sees the truck where the step left it) and, in a watched frame, redraws them all
// as one mesh on a child object of the people's own layer. A run nobody watches leaves them standing
// where they are (none, from its start): they only feed the picture. It has no collider and no body: nothing
// it does reaches the physics, the level's zones or the truck.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/reflect.hpp"
#include "people/people.hpp"

namespace rv {
class Engine;
}

namespace rv::people {

// The layer the people are drawn on; no level zone, trigger or camera cull names it.
inline constexpr int kPeopleLayer = 13;

class StreetPeople : public Behaviour {
  public:
    // Set before the component starts: what makes the crowd to walk (the navigation service's
    // walkways', asked for at the first watched step, so a run nobody watches never loads their
    // mesh), the settings (count and seed) and where the player's truck is.
    using CrowdMaker = std::function<std::unique_ptr<rv::Crowd>()>;
    void setup(CrowdMaker crowd, const Settings& settings, std::function<SceneObject*()> truck);

    void on_enable() override;
    void on_disable() override;
    void on_late_update() override;

    // Null until the first watched step.
    const People* people() const { return people_ ? &*people_ : nullptr; }
    // The truck as the last step saw it.
    const Truck& truck() const { return truck_; }
    // The name the people's mesh is published under.
    const std::string& mesh_name() const { return mesh_name_; }
    // Made by code only: nothing of it is read from or written to a scene file.
    static void reflect(TypeBuilder<StreetPeople>&) {}

  private:
    void fixed_step(float dt);

    std::optional<People> people_;
    CrowdMaker make_crowd_;
    Settings settings_;
    std::function<SceneObject*()> find_truck_;
    Truck truck_;
    std::optional<Vec3> last_truck_position_;
    const SceneObject* measured_ = nullptr;  // the truck whose footprint truck_ holds
    Subscription steps_;
    std::string mesh_name_;
    std::uint64_t drawn_version_ = 0, version_ = 0;
};

// Puts the people into the scene just built: a "People" object with its StreetPeople, when the
// traffic level asks for any. Returns it (null for nobody).
StreetPeople* add_street_people(Engine& engine, int count, std::uint64_t seed, std::function<SceneObject*()> truck);

}  // namespace rv::people
