#pragma once
// A crowd: many walkers moving together over a navigation mesh, each toward its own target, keeping
// apart from each other and off the mesh's edges. The navigation service makes one over the scene's
// walkways (make_walkway_crowd); NullCrowd, the version without a mesh, walks straight lines.
// Everything it does follows from its calls alone (no clock, no random source of its own), so a run
// that makes the same calls gets the same crowd to the bit.
#include <functional>
#include <vector>

#include "engine/math.hpp"

namespace rv {

struct CrowdAgentParams {
    float radius = 0.3f;            // m
    float height = 1.8f;            // m
    float max_speed = 1.4f;         // m/s
    float max_acceleration = 8.0f;  // m/s²
    float separation = 2.0f;        // how hard an agent keeps clear of its neighbours
};

class Crowd {
  public:
    virtual ~Crowd() = default;
    virtual int capacity() const = 0;
    // The agent's id, or -1 when the crowd is full or `at` is off its mesh.
    virtual int add_agent(Vec3 at, const CrowdAgentParams& params) = 0;
    virtual void remove_agent(int id) = 0;
    virtual bool active(int id) const = 0;
    // Walks to the point of the mesh nearest `target`; false when there is none.
    virtual bool set_target(int id, Vec3 target) = 0;
    // Walks at `velocity` (across the ground) until given a target again, still kept on the mesh.
    virtual void set_velocity(int id, Vec3 velocity) = 0;
    virtual void set_max_speed(int id, float speed) = 0;
    // Moves every agent on by `dt` seconds.
    virtual void step(float dt) = 0;
    virtual Vec3 position(int id) const = 0;
    virtual Vec3 velocity(int id) const = 0;
    // A walkable point within `radius` of `centre` (across the ground), drawn with `draw` (numbers in
    // [0, 1) from the caller's seeded source); false when none is found.
    virtual bool random_point(Vec3 centre, float radius, const std::function<float()>& draw, Vec3* out) = 0;
    // The point of the mesh nearest `p` within `reach` metres across the ground.
    virtual bool nearest_point(Vec3 p, float reach, Vec3* out) = 0;
};

// Without a mesh: every point is walkable, agents go straight at their speed and pass through each
// other.
class NullCrowd : public Crowd {
  public:
    explicit NullCrowd(int capacity) : agents_(std::size_t(capacity > 0 ? capacity : 0)) {}
    int capacity() const override { return int(agents_.size()); }
    int add_agent(Vec3 at, const CrowdAgentParams& params) override;
    void remove_agent(int id) override;
    bool active(int id) const override;
    bool set_target(int id, Vec3 target) override;
    void set_velocity(int id, Vec3 velocity) override;
    void set_max_speed(int id, float speed) override;
    void step(float dt) override;
    Vec3 position(int id) const override;
    Vec3 velocity(int id) const override;
    bool random_point(Vec3 centre, float radius, const std::function<float()>& draw, Vec3* out) override;
    bool nearest_point(Vec3 p, float, Vec3* out) override {
        *out = p;
        return true;
    }

  private:
    struct Agent {
        bool active = false, has_target = false;
        Vec3 position{0}, velocity{0}, target{0}, wanted{0};
        float max_speed = 1.4f;
    };
    std::vector<Agent> agents_;
};

}  // namespace rv
