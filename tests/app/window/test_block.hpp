#pragma once
// A generated block of streets for the window tests of the renderer's batching: a road grid of many
// small standing renderers (buildings, trees), a truck driving a loop with its route ribbon ahead of
// it, a spawn effect at the destination, and a chase-style camera. Built from the engine's ordinary
// components, so it exercises exactly what a scene file would. (The game's own city arrives merged.)
#include <vector>

#include "engine/math.hpp"

namespace rv {

class Engine;
class SceneObject;

struct TestCityOptions {
    int blocks = 10;        // blocks per side of the grid
    float block_size = 60;  // metres between road centres
    bool trees = true;
};

class TestCity {
  public:
    // Replaces the loaded scenes with a scene "TestCity" holding the generated objects.
    static TestCity build(Engine& engine, const TestCityOptions& options = {});

    // Places the truck `t` seconds into its loop and the camera behind it.
    void update(float t);
    Vec3 truck_position() const;
    SceneObject* truck() const { return truck_; }
    SceneObject* camera() const { return camera_; }
    int object_count() const { return objects_; }

  private:
    Vec3 point_at(float distance, Vec3* direction) const;
    std::vector<Vec3> loop_;  // the truck's closed path
    float loop_length_ = 0;
    SceneObject* truck_ = nullptr;
    SceneObject* camera_ = nullptr;
    SceneObject* route_ = nullptr;
    int objects_ = 0;
};

}  // namespace rv
