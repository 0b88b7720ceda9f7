#pragma once
// The city with a truck driving one level's route, for the frame-time benchmark, the window tests
// and the README pictures: the route comes from the scene's navigation service (a real path over the
// road surfaces), the route line runs ahead of the truck and a chase-style camera follows it with the
// cull distances the driving camera uses (props 100 m, trees 100 m, buildings 200 m). Level 0 flies
// the camera high over the whole city instead.
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace rv {

class Engine;
class SceneObject;

struct CityDriveOptions {
    std::string description = "city/city.json";  // inside the assets folder
    int level = 8;                               // whose route the truck drives; 0: the view from above
    float speed = 11;                            // m/s
};

class CityDrive {
  public:
    // Replaces the loaded scenes with a scene "CityDrive". An empty drive (no truck) when the city
    // does not build; the problems are in the log.
    static CityDrive build(Engine& engine, const CityDriveOptions& options = {});

    // Places the truck `t` seconds along its route and the camera behind it.
    void update(float t);
    bool ok() const { return truck_ != nullptr; }
    Vec3 truck_position() const;
    SceneObject* truck() const { return truck_; }
    SceneObject* camera() const { return camera_; }
    const std::vector<Vec3>& route() const { return route_points_; }
    float route_length() const { return length_; }

  private:
    Vec3 point_at(float distance) const;
    std::vector<Vec3> route_points_;
    float length_ = 0;
    float speed_ = 11;
    bool aerial_ = false;
    SceneObject* truck_ = nullptr;
    SceneObject* camera_ = nullptr;
    SceneObject* line_ = nullptr;
};

// Culling the driving camera gives the city's layers (metres; 0 = the far plane).
inline constexpr float kPropCullDistance = 100, kTreeCullDistance = 100, kBuildingCullDistance = 200;

}  // namespace rv
