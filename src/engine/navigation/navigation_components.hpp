#pragma once
// The navigation component: an agent that walks its route over the navigation service's mesh.
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"

namespace rv {

// An agent that follows the straight-path corners of its route at its own speed. While disabled it
// does not move; enabled again, it goes on from wherever its object is.
class NavAgent : public Component {
  public:
    float speed = 3.5f;
    bool stopped = false;
    Vec3 destination{0};
    std::vector<Vec3> corners;  // current path, from the agent toward the destination
    float stopping_distance = 0.2f;
    bool set_destination(Vec3 target);
    void warp(Vec3 p);
    void on_enable() override;
    void on_update() override;
    static void reflect(TypeBuilder<NavAgent>& t);

  private:
    void replan();
    size_t next_corner_ = 1;
    bool has_path_ = false;
    bool replan_ = false;
};

// Registers this domain's components and their records (called from the type list).
void register_navigation_components(TypeRegistry& r);

}  // namespace rv
