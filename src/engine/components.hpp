#pragma once
// The engine components the game uses. They hold the state the harness reads and the backends draw,
// simulate or play; the services behind them are reached through Engine::services().
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/value.hpp"

namespace rv {

// ---- rendering ----
class Camera : public Component {
public:
    float fov = 60;        // vertical, degrees
    float near_plane = 0.3f;
    float far_plane = 1500;
    int depth = 0;         // the enabled camera with the highest depth renders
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
    Color color{1, 1, 1, 1};   // tint over the material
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

// ---- sound and animation ----
class SoundSource : public Component {
public:
    float volume = 1;
    // Plays a clip once; the trace shows "audio.play CLIP VOLUME". The source counts as playing for the
    // clip's length in real time.
    void play_one_shot(const ClipRef& clip, float volume_scale);
    bool is_playing() const;
    static void reflect(TypeBuilder<SoundSource>& t);

private:
    double playing_until_ = -1;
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

// ---- retained UI ----
// A bound operation: "Type.Op" on the component of that type on the target object, with arguments.
// A binding without arguments on an operation that takes one control passes the sending control.
struct UiBinding {
    Ref<SceneObject> target;
    std::string op;
    std::vector<Value> args;
    static void reflect(RecordBuilder<UiBinding>& r);
};
// Runs a binding; problems are logged with the sender's path, never thrown.
void invoke_binding(const UiBinding& b, Component* sender);

class Canvas : public Component {
public:
    int sort_order = 0;
    static void reflect(TypeBuilder<Canvas>& t);
};

enum class TextAlign { UpperLeft, UpperCenter, MiddleLeft, MiddleCenter, LowerCenter };

// Every UI element is placed by a rectangle in the 1280x720 reference screen.
class UiElement : public Component {
public:
    Rect rect{0, 0, 100, 30};
};

class Image : public UiElement {
public:
    Color color{1, 1, 1, 1};
    float fill_amount = 1;  // 0..1, filled from the left
    std::string sprite;     // a texture asset, or empty for a plain rectangle
    float corner_radius = 0;
    static void reflect(TypeBuilder<Image>& t);
};

class TextLabel : public UiElement {
public:
    std::string text;
    float font_size = 22;
    Color color{1, 1, 1, 1};
    TextAlign align = TextAlign::MiddleCenter;
    bool bold = false;
    static void reflect(TypeBuilder<TextLabel>& t);
};

class Slider : public UiElement {
public:
    float value = 0;
    float min_value = 0, max_value = 1;
    Color fill_color{0.2f, 0.75f, 0.3f, 1};
    Color back_color{0.1f, 0.1f, 0.1f, 0.8f};
    void set_value(float v);
    static void reflect(TypeBuilder<Slider>& t);
};

class Button : public UiElement {
public:
    std::vector<UiBinding> on_click;
    bool interactable = true;
    Color color{0.95f, 0.6f, 0.1f, 1};
    // A player's click: hidden or inactive buttons cannot be clicked (the reason is returned).
    std::string click();
    static void reflect(TypeBuilder<Button>& t);
};

class TextInput : public UiElement {
public:
    std::string text;
    std::string placeholder;
    std::vector<UiBinding> on_end_edit;  // runs when the player finishes typing
    void submit(const std::string& new_text);
    static std::unique_ptr<TextInput> stand_in(const Value& v);
    static void reflect(TypeBuilder<TextInput>& t);
};

class Dropdown : public UiElement {
public:
    std::vector<std::string> options;
    int value = 0;  // selected option index
    std::vector<UiBinding> on_value_changed;
    void select(int index);
    static std::unique_ptr<Dropdown> stand_in(const Value& v);
    static void reflect(TypeBuilder<Dropdown>& t);
};

// A full-screen picture over everything else (a privacy text, a house ad).
class OverlayImage : public UiElement {
public:
    Color color{0, 0, 0, 0.85f};
    std::string sprite;
    static void reflect(TypeBuilder<OverlayImage>& t);
};

// ---- physics (simulated by the physics backend; the harness and the game read the state) ----
enum class ColliderShape { Box, Sphere, Capsule, Mesh };

class Collider : public Component {
public:
    ColliderShape shape = ColliderShape::Box;
    Vec3 size{1, 1, 1};    // box size; sphere/capsule use radius and height
    Vec3 center{0, 0, 0};  // local offset
    float radius = 0.5f;
    float height = 2;
    bool is_trigger = false;
    std::string mesh;      // for Mesh: a mesh asset
    uint64_t backend_id = 0;
    void on_enable() override;
    void on_disable() override;
    static void reflect(TypeBuilder<Collider>& t);
};

enum Constraint : uint32_t {
    FreezePositionX = 1, FreezePositionY = 2, FreezePositionZ = 4,
    FreezeRotationX = 8, FreezeRotationY = 16, FreezeRotationZ = 32,
    FreezeAll = 63,
};

class RigidBody : public Component {
public:
    float mass = 1;
    float drag = 0;
    float angular_drag = 0.05f;
    bool is_kinematic = false;
    bool use_gravity = true;
    uint32_t constraints = 0;
    Vec3 center_of_mass{0, 0, 0};
    Vec3 velocity{0, 0, 0};  // mirrored from the backend each step
    uint64_t backend_id = 0;
    bool frozen() const { return (constraints & FreezeAll) == FreezeAll; }
    void set_constraints(uint32_t c) { constraints = c; dirty = true; }
    void set_drag(float d) { drag = d; dirty = true; }
    bool dirty = true;  // the backend re-reads the settings
    void on_enable() override;
    void on_disable() override;
    static void reflect(TypeBuilder<RigidBody>& t);
};

// ---- navigation ----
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

void register_engine_types(TypeRegistry& r);

}  // namespace rv
