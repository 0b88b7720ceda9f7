#pragma once
// The components of what is drawn: cameras, meshes, ribbons, effects, and the animator whose states
// the drawn objects follow. Plain state that the scene renderer reads; no graphics library here.
#include <map>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"
#include "engine/value.hpp"

namespace rv {

class Camera : public Component {
  public:
    float fov = 60;  // vertical, degrees
    float near_plane = 0.3f;
    float far_plane = 1500;
    int depth = 0;  // the enabled camera with the highest depth renders
    std::vector<float> cull_distances = std::vector<float>(32, 0.0f);  // per layer; 0 = far plane
    Color clear_color{0.55f, 0.72f, 0.9f, 1};
    bool fog = true;  // distance fog from 80 m (off: a view from high above)
    static void reflect(TypeBuilder<Camera>& t);
};

class MeshRenderer : public Component {
  public:
    std::string mesh = "box";  // a primitive ("box", "cylinder", "plane", "sphere") or a mesh asset
    Vec3 size{1, 1, 1};        // primitive size in metres, before the object's scale
    Vec3 offset{0, 0, 0};
    MaterialRef material;
    Color color{1, 1, 1, 1};  // tint over the material
    static void reflect(TypeBuilder<MeshRenderer>& t);
};

class PolylineRenderer : public Component {
  public:
    std::vector<Vec3> points;
    float width = 1.2f;  // metres
    MaterialRef material;
    int count() const { return int(points.size()); }
    void set_count(int n);  // new points start at the origin
    void set_point(int i, Vec3 p);
    static void reflect(TypeBuilder<PolylineRenderer>& t);
};

// Plays while enabled.
class SpawnEffect : public Component {
  public:
    Color color{1, 0.8f, 0.2f, 1};
    float radius = 3;
    float period = 1.5f;  // seconds per pulse
    // Enables the effect and disables it again after that many seconds of scaled time; a second call
    // in the meantime starts the count again.
    void play_for(float seconds);
    static void reflect(TypeBuilder<SpawnEffect>& t);

  private:
    Routine stop_after(float seconds);
};

// Boolean parameters, and one two-pose motion driven by one of them: while `parameter` is true the
// object eases from the pose it started in toward that pose moved by `open_offset` and turned by
// `open_angles` over `duration` seconds of scaled time, and back while it is false. A collider on the
// object (or under it) goes along, since the physics follows the transform of static colliders.
class Animator : public Component {
  public:
    std::string parameter = "Open";
    Vec3 open_offset{0, 0, 0};  // local units, added to the starting local position
    Vec3 open_angles{0, 0, 0};  // degrees about the local x, y, z axes, after the starting rotation
    float duration = 1;         // seconds from one pose to the other

    void set_bool(const std::string& name, bool v) { bools_[name] = v; }
    bool get_bool(const std::string& name) const;
    const std::map<std::string, bool>& bools() const { return bools_; }
    // 0 in the starting pose, 1 in the moved one.
    float progress() const { return progress_; }

    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<Animator>& t);

  private:
    void apply_pose();
    std::map<std::string, bool> bools_;
    float progress_ = 0;
    bool has_rest_pose_ = false;
    Vec3 rest_position_{0};
    Quat rest_rotation_{1, 0, 0, 0};
};

// Registers this domain's components and their records (called from the type list).
void register_render_components(TypeRegistry& r);

}  // namespace rv
