#pragma once
// The components of what is drawn: cameras, meshes, ribbons, effects, and the animator whose states
// the drawn objects follow. Plain state that the scene renderer reads; no graphics library here.
#include <map>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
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

class SpawnEffect : public Component {
  public:
    Color color{1, 0.8f, 0.2f, 1};
    float radius = 3;
    float period = 1.5f;  // seconds per pulse
    static void reflect(TypeBuilder<SpawnEffect>& t);
};

class Animator : public Component {
  public:
    void set_bool(const std::string& name, bool v) { bools_[name] = v; }
    bool get_bool(const std::string& name) const;
    const std::map<std::string, bool>& bools() const { return bools_; }
    static void reflect(TypeBuilder<Animator>& t);

  private:
    std::map<std::string, bool> bools_;
};

// Registers this domain's components and their records (called from the type list).
void register_render_components(TypeRegistry& r);

}  // namespace rv
