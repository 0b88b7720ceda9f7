#pragma once
// Autopilot: the built-in driver of the truck on its object. Each frame it reads the truck's pose and
// speed, keeps a route from the navigation service to its destination (moved to the right of the road's
// centre line where the mesh allows), and sets the VehicleController's controls from AutopilotDriver.
// While enabled it owns the truck's controls; disabled, it lets go of them and the player's controls
// take over. Without a target of its own it drives to the route line's target.
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "guidance/autopilot_driver.hpp"

namespace rv {

class NavigationService;
class VehicleController;

class Autopilot : public Behaviour {
  public:
    Ref<SceneObject> target;       // the destination; empty: the target of the scene's DrawNavigationPath
    float cruise_speed = 50;       // km/h on a straight road
    float lane_offset = 1.5f;      // m right of the route's centre line
    bool prefer_few_turns = true;  // takes a route with fewer sharp turns when it is quicker to drive

    AutopilotMode mode() const { return driver_.mode(); }
    const AutopilotDriver& driver() const { return driver_; }
    int routes_planned() const { return routes_planned_; }
    Vec3 routed_to() const { return routed_to_; }  // where the last route was planned to

    // What the truck's sensors read this frame, and the route (lane offset applied) from `from` to
    // `to`: the autopilot's own queries, which the benchmarks also replay by themselves.
    AutopilotTruck sense(VehicleController& vc) const;
    std::vector<Vec3> planned_route(Vec3 from, Vec3 to) const;

    void on_enable() override;
    void on_disable() override;
    void on_update() override;
    void on_collision_enter(const Collision& c) override;
    static void reflect(TypeBuilder<Autopilot>& t);

  private:
    VehicleController* truck();
    SceneObject* destination();
    void plan(Vec3 from, Vec3 to);
    std::vector<Vec3> route(NavigationService& nav, Vec3 from, Vec3 to) const;
    std::vector<Vec3> route_from(NavigationService& nav, Vec3 from, Vec3 to) const;

    AutopilotDriver driver_;
    Vec3 routed_to_{0};
    bool routed_ = false;
    float since_plan_ = 1e9f;
    Ref<SceneObject> found_;  // the route line's target, when there is no target of our own
    bool had_found_ = false;
    float since_search_ = 1e9f;
    float truck_half_width_ = 1.2f;  // m, from the truck's box collider
    float truck_half_length_ = 3.0f;  // m from its middle to its front
    int routes_planned_ = 0;
    bool warned_ = false, warned_no_target_ = false;
};

}  // namespace rv
