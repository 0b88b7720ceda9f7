#pragma once
// Turns and steers a model's wheels from how the model itself moves, for a truck that has no
// physics of its own (the ghost): a wheel turns by the distance rolled over its radius, the front
// ones steer into the curve the model follows, and the model's lamps show braking and backing.
#include <vector>

#include "engine/handle.hpp"
#include "engine/math.hpp"

namespace rv {

class SceneObject;
class TruckLights;

class MotionWheels {
  public:
    // Finds the model's Wheel* objects (their size gives the radius) and its lamps; `model` is
    // the object whose pose move() is told.
    void attach(SceneObject& model);
    // The model went from one world pose to the next in `dt` seconds.
    void move(Vec3 from, Quat from_turn, Vec3 to, Quat to_turn, float dt);

    float speed() const { return speed_; }  // m/s along the heading, negative backing
    float steer() const { return steer_; }  // radians at the front wheels, positive to the left (+X)
    float spin(int wheel) const { return wheel >= 0 && wheel < int(wheels_.size()) ? wheels_[size_t(wheel)].spin : 0; }
    int wheel_count() const { return int(wheels_.size()); }

  private:
    struct Wheel {
        Ref<SceneObject> object;
        Quat rest{1, 0, 0, 0};
        float radius = 0.5f;
        bool front = false;
        float spin = 0;
    };
    std::vector<Wheel> wheels_;
    Ref<TruckLights> lights_;
    float wheelbase_ = 3;
    float speed_ = 0, steer_ = 0;
};

}  // namespace rv
