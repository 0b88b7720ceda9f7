#pragma once
// The motion of one navigation agent, as plain state: it follows straight-path corners at a constant
// speed, holds while stopped or disabled, and re-plans from wherever it stands when it is re-enabled
// or warped. No engine objects; the NavAgent component copies position in and out.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "engine/math.hpp"

namespace rv {

class NavMesh;

class NavAgentMotion {
  public:
    // Corners from `from` to `to`, the first being `from` projected onto the mesh; empty = no route.
    using PathFinder = std::function<std::vector<Vec3>(Vec3 from, Vec3 to)>;

    explicit NavAgentMotion(PathFinder finder = {}) : finder_(std::move(finder)) {}
    // Routes on `mesh`, which must outlive the agent.
    static PathFinder path_finder_for(const NavMesh& mesh);
    void set_path_finder(PathFinder finder) { finder_ = std::move(finder); }

    Vec3 position() const { return position_; }
    // Moves the agent without re-planning (the engine copying its object's position in).
    void set_position(Vec3 p) { position_ = p; }
    // Moves the agent and, if it was heading somewhere, re-plans from the new position.
    bool warp(Vec3 p);

    float speed() const { return speed_; }
    void set_speed(float metres_per_second) { speed_ = metres_per_second > 0.f ? metres_per_second : 0.f; }

    bool stopped() const { return stopped_; }
    void set_stopped(bool on) { stopped_ = on; }

    bool enabled() const { return enabled_; }
    // Re-enabling re-plans the current destination from the present position.
    void set_enabled(bool on);

    // Plans from the present position; on success the path becomes current and the agent stands on
    // its first corner. On failure the old path is dropped and the agent stays where it is.
    bool set_destination(Vec3 target);
    std::optional<Vec3> destination() const { return destination_; }
    void clear_destination();

    // Moves speed * dt along the corners unless stopped or disabled. Reaching the last corner ends
    // the motion: the path and destination are cleared and arrived() turns true.
    void update(float dt);

    // The whole planned path, corner 0 being where the agent stood when it was planned.
    const std::vector<Vec3>& corners() const { return corners_; }
    // What is left of it: the present position, then the corners still ahead. Empty without a path.
    std::vector<Vec3> remaining_path() const;
    std::size_t next_corner() const { return next_; }
    bool has_path() const { return next_ < corners_.size(); }
    bool moving() const { return has_path() && enabled_ && !stopped_ && speed_ > 0.f; }
    bool arrived() const { return arrived_; }
    float remaining_distance() const;
    // Unit direction towards the next corner; zero without a path.
    Vec3 heading() const;

  private:
    bool plan();

    PathFinder finder_;
    Vec3 position_{0.f};
    float speed_ = 3.5f;  // m/s
    bool stopped_ = false;
    bool enabled_ = true;
    bool arrived_ = false;
    std::optional<Vec3> destination_;
    std::vector<Vec3> corners_;
    std::size_t next_ = 0;  // index of the corner being walked to
};

}  // namespace rv
