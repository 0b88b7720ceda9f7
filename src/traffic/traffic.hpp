#pragma once
// Traffic: the city's cars in the gameplay scene. When its object starts it reads the city, makes the
// lane graph and, unless the run's traffic is off, puts parked cars along the kerbs of the residential
// and shopping streets and drives cars round the player's truck in every fixed physics step. The cars
// near the truck have kinematic bodies the truck hits (and that count as a hit wherever hits count);
// the others only move along their lanes. They carry no tag and stand on a layer of their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "city/city_description.hpp"
#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/reflect.hpp"
#include "mission/click_action.hpp"
#include "traffic/lane_graph.hpp"
#include "traffic/traffic_sim.hpp"

namespace rv::traffic {

inline constexpr int kTrafficLayer = 13;

class Traffic;

// On the body of a car near the truck: tells the traffic when the player's truck runs into it.
class CarBody : public Behaviour {
  public:
    Traffic* owner = nullptr;
    std::uint32_t car = 0;
    void on_collision_enter(const Collision& c) override;
    static void reflect(TypeBuilder<CarBody>&) {}
};

class Traffic : public Behaviour {
  public:
    std::string cityFile = "city/city.json";  // under the assets folder
    float nearRadius = 70;                    // cars closer to the truck than this have bodies

    void on_start() override;
    void on_destroy() override;
    static void reflect(TypeBuilder<Traffic>& t);

    // Null while the city is empty (traffic off, no city).
    const TrafficSim* sim() const { return sim_.get(); }
    int parked_cars() const { return int(parked_.size()); }
    int near_cars() const;
    int loose_cars() const { return int(loose_.size()); }
    // A car the player's truck ran into: it leaves the traffic and is a loose body the truck shoves.
    void hit(std::uint32_t car, const SceneObject& by);

  private:
    struct Shown {
        std::uint32_t id = 0;
        SceneObject* object = nullptr;
        SceneObject* body = nullptr;
    };
    void step(float dt);
    void show();
    void park(const city::CityDescription& d);
    void knock_loose(std::uint32_t id);
    SceneObject* make_car(const std::string& name, CarKind kind, int paint, SceneObject* parent);

    std::unique_ptr<LaneGraph> graph_;
    std::unique_ptr<TrafficSim> sim_;
    Subscription step_sub_;
    Managers::ClickActionEvent::Connection horned_;
    std::vector<Shown> shown_;
    std::vector<SceneObject*> parked_;
    std::vector<std::uint32_t> hits_;  // cars hit since the last step, in the order they were hit
    struct Loose {
        SceneObject* object = nullptr;
        CarKind kind = CarKind::Car;
        float pinned = 0;  // seconds the truck has stood pressing it
        float on_nose = 0;  // seconds it has ridden ahead of the moving truck
    };
    std::vector<Loose> loose_;
    std::optional<Vec3> last_truck_;  // where the truck stood at the last step
    SceneObject* root_ = nullptr;
};

}  // namespace rv::traffic
